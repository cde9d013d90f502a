/** @file
  SimIp6Config: one interface's EFI_IP6_CONFIG_PROTOCOL with the address
  configuration behind it (router advertisement, SLAAC or DHCPv6), in the
  shape the application sees it:

  - The policy starts Manual; no address, no route (136 bytes of
    interface information).
  - SetData(Policy = Automatic), when the policy was not Automatic, starts
    a configuration (an "exchange"): the link-local address passes
    duplicate detection linkLocalDelayUs later; when a router advertises,
    its prefix and default route come 0.5 s after that, and the global
    address (unless globalDelayUs is empty) globalDelayUs after the start,
    with the DNS servers.  The first
    lostExchanges exchanges bring no global address (the advertisement or
    the DHCPv6 answer lost).  An empty linkLocalDelayUs is a duplicate
    link-local address: as on OVMF, SetData(Policy = Automatic) then
    answers EFI_DEVICE_ERROR and no address ever appears.  Automatic set again is
    no change; Manual drops every address and ends the exchange.
  - GetData(InterfaceInfo) wants 136 bytes plus 17 per address and 33 per
    route, which follow the record in the caller's buffer; a smaller
    *DataSize answers EFI_BUFFER_TOO_SMALL with the size needed.
  - GetData(DnsServer) answers EFI_NOT_FOUND while there are no servers.

  Injection: setDataFailure, GetDataFailure(type), each consulted once per
  call of that kind.
**/
#ifndef TESTS_SIM_SIM_IP6_CONFIG_H_
#define TESTS_SIM_SIM_IP6_CONFIG_H_

#include <Uefi.h>
#include <Protocol/Ip6Config.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/SimClock.h"
#include "sim/SimFailure.h"

class Sim;
class SimNic;

/// What the link's router and DHCPv6 server hand out (the lab network's).
struct SimIp6Link {
  EFI_IPv6_ADDRESS              linkLocal = {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0, 0xFF, 0xFE, 0, 0, 1}};
  EFI_IPv6_ADDRESS              global = {{0xFD, 0x77, 0, 9, 0, 0, 0, 0, 0x50, 0x54, 0, 0xFF, 0xFE, 0, 0, 1}};
  EFI_IPv6_ADDRESS              prefix = {{0xFD, 0x77, 0, 9}};
  EFI_IPv6_ADDRESS              router = {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  std::vector<EFI_IPv6_ADDRESS> dnsServers = {{{0xFD, 0x77, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};
};

class SimIp6Config {
 public:
  SimIp6Config(Sim &sim, SimNic &nic);
  ~SimIp6Config();
  SimIp6Config(const SimIp6Config &) = delete;
  SimIp6Config &operator=(const SimIp6Config &) = delete;

  EFI_IP6_CONFIG_PROTOCOL *Protocol() { return &iface_.protocol; }

  // ---- configuration ----
  /// Duplicate detection of the link-local address; empty: it fails.
  std::optional<uint64_t> linkLocalDelayUs = 1000000;
  /// A router advertises on the link.
  bool                    routerAdvertises = true;
  /// Time from the start of an exchange to the global address; empty: never
  /// (a router whose prefix allows no address and no DHCPv6 server).
  std::optional<uint64_t> globalDelayUs = 2500000;
  /// Exchanges at the start that bring no global address.
  unsigned                lostExchanges = 0;
  SimIp6Link              link;
  SimFailureSwitch        setDataFailure;
  SimFailureSwitch       &GetDataFailure(EFI_IP6_CONFIG_DATA_TYPE type);

  /// Start configured, policy Automatic (the firmware's boot used IPv6).
  void ConfigureNow();

  // ---- inspection ----
  bool                  HasGlobalAddress() const { return hasGlobal_; }
  bool                  HasDnsServers() const { return !dns_.empty(); }
  EFI_IP6_CONFIG_POLICY Policy() const { return policy_; }
  /// Simulated times the exchanges started (a policy change to Automatic).
  const std::vector<uint64_t> &Exchanges() const { return exchanges_; }
  uint64_t              SetDataCalls() const { return setDataCalls_; }

  // ---- bodies of the protocol functions ----
  EFI_STATUS SetData(EFI_IP6_CONFIG_DATA_TYPE type, UINTN size, VOID *data);
  EFI_STATUS GetData(EFI_IP6_CONFIG_DATA_TYPE type, UINTN *size, VOID *data);

 private:
  struct Iface {
    EFI_IP6_CONFIG_PROTOCOL protocol;
    SimIp6Config           *owner;
  };

  EFI_STATUS GetInterfaceInfo(UINTN *size, VOID *data);
  EFI_STATUS GetDnsServers(UINTN *size, VOID *data);
  void StartExchange();
  void Drop();
  void Schedule(uint64_t delayUs, void (SimIp6Config::*step)());
  void AddLinkLocal();
  void AddRouter();
  void AddGlobal();

  static SimIp6Config *Self(EFI_IP6_CONFIG_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetDataThunk(EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE DataType,
                                        UINTN DataSize, VOID *Data);
  static EFI_STATUS EFIAPI GetDataThunk(EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE DataType,
                                        UINTN *DataSize, VOID *Data);
  static EFI_STATUS EFIAPI NotifyThunk(EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE DataType,
                                       EFI_EVENT Event);

  Sim                              &sim_;
  SimNic                           &nic_;
  Iface                             iface_{};
  EFI_IP6_CONFIG_POLICY             policy_ = Ip6ConfigPolicyManual;
  bool                              hasGlobal_ = false;
  std::vector<EFI_IP6_ADDRESS_INFO> addresses_;
  std::vector<EFI_IP6_ROUTE_TABLE>  routes_;
  std::vector<EFI_IPv6_ADDRESS>     dns_;
  std::vector<SimActionId>          pending_;
  std::vector<uint64_t>             exchanges_;
  uint64_t                          setDataCalls_ = 0;
  std::array<SimFailureSwitch, Ip6ConfigDataTypeMaximum> getDataFailures_;
};

#endif
