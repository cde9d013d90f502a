// SimAdapterInfo: the media-state report of a simulated adapter.
#include "sim/SimAdapterInfo.h"

#include "sim/Sim.h"
#include "sim/SimNetwork.h"

// Answers the adapter information protocol for one simulated NIC. The constructor fills the
// function table and keeps a pointer to the object beside it; a call enters a static thunk with
// only the protocol pointer, and the thunk follows owner back to the object. Media state is the
// one type it reports; the set and list entries are just logged as unsupported.
SimAdapterInfo::SimAdapterInfo(Sim &sim, SimNic &nic) : sim_(sim), nic_(nic) {
  iface_.protocol.GetInformation    = GetInformationThunk;
  iface_.protocol.SetInformation    = SetInformationThunk;
  iface_.protocol.GetSupportedTypes = GetSupportedTypesThunk;
  iface_.owner                      = this;
}

EFI_STATUS SimAdapterInfo::GetInformation(EFI_GUID *type, VOID **block, UINTN *size) {
  // Rejected calls count too, but a failure injected by service name returns in the thunk and is
  // not counted.
  ++calls_;
  if (type == nullptr || block == nullptr || size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (auto failure = getInformationFailure.Next()) {
    return *failure;
  }
  if (!reportsMediaState || !SimGuidEqual(*type, kSimAdapterInfoMediaStateGuid)) {
    return EFI_UNSUPPORTED;
  }
  // Allocated after the failing paths, so an injected error leaves no block to free.
  auto *state = static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *>(
      sim_.pool.AllocateForProduct(sizeof(EFI_ADAPTER_INFO_MEDIA_STATE), "AdapterInfo.GetInformation"));
  state->MediaState = mediaState ? *mediaState : (nic_.LinkUp() ? EFI_SUCCESS : EFI_NO_MEDIA);
  *block = state;
  *size  = sizeof(EFI_ADAPTER_INFO_MEDIA_STATE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimAdapterInfo::GetInformationThunk(EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *Type,
                                                      VOID **Block, UINTN *Size) {
  if (auto failure = Sim::Current().EnterService("AdapterInfo.GetInformation")) {
    return *failure;
  }
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The cast relies on protocol being the first member of Iface; keep it there.
  return reinterpret_cast<Iface *>(This)->owner->GetInformation(Type, Block, Size);
}

EFI_STATUS EFIAPI SimAdapterInfo::SetInformationThunk(EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID *, VOID *,
                                                      UINTN) {
  Sim::Current().RecordUnsupported("AdapterInfo.SetInformation");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimAdapterInfo::GetSupportedTypesThunk(EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID **, UINTN *) {
  Sim::Current().RecordUnsupported("AdapterInfo.GetSupportedTypes");
  return EFI_UNSUPPORTED;
}
