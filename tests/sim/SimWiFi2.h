/** @file
  SimWiFi2: the Wi-Fi connection II protocol of a wireless NIC (OVMF has
  none; Wi-Fi is tested only here).

  GetNetworks returns at once and completes the scan scanDelayUs later
  (default 1 s): the token gets Status EFI_SUCCESS and a pool-allocated
  Result with networksFound networks (the product frees it), and its event
  is signalled from a driver action at TPL_NOTIFY.  The event's own notify
  (TPL_CALLBACK) then runs as the firmware would run it: at once when the
  product sits below TPL_CALLBACK, otherwise only when it lowers the
  priority.  scanDelayUs 0 signals inside GetNetworks; empty: the scan never
  completes.

  Every GetNetworks call records the task priority it was made at, so a
  test sees whether the scan is started at TPL_CALLBACK.

  Injection: getNetworksFailure.  ConnectNetwork and DisconnectNetwork are
  recorded as unsupported calls.
**/
#ifndef TESTS_SIM_SIM_WIFI2_H_
#define TESTS_SIM_SIM_WIFI2_H_

#include <Uefi.h>
#include <Protocol/WiFi2.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/SimClock.h"
#include "sim/SimFailure.h"

class Sim;
class SimNic;

class SimWiFi2 {
 public:
  SimWiFi2(Sim &sim, SimNic &nic);
  ~SimWiFi2();
  SimWiFi2(const SimWiFi2 &) = delete;
  SimWiFi2 &operator=(const SimWiFi2 &) = delete;

  EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *Protocol() { return &iface_.protocol; }

  std::optional<uint64_t> scanDelayUs = 1000000;
  UINT8                   networksFound = 2;
  SimFailureSwitch        getNetworksFailure;

  /// Simulated times of the GetNetworks calls that started a scan.
  const std::vector<uint64_t> &ScanStarts() const { return starts_; }
  /// Simulated times at which scans completed.
  const std::vector<uint64_t> &ScanCompletions() const { return completions_; }
  uint64_t GetNetworksCalls() const { return calls_; }
  /// The caller's task priority at each GetNetworks call, in order.
  const std::vector<EFI_TPL> &GetNetworksTpls() const { return callTpls_; }

  EFI_STATUS GetNetworks(EFI_80211_GET_NETWORKS_TOKEN *token);

 private:
  struct Iface {
    EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL protocol;
    SimWiFi2                               *owner;
  };

  void Complete(EFI_80211_GET_NETWORKS_TOKEN *token);

  static EFI_STATUS EFIAPI GetNetworksThunk(EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *This,
                                            EFI_80211_GET_NETWORKS_TOKEN *Token);
  static EFI_STATUS EFIAPI ConnectNetworkThunk(EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *This,
                                               EFI_80211_CONNECT_NETWORK_TOKEN *Token);
  static EFI_STATUS EFIAPI DisconnectNetworkThunk(EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *This,
                                                  EFI_80211_DISCONNECT_NETWORK_TOKEN *Token);

  Sim                      &sim_;
  SimNic                   &nic_;
  Iface                     iface_{};
  std::vector<SimActionId>  pending_;
  std::vector<uint64_t>     starts_;
  std::vector<uint64_t>     completions_;
  std::vector<EFI_TPL>      callTpls_;
  uint64_t                  calls_ = 0;
};

#endif
