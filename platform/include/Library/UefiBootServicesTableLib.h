/** @file
  The firmware tables every module reaches the firmware through.

  PlatformLibConstructor fills them before the application's entry runs: the
  EFI image's start-up code calls it with what the firmware handed over, the
  host tests call it with the simulated firmware's tables.
**/
#ifndef PLATFORM_UEFI_BOOT_SERVICES_TABLE_LIB_H_
#define PLATFORM_UEFI_BOOT_SERVICES_TABLE_LIB_H_

#include <Uefi.h>

extern EFI_HANDLE         gImageHandle;
extern EFI_SYSTEM_TABLE  *gST;
extern EFI_BOOT_SERVICES *gBS;

/**
  The library constructors: record the image handle and the system table and
  fill gImageHandle, gST, gBS and gRT from it.  Always EFI_SUCCESS.
**/
EFI_STATUS PlatformLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

#endif
