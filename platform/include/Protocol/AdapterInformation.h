/** @file
  EFI_ADAPTER_INFORMATION_PROTOCOL and the media-state information block,
  through which a driver may report the link state of its adapter.
**/
#ifndef PLATFORM_PROTOCOL_ADAPTER_INFORMATION_H_
#define PLATFORM_PROTOCOL_ADAPTER_INFORMATION_H_

#include <Uefi.h>

#define EFI_ADAPTER_INFORMATION_PROTOCOL_GUID \
  { 0xE5DD1403, 0xD622, 0xC24E, { 0x84, 0x88, 0xC7, 0x1B, 0x17, 0xF5, 0xE8, 0x02 } }
#define EFI_ADAPTER_INFO_MEDIA_STATE_GUID \
  { 0xD7C74207, 0xA831, 0x4A26, { 0xB1, 0xF5, 0xD1, 0x93, 0x06, 0x5C, 0xE8, 0xB6 } }

extern EFI_GUID gEfiAdapterInformationProtocolGuid;
extern EFI_GUID gEfiAdapterInfoMediaStateGuid;

struct EFI_ADAPTER_INFORMATION_PROTOCOL;
typedef struct EFI_ADAPTER_INFORMATION_PROTOCOL EFI_ADAPTER_INFORMATION_PROTOCOL;

/// MediaState: EFI_SUCCESS = link, EFI_NO_MEDIA = none, EFI_NOT_READY = the
/// state is changing.
typedef struct {
  EFI_STATUS MediaState;
} EFI_ADAPTER_INFO_MEDIA_STATE;
static_assert(sizeof(EFI_ADAPTER_INFO_MEDIA_STATE) == 8, "EFI_ADAPTER_INFO_MEDIA_STATE");

/// The block comes from pool: the caller frees it.
typedef EFI_STATUS (EFIAPI *EFI_ADAPTER_INFO_GET_INFO)(IN EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                       IN EFI_GUID *InformationType, OUT VOID **InformationBlock,
                                                       OUT UINTN *InformationBlockSize);
typedef EFI_STATUS (EFIAPI *EFI_ADAPTER_INFO_SET_INFO)(IN EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                       IN EFI_GUID *InformationType, IN VOID *InformationBlock,
                                                       IN UINTN InformationBlockSize);
/// The type list comes from pool: the caller frees it.
typedef EFI_STATUS (EFIAPI *EFI_ADAPTER_INFO_GET_SUPPORTED_TYPES)(IN EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                                  OUT EFI_GUID **InfoTypesBuffer,
                                                                  OUT UINTN *InfoTypesBufferCount);

struct EFI_ADAPTER_INFORMATION_PROTOCOL {
  EFI_ADAPTER_INFO_GET_INFO            GetInformation;
  EFI_ADAPTER_INFO_SET_INFO            SetInformation;
  EFI_ADAPTER_INFO_GET_SUPPORTED_TYPES GetSupportedTypes;
};
static_assert(sizeof(EFI_ADAPTER_INFORMATION_PROTOCOL) == 24, "EFI_ADAPTER_INFORMATION_PROTOCOL");

#endif
