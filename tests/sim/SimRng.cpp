// SimRng: an RNG protocol on a handle of its own.
#include "sim/SimRng.h"

#include "sim/Sim.h"

// From the UEFI specification (EFI_RNG_PROTOCOL_GUID).
const EFI_GUID kSimRngGuid = {0x3152BCA5, 0xEADE, 0x433D, {0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44}};

// Asks the handle database each time, so installing or removing an RNG shows at once.
bool SimHasRng(const Sim &sim) { return !sim.handles.HandlesWith(kSimRngGuid).empty(); }

// The firmware gets the address of protocol_, so the object must stay in place while installed.
SimRng::SimRng(Sim &sim) : sim_(sim) {
  protocol_.GetInfo = GetInfo;
  protocol_.GetRng  = GetRng;
  handle_           = sim.handles.Install(nullptr, kSimRngGuid, &protocol_, "rng");
}

void SimRng::Remove() {
  // The cleared handle makes a second Remove do nothing.
  if (handle_ != nullptr) {
    sim_.handles.Uninstall(handle_, kSimRngGuid);
    handle_ = nullptr;
  }
}

EFI_STATUS EFIAPI SimRng::GetInfo(Protocol *, UINTN *, EFI_GUID *) {
  Sim::Current().RecordUnsupported("Rng.GetInfo");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimRng::GetRng(Protocol *, EFI_GUID *, UINTN, UINT8 *) {
  Sim::Current().RecordUnsupported("Rng.GetRNG");
  return EFI_UNSUPPORTED;
}
