/** @file
  The vendor GUID of the architectural global variables (BootOrder,
  SecureBoot, ...) and the names of those the application reads.
**/
#ifndef PLATFORM_GUID_GLOBAL_VARIABLE_H_
#define PLATFORM_GUID_GLOBAL_VARIABLE_H_

#include <Uefi.h>

#define EFI_GLOBAL_VARIABLE \
  { 0x8BE4DF61, 0x93CA, 0x11D2, { 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C } }

extern EFI_GUID gEfiGlobalVariableGuid;

/// One byte: 1 while the firmware enforces Secure Boot, 0 otherwise.
/// Firmware without Secure Boot support has no such variable.
#define EFI_SECURE_BOOT_MODE_NAME u"SecureBoot"

#endif
