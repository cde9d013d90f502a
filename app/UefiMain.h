/** @file
  The application's entry, called by the image's start-up code once the
  image is relocated and the library constructors have filled gImageHandle,
  gST, gBS and gRT.  The host tests call it with the simulated firmware.
**/
#ifndef APP_UEFI_MAIN_H_
#define APP_UEFI_MAIN_H_

#include "context/RunContext.h"

/// The console's text mode at start-up, restored just before the reset.
extern INT32 gOriginalTextMode;

/**
  Run the application: console set-up, up to five test cycles, the summary,
  the interface reset and the cold reset.

  @param ImageHandle  The image's handle.
  @param SystemTable  Ignored: the firmware is reached through gST, gBS, gRT.

  @return The status of the last test cycle (or of the failed console
          set-up); only seen when the platform reset does not happen.
**/
EFI_STATUS UefiMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

#endif
