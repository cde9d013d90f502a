// SimIp6Config: IPv6 configuration of one simulated NIC.
#include "sim/SimIp6Config.h"

#include <algorithm>
#include <cstring>

#include "sim/Sim.h"
#include "sim/SimCopyOut.h"
#include "sim/SimNetwork.h"

namespace {

// Plays the IPv6 side of a simulated NIC: a change of policy to Automatic starts timed steps that
// fill in addresses, routes and DNS servers, and GetData packs the current state into the caller's
// buffer. Calls enter through static thunks, which find the object behind the protocol pointer and
// pass on to SetData or GetData. The steps run later from the simulation's clock and check link
// and policy again when they fire. A policy change first drops all earlier results and scheduled
// steps, so two exchanges never mix.
constexpr UINTN kInterfaceInfoFixedSize = sizeof(EFI_IP6_CONFIG_INTERFACE_INFO);
// Holds with 8-byte pointers: the record carries two of them, each after a 4-byte count and 4
// bytes of padding.
static_assert(kInterfaceInfoFixedSize == 136, "the record without addresses and routes");

/// The router answers the solicitation that follows the link-local address.
constexpr uint64_t kAdvertisementAfterUs = 500000;

}  // namespace

SimIp6Config::SimIp6Config(Sim &sim, SimNic &nic) : sim_(sim), nic_(nic) {
  // Filled by position: SetData, GetData, then register and unregister, which share one thunk
  // because both are refused alike.
  iface_.protocol = {SetDataThunk, GetDataThunk, NotifyThunk, NotifyThunk};
  iface_.owner    = this;
}

SimIp6Config::~SimIp6Config() {
  // The scheduled steps capture this, so they must be cancelled while their simulation is still
  // the current one; otherwise sim_ may no longer exist.
  if (Sim::CurrentOrNull() == &sim_) {
    for (SimActionId id : pending_) {
      sim_.clock.Cancel(id);
    }
  }
}

SimFailureSwitch &SimIp6Config::GetDataFailure(EFI_IP6_CONFIG_DATA_TYPE type) { return getDataFailures_.at(type); }

// Runs the three steps at once, whatever the delays, the link state or routerAdvertises say, and
// records no exchange. It appends, so it expects empty lists. The result is two addresses and
// three routes: 136 + 2 * 17 + 3 * 33 = 269 bytes of interface information.
void SimIp6Config::ConfigureNow() {
  policy_ = Ip6ConfigPolicyAutomatic;
  AddLinkLocal();
  AddRouter();
  AddGlobal();
}

EFI_STATUS SimIp6Config::SetData(EFI_IP6_CONFIG_DATA_TYPE type, UINTN size, VOID *data) {
  ++setDataCalls_;
  if (auto failure = setDataFailure.Next()) {
    return *failure;
  }
  if (data == nullptr || size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (type != Ip6ConfigDataTypePolicy) {
    sim_.RecordUnsupported("Ip6Config.SetData(other than the policy)");
    return EFI_UNSUPPORTED;
  }
  if (size != sizeof(EFI_IP6_CONFIG_POLICY)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  EFI_IP6_CONFIG_POLICY policy;
  std::memcpy(&policy, data, sizeof(policy));
  if (policy > Ip6ConfigPolicyAutomatic) {
    return EFI_INVALID_PARAMETER;
  }
  // Checked before the comparison with policy_, so the error comes even when the policy is already
  // Automatic, and policy_ keeps its value.
  if (policy == Ip6ConfigPolicyAutomatic && !linkLocalDelayUs) {
    // OVMF with its link-local address held by another host.
    return EFI_DEVICE_ERROR;
  }
  if (policy != policy_) {
    policy_ = policy;
    // Has to come before StartExchange, since it cancels everything in pending_ and would
    // otherwise remove the new steps as well.
    Drop();
    if (policy == Ip6ConfigPolicyAutomatic) {
      StartExchange();
    }
  }
  return EFI_SUCCESS;
}

void SimIp6Config::StartExchange() {
  exchanges_.push_back(sim_.clock.NowUs());
  if (linkLocalDelayUs) {
    Schedule(*linkLocalDelayUs, &SimIp6Config::AddLinkLocal);
  }
  // exchanges_ already includes this exchange. With lostExchanges = 1 the first gives 1 > 1 and
  // gets only its link-local address; the second gives 2 > 1 and gets the router too.
  if (linkLocalDelayUs && routerAdvertises && exchanges_.size() > lostExchanges) {
    Schedule(*linkLocalDelayUs + kAdvertisementAfterUs, &SimIp6Config::AddRouter);
    if (globalDelayUs) {
      // The global address cannot come before the advertisement. By default that is max(2500000,
      // 1500000), so 2.5 s; a globalDelayUs of 1000000 would be raised to 1.5 s.
      Schedule(std::max(*globalDelayUs, *linkLocalDelayUs + kAdvertisementAfterUs), &SimIp6Config::AddGlobal);
    }
  }
}

// The link is tested when the step fires, not when it is scheduled. A step that falls due while
// the link is down is lost and not tried again, though later steps of the same exchange can still
// run.
void SimIp6Config::Schedule(uint64_t delayUs, void (SimIp6Config::*step)()) {
  pending_.push_back(sim_.clock.After(
      delayUs,
      [this, step] {
        // As on a real link: nothing comes while the cable is out.
        if (nic_.LinkUp() && policy_ == Ip6ConfigPolicyAutomatic) {
          (this->*step)();
        }
      },
      TPL_CALLBACK, "IPv6 configuration " + SimToUtf8(nic_.Options().name)));
}

void SimIp6Config::AddLinkLocal() {
  // Inserted at the front so that the link-local address is listed first.
  addresses_.insert(addresses_.begin(), EFI_IP6_ADDRESS_INFO{link.linkLocal, 64});
  // The all-zero gateway marks fe80::/64 as reachable directly on the link.
  routes_.push_back(EFI_IP6_ROUTE_TABLE{{}, {{0xFE, 0x80}}, 64});
}

void SimIp6Config::AddRouter() {
  // Two routes: the advertised prefix, directly on the link, and the default route, whose zero
  // prefix length matches every destination and goes through the router.
  routes_.push_back(EFI_IP6_ROUTE_TABLE{{}, link.prefix, 64});
  routes_.push_back(EFI_IP6_ROUTE_TABLE{link.router, {}, 0});
}

void SimIp6Config::AddGlobal() {
  hasGlobal_ = true;
  addresses_.push_back(EFI_IP6_ADDRESS_INFO{link.global, 64});
  // The servers arrive together with the global address, so an exchange that brings no global
  // address leaves the DNS list empty.
  dns_ = link.dnsServers;
}

void SimIp6Config::Drop() {
  // Clearing the lists alone would not do: after a quick Automatic, Manual, Automatic sequence the
  // old steps would pass the policy check and add their entries a second time. exchanges_ is kept,
  // so lostExchanges counts over the whole run.
  for (SimActionId id : pending_) {
    sim_.clock.Cancel(id);
  }
  pending_.clear();
  hasGlobal_ = false;
  addresses_.clear();
  routes_.clear();
  dns_.clear();
}

EFI_STATUS SimIp6Config::GetData(EFI_IP6_CONFIG_DATA_TYPE type, UINTN *size, VOID *data) {
  // Guards the array index in the next check; the injected failure then comes before the pointer
  // checks.
  if (type >= Ip6ConfigDataTypeMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  if (auto failure = getDataFailures_[type].Next()) {
    return *failure;
  }
  if (size == nullptr || (*size != 0 && data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  switch (type) {
    case Ip6ConfigDataTypeInterfaceInfo:
      return GetInterfaceInfo(size, data);
    case Ip6ConfigDataTypeDnsServer:
      return GetDnsServers(size, data);
    case Ip6ConfigDataTypePolicy:
      if (*size < sizeof(policy_)) {
        *size = sizeof(policy_);
        return EFI_BUFFER_TOO_SMALL;
      }
      std::memcpy(data, &policy_, sizeof(policy_));
      *size = sizeof(policy_);
      return EFI_SUCCESS;
    default:
      return EFI_NOT_FOUND;
  }
}

EFI_STATUS SimIp6Config::GetInterfaceInfo(UINTN *size, VOID *data) {
  const UINTN addressBytes = addresses_.size() * sizeof(EFI_IP6_ADDRESS_INFO);
  const UINTN routeBytes   = routes_.size() * sizeof(EFI_IP6_ROUTE_TABLE);
  // The need grows as steps fire: 136 bytes at first, 186 with the link-local address and its
  // route, 269 when all is configured. A size learned earlier can therefore be too small on the
  // next call.
  const UINTN needed       = kInterfaceInfoFixedSize + addressBytes + routeBytes;
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  EFI_IP6_CONFIG_INTERFACE_INFO info{};
  const std::u16string &name = nic_.Options().name;
  std::memcpy(info.Name, name.data(),
              std::min(name.size(), static_cast<size_t>(EFI_IP6_CONFIG_INTERFACE_INFO_NAME_SIZE - 1)) * sizeof(CHAR16));
  info.IfType        = nic_.Options().ifType;
  info.HwAddressSize = 6;
  std::memcpy(info.HwAddress.Addr, nic_.Options().mac.data(), 6);
  auto *bytes           = static_cast<UINT8 *>(data);
  info.AddressInfoCount = static_cast<UINT32>(addresses_.size());
  info.AddressInfo      = addresses_.empty() ? nullptr : reinterpret_cast<EFI_IP6_ADDRESS_INFO *>(bytes + kInterfaceInfoFixedSize);
  info.RouteCount       = static_cast<UINT32>(routes_.size());
  // The routes start right after the addresses, at offset 136 + 2 * 17 = 170 when there are two.
  // The copies below must use the same offsets as these pointers.
  info.RouteTable       = routes_.empty() ? nullptr
                                          : reinterpret_cast<EFI_IP6_ROUTE_TABLE *>(bytes + kInterfaceInfoFixedSize + addressBytes);
  std::memcpy(bytes, &info, sizeof(info));
  if (addressBytes > 0) {
    std::memcpy(bytes + kInterfaceInfoFixedSize, addresses_.data(), addressBytes);
  }
  if (routeBytes > 0) {
    std::memcpy(bytes + kInterfaceInfoFixedSize + addressBytes, routes_.data(), routeBytes);
  }
  *size = needed;
  return EFI_SUCCESS;
}

EFI_STATUS SimIp6Config::GetDnsServers(UINTN *size, VOID *data) { return SimCopyList(dns_, size, data); }

SimIp6Config *SimIp6Config::Self(EFI_IP6_CONFIG_PROTOCOL *This) {
  // Relies on protocol being the first member of Iface; This must come from Protocol().
  return reinterpret_cast<Iface *>(This)->owner;
}

EFI_STATUS EFIAPI SimIp6Config::SetDataThunk(EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE DataType,
                                             UINTN DataSize, VOID *Data) {
  // A failure here returns before SetData, so it is not counted in SetDataCalls() and leaves
  // setDataFailure unused.
  if (auto failure = Sim::Current().EnterService("Ip6Config.SetData")) {
    return *failure;
  }
  return Self(This)->SetData(DataType, DataSize, Data);
}

EFI_STATUS EFIAPI SimIp6Config::GetDataThunk(EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE DataType,
                                             UINTN *DataSize, VOID *Data) {
  // Likewise ahead of GetData, so the switch of the requested type is not consulted.
  if (auto failure = Sim::Current().EnterService("Ip6Config.GetData")) {
    return *failure;
  }
  return Self(This)->GetData(DataType, DataSize, Data);
}

EFI_STATUS EFIAPI SimIp6Config::NotifyThunk(EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE DataType,
                                            EFI_EVENT Event) {
  // Serves both table entries, hence the joint name; no event is kept, so changes are seen only by
  // calling GetData again.
  Sim::Current().RecordUnsupported("Ip6Config.RegisterDataNotify/UnregisterDataNotify");
  return EFI_UNSUPPORTED;
}
