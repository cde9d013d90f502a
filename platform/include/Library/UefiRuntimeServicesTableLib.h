/** @file
  The runtime services table, filled by PlatformLibConstructor.
**/
#ifndef PLATFORM_UEFI_RUNTIME_SERVICES_TABLE_LIB_H_
#define PLATFORM_UEFI_RUNTIME_SERVICES_TABLE_LIB_H_

#include <Uefi.h>

extern EFI_RUNTIME_SERVICES *gRT;

#endif
