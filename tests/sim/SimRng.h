/** @file
  SimRng: the firmware's EFI_RNG_PROTOCOL on a handle of its own.  Only
  its presence matters to the product; drawing numbers is recorded as
  unsupported.

    SimRng rng(sim());   // the PC has a random-number source
**/
#ifndef TESTS_SIM_SIM_RNG_H_
#define TESTS_SIM_SIM_RNG_H_

#include <Uefi.h>
#include <Protocol/Rng.h>

class Sim;

/// Written here from the UEFI specification.
extern const EFI_GUID kSimRngProtocolGuid;

class SimRng {
 public:
  explicit SimRng(Sim &sim);
  EFI_HANDLE Handle() const { return handle_; }

 private:
  static EFI_STATUS EFIAPI GetInfo(EFI_RNG_PROTOCOL *This, UINTN *Size, EFI_RNG_ALGORITHM *List);
  static EFI_STATUS EFIAPI GetRng(EFI_RNG_PROTOCOL *This, EFI_RNG_ALGORITHM *Algorithm, UINTN Length, UINT8 *Value);

  EFI_RNG_PROTOCOL protocol_{};
  EFI_HANDLE       handle_ = nullptr;
};

#endif
