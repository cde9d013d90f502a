// SimRng: a random-number source that is only ever looked for.
#include "sim/SimRng.h"

#include "sim/Sim.h"

const EFI_GUID kSimRngProtocolGuid = {0x3152BCA5, 0xEADE, 0x433D, {0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44}};

SimRng::SimRng(Sim &sim) {
  protocol_.GetInfo = GetInfo;
  protocol_.GetRNG = GetRng;
  handle_ = sim.handles.Install(nullptr, kSimRngProtocolGuid, &protocol_, "rng");
}

EFI_STATUS EFIAPI SimRng::GetInfo(EFI_RNG_PROTOCOL *, UINTN *, EFI_RNG_ALGORITHM *) {
  Sim::Current().RecordUnsupported("Rng.GetInfo");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimRng::GetRng(EFI_RNG_PROTOCOL *, EFI_RNG_ALGORITHM *, UINTN, UINT8 *) {
  Sim::Current().RecordUnsupported("Rng.GetRNG");
  return EFI_UNSUPPORTED;
}
