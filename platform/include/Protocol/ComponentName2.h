/** @file
  EFI_COMPONENT_NAME2_PROTOCOL: the readable name of a driver, installed on
  the driver's binding handle.  Languages are RFC 4646 codes ("en", "en-US"),
  SupportedLanguages a ';'-separated list of them.
**/
#ifndef PLATFORM_PROTOCOL_COMPONENT_NAME2_H_
#define PLATFORM_PROTOCOL_COMPONENT_NAME2_H_

#include <Uefi.h>

#define EFI_COMPONENT_NAME2_PROTOCOL_GUID \
  { 0x6A7A5CFF, 0xE8D9, 0x4F70, { 0xBA, 0xDA, 0x75, 0xAB, 0x30, 0x25, 0xCE, 0x14 } }

extern EFI_GUID gEfiComponentName2ProtocolGuid;

struct EFI_COMPONENT_NAME2_PROTOCOL;
typedef struct EFI_COMPONENT_NAME2_PROTOCOL EFI_COMPONENT_NAME2_PROTOCOL;

/// DriverName is the driver's own string: never freed by the caller.
typedef EFI_STATUS (EFIAPI *EFI_COMPONENT_NAME2_GET_DRIVER_NAME)(IN EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                IN CHAR8 *Language, OUT CHAR16 **DriverName);
typedef EFI_STATUS (EFIAPI *EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME)(IN EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                    IN EFI_HANDLE ControllerHandle,
                                                                    IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                    IN CHAR8 *Language, OUT CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME     GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME GetControllerName;
  CHAR8                                  *SupportedLanguages;
};
static_assert(sizeof(EFI_COMPONENT_NAME2_PROTOCOL) == 24, "EFI_COMPONENT_NAME2_PROTOCOL");

#endif
