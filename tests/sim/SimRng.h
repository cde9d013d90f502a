/** @file
  SimRng: the firmware's random-number source (EFI_RNG_PROTOCOL) on a
  handle of its own, as QEMU's virtio-rng device gives OVMF one.  Without
  it a NIC made with stackNeedsRng gets no IPv4 stack (OVMF 2025.02).

    net.AddRng();               // SimNetwork keeps it; before the NICs that need it
    net.AddRng().Remove();      // gone again

  The product only asks whether it exists: GetInfo and GetRNG are
  recorded as unsupported calls.
**/
#ifndef TESTS_SIM_SIM_RNG_H_
#define TESTS_SIM_SIM_RNG_H_

#include <Uefi.h>

class Sim;

/// From the UEFI specification, so that a wrong GUID in the product fails the tests.
extern const EFI_GUID kSimRngGuid;

/// True while the simulation has an RNG protocol.
bool SimHasRng(const Sim &sim);

class SimRng {
 public:
  explicit SimRng(Sim &sim);
  SimRng(const SimRng &) = delete;
  SimRng &operator=(const SimRng &) = delete;

  void Remove();

  /// The protocol's layout: GetInfo, GetRNG.
  struct Protocol {
    EFI_STATUS(EFIAPI *GetInfo)(Protocol *This, UINTN *ListSize, EFI_GUID *List);
    EFI_STATUS(EFIAPI *GetRng)(Protocol *This, EFI_GUID *Algorithm, UINTN Length, UINT8 *Value);
  };

 private:
  static EFI_STATUS EFIAPI GetInfo(Protocol *This, UINTN *ListSize, EFI_GUID *List);
  static EFI_STATUS EFIAPI GetRng(Protocol *This, EFI_GUID *Algorithm, UINTN Length, UINT8 *Value);

  Sim       &sim_;
  Protocol   protocol_{};
  EFI_HANDLE handle_ = nullptr;
};

#endif
