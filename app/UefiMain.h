/** @file
  The application's entry, called by the image's start-up code once the
  image is relocated and the library constructors have filled gImageHandle,
  gST, gBS and gRT.  The host tests call it with the simulated firmware.
**/
#ifndef APP_UEFI_MAIN_H_
#define APP_UEFI_MAIN_H_

#include <Uefi.h>

/**
  Run the application.

  @param ImageHandle  The image's handle.
  @param SystemTable  The firmware's system table.

  @return The status handed back to the firmware; normally the run ends with
          a platform reset instead.
**/
EFI_STATUS UefiMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

#endif
