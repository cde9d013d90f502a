/** @file
  SimAdapterInfo: EFI_ADAPTER_INFORMATION_PROTOCOL of an adapter that
  reports its link state.  OVMF has none (notes/ovmf-nic.md); a NIC gets
  one only with SimNicOptions::adapterInfo.

  GetInformation(media state) hands over a pool block (the product frees
  it) holding the link state: EFI_SUCCESS with the link up, EFI_NO_MEDIA
  without, or mediaState when a test sets it (EFI_NOT_READY, ...).  With
  reportsMediaState false the type answers EFI_UNSUPPORTED, as does every
  other information type.

  Injection: getInformationFailure (no block is handed over).
**/
#ifndef TESTS_SIM_SIM_ADAPTER_INFO_H_
#define TESTS_SIM_SIM_ADAPTER_INFO_H_

#include <Uefi.h>
#include <Protocol/AdapterInformation.h>

#include <cstdint>
#include <optional>

#include "sim/SimFailure.h"

class Sim;
class SimNic;

class SimAdapterInfo {
 public:
  SimAdapterInfo(Sim &sim, SimNic &nic);
  SimAdapterInfo(const SimAdapterInfo &) = delete;
  SimAdapterInfo &operator=(const SimAdapterInfo &) = delete;

  EFI_ADAPTER_INFORMATION_PROTOCOL *Protocol() { return &iface_.protocol; }

  bool                      reportsMediaState = true;
  std::optional<EFI_STATUS> mediaState;   ///< empty: follows the link
  SimFailureSwitch          getInformationFailure;

  uint64_t GetInformationCalls() const { return calls_; }

  EFI_STATUS GetInformation(EFI_GUID *type, VOID **block, UINTN *size);

 private:
  struct Iface {
    EFI_ADAPTER_INFORMATION_PROTOCOL protocol;
    SimAdapterInfo                  *owner;
  };

  static EFI_STATUS EFIAPI GetInformationThunk(EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *Type,
                                               VOID **Block, UINTN *Size);
  static EFI_STATUS EFIAPI SetInformationThunk(EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *Type,
                                               VOID *Block, UINTN Size);
  static EFI_STATUS EFIAPI GetSupportedTypesThunk(EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID **Types,
                                                  UINTN *Count);

  Sim     &sim_;
  SimNic  &nic_;
  Iface    iface_{};
  uint64_t calls_ = 0;
};

#endif
