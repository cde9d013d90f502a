/** @file
  SimIp4Config2: one interface's EFI_IP4_CONFIG2_PROTOCOL with the DHCP
  client behind it, as OVMF's IPv4 driver behaves (notes/ovmf-nic.md):

  - The policy starts Static (fresh variables); no address, no route, so the
    interface information is 128 bytes.
  - SetData(Policy = DHCP) succeeds and, when the policy was not DHCP,
    starts a DHCP exchange; dhcpDelayUs later (default 3.5 s; OVMF took
    3.1-3.9 s) the lease is bound: station address, subnet mask, its routes
    and DNS servers.  With the link down, or with dhcpDelayUs empty when the
    exchange starts (no DHCP server answers it), that exchange brings no
    address.  DHCP set again while it is DHCP succeeds and changes nothing:
    OVMF then sends no new DISCOVER (one transaction id for the whole run).
    Back to Static drops the lease and ends the exchange.
  - GetData(InterfaceInfo) wants 128 bytes plus 12 per route (140 with the
    one route of QEMU's DHCP); a smaller *DataSize answers
    EFI_BUFFER_TOO_SMALL with the size needed; a larger buffer succeeds and
    keeps *DataSize as given.  The routes follow the record in the caller's
    buffer and RouteTable points at them.
  - GetData(DnsServer) answers EFI_NOT_FOUND while there are no servers.
  - A NULL Data with a non-zero *DataSize is EFI_INVALID_PARAMETER.

  Injection: setDataFailure, GetDataFailure(type) - each consulted once per
  call of that kind; the generic sim.FailService("Ip4Config2.GetData") and
  ("Ip4Config2.SetData") apply to every interface.
**/
#ifndef TESTS_SIM_SIM_IP4_CONFIG2_H_
#define TESTS_SIM_SIM_IP4_CONFIG2_H_

#include <Uefi.h>
#include <Protocol/Ip4Config2.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimClock.h"
#include "sim/SimFailure.h"

class Sim;
class SimNic;

/// What DHCP hands out; the defaults are QEMU user networking's.
struct SimDhcpLease {
  EFI_IPv4_ADDRESS                 station = {{10, 0, 2, 15}};
  EFI_IPv4_ADDRESS                 subnetMask = {{255, 255, 255, 0}};
  std::vector<EFI_IP4_ROUTE_TABLE> routes = {{{{10, 0, 2, 0}}, {{255, 255, 255, 0}}, {{0, 0, 0, 0}}}};
  std::vector<EFI_IPv4_ADDRESS>    dnsServers = {{{10, 0, 2, 3}}};
};

class SimIp4Config2 {
 public:
  SimIp4Config2(Sim &sim, SimNic &nic);
  ~SimIp4Config2();
  SimIp4Config2(const SimIp4Config2 &) = delete;
  SimIp4Config2 &operator=(const SimIp4Config2 &) = delete;

  EFI_IP4_CONFIG2_PROTOCOL *Protocol() { return &iface_.protocol; }

  // ---- configuration ----
  /// Time from SetData(DHCP) to the bound lease; empty: never.
  std::optional<uint64_t> dhcpDelayUs = 3500000;
  SimDhcpLease            lease;
  SimFailureSwitch        setDataFailure;
  SimFailureSwitch       &GetDataFailure(EFI_IP4_CONFIG2_DATA_TYPE type);

  /// Start already bound, policy DHCP (a PC that came up by DHCP before).
  void BindNow();
  /// Statically configured DNS servers (shown before any DHCP).
  void SetDnsServers(std::vector<EFI_IPv4_ADDRESS> servers) { dns_ = std::move(servers); }

  // ---- inspection ----
  bool                   HasAddress() const { return bound_; }
  /// True while GetData(DnsServer) has servers to give.
  bool                   HasDnsServers() const { return !dns_.empty(); }
  EFI_IP4_CONFIG2_POLICY Policy() const { return policy_; }
  /// Size GetData(InterfaceInfo) needs now.
  UINTN InterfaceInfoSize() const;
  /// Simulated times of the SetData(Policy = DHCP) calls.
  const std::vector<uint64_t> &DhcpRequests() const { return dhcpRequests_; }
  /// Simulated times the DHCP exchanges started (a policy change to DHCP).
  const std::vector<uint64_t> &DhcpExchanges() const { return dhcpExchanges_; }
  uint64_t SetDataCalls() const { return setDataCalls_; }
  uint64_t GetDataCalls(EFI_IP4_CONFIG2_DATA_TYPE type) const { return getDataCalls_.at(type); }
  /// Simulated time the lease was bound, if it was.
  std::optional<uint64_t> BoundAtUs() const { return boundAtUs_; }

  // ---- bodies of the protocol functions ----
  EFI_STATUS SetData(EFI_IP4_CONFIG2_DATA_TYPE type, UINTN size, VOID *data);
  EFI_STATUS GetData(EFI_IP4_CONFIG2_DATA_TYPE type, UINTN *size, VOID *data);

 private:
  struct Iface {
    EFI_IP4_CONFIG2_PROTOCOL protocol;
    SimIp4Config2           *owner;
  };

  EFI_STATUS GetInterfaceInfo(UINTN *size, VOID *data);
  EFI_STATUS GetDnsServers(UINTN *size, VOID *data);
  EFI_STATUS GetPolicy(UINTN *size, VOID *data);
  EFI_STATUS SetPolicy(UINTN size, VOID *data);
  void StartDhcp();
  void Bind();
  void DropLease();

  static SimIp4Config2 *Self(EFI_IP4_CONFIG2_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetDataThunk(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                        UINTN DataSize, VOID *Data);
  static EFI_STATUS EFIAPI GetDataThunk(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                        UINTN *DataSize, VOID *Data);
  static EFI_STATUS EFIAPI RegisterNotifyThunk(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                               EFI_EVENT Event);
  static EFI_STATUS EFIAPI UnregisterNotifyThunk(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                 EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event);

  Sim                                 &sim_;
  SimNic                              &nic_;
  Iface                                iface_{};
  EFI_IP4_CONFIG2_POLICY               policy_ = Ip4Config2PolicyStatic;
  bool                                 bound_ = false;
  std::vector<EFI_IP4_ROUTE_TABLE>     routes_;
  std::vector<EFI_IPv4_ADDRESS>        dns_;
  EFI_IPv4_ADDRESS                     station_ = {};
  EFI_IPv4_ADDRESS                     subnetMask_ = {};
  std::optional<SimActionId>           pendingBind_;
  std::optional<uint64_t>              boundAtUs_;
  std::vector<uint64_t>                dhcpRequests_;
  std::vector<uint64_t>                dhcpExchanges_;
  uint64_t                             setDataCalls_ = 0;
  std::array<uint64_t, Ip4Config2DataTypeMaximum>         getDataCalls_{};
  std::array<SimFailureSwitch, Ip4Config2DataTypeMaximum> getDataFailures_;
};

#endif
