// SimSimpleNetwork: the Simple Network protocol of one simulated NIC.
#include "sim/SimSimpleNetwork.h"

#include <algorithm>
#include <cstring>

#include "sim/Sim.h"
#include "sim/SimNetwork.h"

// Answers the Simple Network protocol for one NIC from a function table, a mode record and
// optional counters held in the object. A call enters through a static thunk, which passes Sim's
// service entry, finds the object from the protocol pointer and runs the member body. Statistics,
// Reset and GetStatus have such bodies, and each records the call before its failure switch can
// refuse it. The other functions just report themselves as unsupported. Link state comes from the
// NIC, but callers see it through the mode record, which is refreshed by a successful GetStatus.
SimSimpleNetwork::SimSimpleNetwork(Sim &sim, SimNic &nic) : sim_(sim), nic_(nic) {
  EFI_SIMPLE_NETWORK_PROTOCOL &p = iface_.protocol;
  p.Revision       = EFI_SIMPLE_NETWORK_PROTOCOL_REVISION;
  p.Start          = StartThunk;
  p.Stop           = StopThunk;
  p.Initialize     = InitializeThunk;
  p.Reset          = ResetThunk;
  p.Shutdown       = ShutdownThunk;
  p.ReceiveFilters = ReceiveFiltersThunk;
  p.StationAddress = StationAddressThunk;
  p.Statistics     = StatisticsThunk;
  p.MCastIpToMac   = MCastIpToMacThunk;
  p.NvData         = NvDataThunk;
  p.GetStatus      = GetStatusThunk;
  p.Transmit       = TransmitThunk;
  p.Receive        = ReceiveThunk;
  // No packet event is offered, so a caller that waits on this field must check it for null first.
  p.WaitForPacket  = nullptr;
  // The table points at this object's own mode record, and owner points back at the object. A
  // copied or moved object would still refer to the old one, hence the deleted copy operations.
  p.Mode           = &mode_;
  iface_.owner     = this;

  // OVMF's virtio-net, measured.
  mode_.State                 = EfiSimpleNetworkInitialized;
  mode_.HwAddressSize         = 6;
  mode_.MediaHeaderSize       = 14;
  mode_.MaxPacketSize         = 1500;
  mode_.ReceiveFilterMask     = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST |
                            EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST | EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS |
                            EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
  // The filters in force are a subset of the mask above; the two multicast ones are supported but
  // off.
  mode_.ReceiveFilterSetting  = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST |
                               EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS;
  mode_.MaxMCastFilterCount   = MAX_MCAST_FILTER_CNT;
  mode_.IfType                = 1;
  mode_.MacAddressChangeable  = FALSE;
  mode_.MultipleTxSupported   = TRUE;
  mode_.MediaPresentSupported = TRUE;
  // The link state at construction, from the options. It then stays as it is until GetStatus asks
  // the NIC.
  mode_.MediaPresent          = nic.Options().linkUp ? TRUE : FALSE;
  // Addr is longer than a 6-byte Ethernet address; the bytes after HwAddressSize stay zero from
  // mode_'s initializer.
  std::memcpy(mode_.CurrentAddress.Addr, nic.Options().mac.data(), 6);
  std::memcpy(mode_.PermanentAddress.Addr, nic.Options().mac.data(), 6);
  std::memset(mode_.BroadcastAddress.Addr, 0xFF, 6);
}

// Works in a fixed order: record, injected failure, support check, copy, clear. A null size is
// accepted just for a pure reset. A size of 0 with a null table is a size query: nothing is
// copied, *size becomes the full structure size and the answer is EFI_BUFFER_TOO_SMALL.
EFI_STATUS SimSimpleNetwork::Statistics(BOOLEAN reset, UINTN *size, EFI_NETWORK_STATISTICS *table) {
  statisticsCalls_.push_back({reset, size == nullptr ? 0 : *size, table != nullptr});
  if (auto failure = statisticsFailure.Next()) {
    return *failure;
  }
  if (!statistics_) {
    return EFI_UNSUPPORTED;   // OVMF virtio-net; *size untouched
  }
  EFI_STATUS status = EFI_SUCCESS;
  if (size != nullptr) {
    if (table == nullptr && *size != 0) {
      return EFI_INVALID_PARAMETER;
    }
    // A short buffer gets as many leading bytes as fit, so the copy cannot run past the size the
    // caller gave.
    const UINTN copied = std::min<UINTN>(*size, sizeof(EFI_NETWORK_STATISTICS));
    if (copied != 0) {
      std::memcpy(table, &*statistics_, copied);
    }
    if (*size < sizeof(EFI_NETWORK_STATISTICS)) {
      status = EFI_BUFFER_TOO_SMALL;
    }
    *size = sizeof(EFI_NETWORK_STATISTICS);
  } else if (!reset) {
    return EFI_INVALID_PARAMETER;
  }
  // Clearing comes after the copy, so one call can hand out the old counters and start again from
  // zero. The optional stays filled, so later calls are still supported.
  if (reset) {
    statistics_ = EFI_NETWORK_STATISTICS{};
  }
  return status;
}

// The link drops just when the configured answer is success and a renegotiation time is set. An
// injected failure returns earlier and leaves the link alone.
EFI_STATUS SimSimpleNetwork::Reset(BOOLEAN extendedVerification) {
  resetCalls_.push_back(extendedVerification);
  if (auto failure = resetFailure.Next()) {
    return *failure;
  }
  if (resetResult == EFI_SUCCESS && nic_.Options().renegotiationUs) {
    nic_.DropLinkFor(*nic_.Options().renegotiationUs);
  }
  return resetResult;
}

EFI_STATUS SimSimpleNetwork::GetStatus(UINT32 *interrupts, VOID **txBuffer) {
  ++getStatusCalls_;
  if (auto failure = getStatusFailure.Next()) {
    return *failure;
  }
  // A refused or failed call returns before the refresh below, so MediaPresent keeps its old
  // value.
  if (interrupts == nullptr && needsInterruptStatus) {
    return EFI_INVALID_PARAMETER;
  }
  // The one place MediaPresent is refreshed, as on OVMF.
  mode_.MediaPresent = nic_.LinkUp() ? TRUE : FALSE;
  if (interrupts != nullptr) {
    *interrupts = 0;
  }
  if (txBuffer != nullptr) {
    *txBuffer = nullptr;
  }
  return EFI_SUCCESS;
}

// The cast works because protocol is the first member of Iface, so both share one address. The
// pointer must be the one from Protocol(): a copy of the protocol structure has no owner behind
// it.
SimSimpleNetwork *SimSimpleNetwork::Self(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<Iface *>(This)->owner;
}

// A failure from EnterService, or a null This, returns before the member runs. Such a call is
// missing from StatisticsCalls and uses up nothing of statisticsFailure. The Reset and GetStatus
// thunks work the same way.
EFI_STATUS EFIAPI SimSimpleNetwork::StatisticsThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset, UINTN *Size,
                                                    EFI_NETWORK_STATISTICS *Table) {
  if (auto failure = Sim::Current().EnterService("Snp.Statistics")) {
    return *failure;
  }
  SimSimpleNetwork *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->Statistics(Reset, Size, Table);
}

EFI_STATUS EFIAPI SimSimpleNetwork::ResetThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  if (auto failure = Sim::Current().EnterService("Snp.Reset")) {
    return *failure;
  }
  SimSimpleNetwork *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->Reset(ExtendedVerification);
}

EFI_STATUS EFIAPI SimSimpleNetwork::GetStatusThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *Interrupts,
                                                   VOID **TxBuf) {
  if (auto failure = Sim::Current().EnterService("Snp.GetStatus")) {
    return *failure;
  }
  SimSimpleNetwork *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->GetStatus(Interrupts, TxBuf);
}

namespace {

// Leaves the service name with the simulation, where SimTest::TearDown finds it and fails the test
// unless AllowUnsupportedCalls was called.
EFI_STATUS NotSimulated(const char *service) {
  Sim::Current().RecordUnsupported(service);
  return EFI_UNSUPPORTED;
}

}  // namespace

EFI_STATUS EFIAPI SimSimpleNetwork::StartThunk(EFI_SIMPLE_NETWORK_PROTOCOL *) { return NotSimulated("Snp.Start"); }
EFI_STATUS EFIAPI SimSimpleNetwork::StopThunk(EFI_SIMPLE_NETWORK_PROTOCOL *) { return NotSimulated("Snp.Stop"); }
EFI_STATUS EFIAPI SimSimpleNetwork::InitializeThunk(EFI_SIMPLE_NETWORK_PROTOCOL *, UINTN, UINTN) {
  return NotSimulated("Snp.Initialize");
}
EFI_STATUS EFIAPI SimSimpleNetwork::ShutdownThunk(EFI_SIMPLE_NETWORK_PROTOCOL *) {
  return NotSimulated("Snp.Shutdown");
}
EFI_STATUS EFIAPI SimSimpleNetwork::ReceiveFiltersThunk(EFI_SIMPLE_NETWORK_PROTOCOL *, UINT32, UINT32, BOOLEAN, UINTN,
                                                        EFI_MAC_ADDRESS *) {
  return NotSimulated("Snp.ReceiveFilters");
}
EFI_STATUS EFIAPI SimSimpleNetwork::StationAddressThunk(EFI_SIMPLE_NETWORK_PROTOCOL *, BOOLEAN, EFI_MAC_ADDRESS *) {
  return NotSimulated("Snp.StationAddress");
}
EFI_STATUS EFIAPI SimSimpleNetwork::MCastIpToMacThunk(EFI_SIMPLE_NETWORK_PROTOCOL *, BOOLEAN, EFI_IP_ADDRESS *,
                                                      EFI_MAC_ADDRESS *) {
  return NotSimulated("Snp.MCastIpToMac");
}
EFI_STATUS EFIAPI SimSimpleNetwork::NvDataThunk(EFI_SIMPLE_NETWORK_PROTOCOL *, BOOLEAN, UINTN, UINTN, VOID *) {
  return NotSimulated("Snp.NvData");
}
// Returns without looking at the arguments. No buffer is ever queued, which is why GetStatus hands
// back a null txBuffer.
EFI_STATUS EFIAPI SimSimpleNetwork::TransmitThunk(EFI_SIMPLE_NETWORK_PROTOCOL *, UINTN, UINTN, VOID *,
                                                  EFI_MAC_ADDRESS *, EFI_MAC_ADDRESS *, UINT16 *) {
  return NotSimulated("Snp.Transmit");
}
EFI_STATUS EFIAPI SimSimpleNetwork::ReceiveThunk(EFI_SIMPLE_NETWORK_PROTOCOL *, UINTN *, UINTN *, VOID *,
                                                 EFI_MAC_ADDRESS *, EFI_MAC_ADDRESS *, UINT16 *) {
  return NotSimulated("Snp.Receive");
}
