/** @file
  EFI_RNG_PROTOCOL: the firmware's random-number source.  Newer network
  stacks start only where one exists, so its absence explains an adapter
  without IPv4.
**/
#ifndef PLATFORM_PROTOCOL_RNG_H_
#define PLATFORM_PROTOCOL_RNG_H_

#include <Uefi.h>

#define EFI_RNG_PROTOCOL_GUID \
  { 0x3152BCA5, 0xEADE, 0x433D, { 0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44 } }

extern EFI_GUID gEfiRngProtocolGuid;

struct EFI_RNG_PROTOCOL;
typedef struct EFI_RNG_PROTOCOL EFI_RNG_PROTOCOL;

/// An algorithm is named by a GUID.
typedef EFI_GUID EFI_RNG_ALGORITHM;

/// The algorithms the source offers; *RNGAlgorithmListSize in bytes.
typedef EFI_STATUS (EFIAPI *EFI_RNG_GET_INFO)(IN EFI_RNG_PROTOCOL *This, IN OUT UINTN *RNGAlgorithmListSize,
                                              OUT EFI_RNG_ALGORITHM *RNGAlgorithmList);
/// RNGValueLength random bytes; a NULL algorithm means the source's default.
typedef EFI_STATUS (EFIAPI *EFI_RNG_GET_RNG)(IN EFI_RNG_PROTOCOL *This, IN EFI_RNG_ALGORITHM *RNGAlgorithm OPTIONAL,
                                             IN UINTN RNGValueLength, OUT UINT8 *RNGValue);

struct EFI_RNG_PROTOCOL {
  EFI_RNG_GET_INFO GetInfo;
  EFI_RNG_GET_RNG  GetRNG;
};
static_assert(sizeof(EFI_RNG_PROTOCOL) == 16, "EFI_RNG_PROTOCOL");

#endif
