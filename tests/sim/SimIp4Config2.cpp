// SimIp4Config2: IPv4 configuration and the DHCP client of one simulated NIC.
#include "sim/SimIp4Config2.h"

#include <algorithm>
#include <cstring>

#include "sim/Sim.h"
#include "sim/SimCopyOut.h"
#include "sim/SimNetwork.h"

namespace {

/// Interface information without routes, as OVMF sizes it.
constexpr UINTN kInterfaceInfoFixedSize = sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO);
// Holds for 64-bit builds: the record ends in an 8-byte RouteTable pointer, aligned after 4 bytes
// of padding. The routes are copied to this offset, so the size also fixes where the caller finds
// them.
static_assert(kInterfaceInfoFixedSize == 128, "OVMF asks for 128 bytes without routes");

}  // namespace

SimIp4Config2::SimIp4Config2(Sim &sim, SimNic &nic) : sim_(sim), nic_(nic) {
  iface_.protocol.SetData              = SetDataThunk;
  iface_.protocol.GetData              = GetDataThunk;
  iface_.protocol.RegisterDataNotify   = RegisterNotifyThunk;
  iface_.protocol.UnregisterDataNotify = UnregisterNotifyThunk;
  // Self() reads this back from the protocol pointer, which is how a C-style call finds its
  // object; the deleted copy operations keep the pointer true.
  iface_.owner                         = this;
}

SimIp4Config2::~SimIp4Config2() {
  // A bind still scheduled must not run on a destroyed NIC; once the
  // simulation is gone its schedule is gone too.
  if (pendingBind_ && Sim::CurrentOrNull() == &sim_) {
    sim_.clock.Cancel(*pendingBind_);
  }
}

// at() throws for a type outside the array, so a test cannot arm a switch that GetData would never
// consult.
SimFailureSwitch &SimIp4Config2::GetDataFailure(EFI_IP4_CONFIG2_DATA_TYPE type) {
  return getDataFailures_.at(type);
}

// Goes around SetPolicy, so neither a request nor an exchange is recorded. A later SetData(Policy
// = DHCP) is logged as a request but starts no exchange, since the policy already matches. Set
// lease before calling this, because Bind copies it at once.
void SimIp4Config2::BindNow() {
  policy_ = Ip4Config2PolicyDhcp;
  Bind();
}

// Counts the bound routes_, not lease.routes, so the size grows only when Bind runs.
UINTN SimIp4Config2::InterfaceInfoSize() const {
  return kInterfaceInfoFixedSize + routes_.size() * sizeof(EFI_IP4_ROUTE_TABLE);
}

EFI_STATUS SimIp4Config2::SetData(EFI_IP4_CONFIG2_DATA_TYPE type, UINTN size, VOID *data) {
  ++setDataCalls_;
  // The call is counted before this check, and an injected failure wins over the argument checks
  // below, so even a call with bad arguments uses up a switch step.
  if (auto failure = setDataFailure.Next()) {
    return *failure;
  }
  if (data == nullptr || size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  switch (type) {
    case Ip4Config2DataTypePolicy:
      return SetPolicy(size, data);
    case Ip4Config2DataTypeDnsServer:
      // Whole addresses only: 8 bytes give two servers, 6 bytes are refused. The new list replaces
      // the old one under either policy, and a later Bind replaces it again with the servers of
      // the lease.
      if (size % sizeof(EFI_IPv4_ADDRESS) != 0) {
        return EFI_BAD_BUFFER_SIZE;
      }
      dns_.assign(static_cast<EFI_IPv4_ADDRESS *>(data),
                  static_cast<EFI_IPv4_ADDRESS *>(data) + size / sizeof(EFI_IPv4_ADDRESS));
      return EFI_SUCCESS;
    // Interface information, which is read-only, ends up here too, as does a type out of range.
    default:
      sim_.RecordUnsupported("Ip4Config2.SetData(manual address / gateway)");
      return EFI_UNSUPPORTED;
  }
}

EFI_STATUS SimIp4Config2::SetPolicy(UINTN size, VOID *data) {
  if (size != sizeof(EFI_IP4_CONFIG2_POLICY)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  EFI_IP4_CONFIG2_POLICY policy;
  // Copied rather than read through a cast, as a VOID pointer promises no alignment.
  std::memcpy(&policy, data, sizeof(policy));
  if (policy >= Ip4Config2PolicyMax) {
    return EFI_INVALID_PARAMETER;
  }
  if (policy == Ip4Config2PolicyDhcp) {
    // Logged before the comparison, so repeated requests show in DhcpRequests() while
    // DhcpExchanges() counts only real changes of policy.
    dhcpRequests_.push_back(sim_.clock.NowUs());
    // OVMF takes the same policy again as no change: the exchange under
    // way (or the one that gave up) stays, and no new one starts.
    if (policy_ != policy) {
      policy_ = policy;
      StartDhcp();
    }
  } else if (policy_ != policy) {
    // Static set again while Static does not reach this branch, so servers given through
    // SetDnsServers survive it; a change from DHCP to Static clears them.
    policy_ = policy;
    DropLease();
  }
  return EFI_SUCCESS;
}

void SimIp4Config2::StartDhcp() {
  // Recorded before the delay is looked at, so an exchange that no server answers still counts as
  // started.
  dhcpExchanges_.push_back(sim_.clock.NowUs());
  if (!dhcpDelayUs) {
    return;
  }
  // One id is enough: an exchange starts only on a change to DHCP, and leaving DHCP cancels the
  // earlier bind. The delay is fixed here, but Bind reads lease when it fires, so a lease edited
  // during the wait is the one handed out.
  pendingBind_ = sim_.clock.After(
      *dhcpDelayUs,
      [this] {
        // The action has fired, so its id is forgotten first; otherwise DropLease or the
        // destructor would cancel an action that is already over.
        pendingBind_.reset();
        // OVMF: with the link down SetData succeeds but no address comes.
        if (nic_.LinkUp() && policy_ == Ip4Config2PolicyDhcp) {
          Bind();
        }
      },
      TPL_CALLBACK, "DHCP bind " + SimToUtf8(nic_.Options().name));
}

// Copies the lease into the state GetData reports, so later edits to lease stay unseen until the
// next bind. With the default single route, InterfaceInfoSize() goes from 128 to 140 here.
void SimIp4Config2::Bind() {
  bound_      = true;
  boundAtUs_  = sim_.clock.NowUs();
  station_    = lease.station;
  subnetMask_ = lease.subnetMask;
  routes_     = lease.routes;
  dns_        = lease.dnsServers;
}

void SimIp4Config2::DropLease() {
  // Without the cancel, a quick DHCP, Static, DHCP sequence would let the first bind pass the
  // policy check and end the second exchange too early.
  if (pendingBind_) {
    sim_.clock.Cancel(*pendingBind_);
    pendingBind_.reset();
  }
  // boundAtUs_ is left alone, so BoundAtUs() still gives the time of the last bind after the lease
  // is gone.
  bound_      = false;
  station_    = {};
  subnetMask_ = {};
  routes_.clear();
  dns_.clear();
}

EFI_STATUS SimIp4Config2::GetData(EFI_IP4_CONFIG2_DATA_TYPE type, UINTN *size, VOID *data) {
  // Must come first, because type indexes both arrays below.
  if (type >= Ip4Config2DataTypeMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  ++getDataCalls_[type];
  if (auto failure = getDataFailures_[type].Next()) {
    return *failure;
  }
  // A zero *size with null data passes: that is the usual first call, which asks only for the size
  // needed.
  if (size == nullptr || (*size != 0 && data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  switch (type) {
    case Ip4Config2DataTypeInterfaceInfo:
      return GetInterfaceInfo(size, data);
    case Ip4Config2DataTypeDnsServer:
      return GetDnsServers(size, data);
    case Ip4Config2DataTypePolicy:
      return GetPolicy(size, data);
    default:
      // No manual address or gateway is ever configured.
      return EFI_NOT_FOUND;
  }
}

EFI_STATUS SimIp4Config2::GetInterfaceInfo(UINTN *size, VOID *data) {
  const UINTN needed = InterfaceInfoSize();
  // A caller that asked before the bind and comes back with 128 bytes after it gets 140 and must
  // allocate again.
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // OVMF leaves *size as given when the buffer is larger than needed.
  EFI_IP4_CONFIG2_INTERFACE_INFO info{};
  const std::u16string &name = nic_.Options().name;
  // Cuts the name to leave one unit free; info starts zeroed, so that unit is the terminator.
  std::memcpy(info.Name, name.data(),
              std::min(name.size(), static_cast<size_t>(EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE - 1)) *
                  sizeof(CHAR16));
  info.IfType        = nic_.Options().ifType;
  info.HwAddressSize = 6;
  std::memcpy(info.HwAddress.Addr, nic_.Options().mac.data(), 6);
  info.StationAddress = station_;
  info.SubnetMask     = subnetMask_;
  info.RouteTableSize = static_cast<UINT32>(routes_.size());
  auto *bytes         = static_cast<UINT8 *>(data);
  // Points into the caller's own buffer, so the routes live as long as that buffer, and a byte
  // copy of it elsewhere would still point at the first one.
  info.RouteTable     = routes_.empty() ? nullptr : reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(bytes + kInterfaceInfoFixedSize);
  std::memcpy(bytes, &info, sizeof(info));
  if (!routes_.empty()) {
    std::memcpy(bytes + kInterfaceInfoFixedSize, routes_.data(), routes_.size() * sizeof(EFI_IP4_ROUTE_TABLE));
  }
  return EFI_SUCCESS;
}

EFI_STATUS SimIp4Config2::GetDnsServers(UINTN *size, VOID *data) { return SimCopyList(dns_, size, data); }

// Unlike the interface information, success here sets *size to the exact size, even for a larger
// buffer.
EFI_STATUS SimIp4Config2::GetPolicy(UINTN *size, VOID *data) {
  if (*size < sizeof(EFI_IP4_CONFIG2_POLICY)) {
    *size = sizeof(EFI_IP4_CONFIG2_POLICY);
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(data, &policy_, sizeof(policy_));
  *size = sizeof(EFI_IP4_CONFIG2_POLICY);
  return EFI_SUCCESS;
}

SimIp4Config2 *SimIp4Config2::Self(EFI_IP4_CONFIG2_PROTOCOL *This) {
  if (This == nullptr) {
    return nullptr;
  }
  // Valid only while protocol is the first member of Iface, so that both share one address.
  return reinterpret_cast<Iface *>(This)->owner;
}

EFI_STATUS EFIAPI SimIp4Config2::SetDataThunk(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                              UINTN DataSize, VOID *Data) {
  // Runs before SetData, so a failure from here neither raises setDataCalls_ nor uses up
  // setDataFailure.
  if (auto failure = Sim::Current().EnterService("Ip4Config2.SetData")) {
    return *failure;
  }
  SimIp4Config2 *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->SetData(DataType, DataSize, Data);
}

EFI_STATUS EFIAPI SimIp4Config2::GetDataThunk(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                              UINTN *DataSize, VOID *Data) {
  // As for SetData, a failure here leaves the per-type call count and failure switch untouched.
  if (auto failure = Sim::Current().EnterService("Ip4Config2.GetData")) {
    return *failure;
  }
  SimIp4Config2 *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->GetData(DataType, DataSize, Data);
}

EFI_STATUS EFIAPI SimIp4Config2::RegisterNotifyThunk(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event) {
  // Returns without looking at This or storing the event, so callers have to poll GetData to see
  // an address arrive.
  Sim::Current().RecordUnsupported("Ip4Config2.RegisterDataNotify");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimIp4Config2::UnregisterNotifyThunk(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                       EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event) {
  Sim::Current().RecordUnsupported("Ip4Config2.UnregisterDataNotify");
  return EFI_UNSUPPORTED;
}
