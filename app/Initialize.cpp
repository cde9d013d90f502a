/** @file
  Initialize: a look at the load options of the application's own image.
  No option is defined, so whatever a boot option or the shell passes is
  copied and dropped; only the failures are logged.
**/
#include "app/AppSteps.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>

#include "app/UefiMain.h"
#include "output/DebugLog.h"
#include "output/StatusText.h"

/// Longest load-option text copied, in characters.
#define LOAD_OPTIONS_MAX_CHARACTERS 199

/** Copy the UCS-2 text of Options (Size bytes) into the zero-filled Copy of
    the same size: at most LOAD_OPTIONS_MAX_CHARACTERS characters, up to its
    terminator, never past either buffer's end, and always terminated. **/
static VOID CopyLoadOptions(IN CONST CHAR16 *Options, IN UINTN Size, OUT CHAR16 *Copy)
{
  UINTN Room = Size / sizeof(CHAR16);

  if (Options != NULL && Room != 0) {
    for (UINTN Index = 0; Index < Room - 1 && Index < LOAD_OPTIONS_MAX_CHARACTERS; Index++) {
      if (Options[Index] == 0) {
        break;
      }
      Copy[Index] = Options[Index];
    }
  }
}

/** Look at the load options of the application's image; see AppSteps.h. **/
VOID Initialize(VOID)
{
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  CHAR16                     StatusName[APP_LINE_LENGTH];
  CHAR16                    *Options;
  EFI_STATUS                 Status;

  Status = gBS->HandleProtocol(gAppImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
  if (EFI_ERROR(Status) || LoadedImage == NULL) {
    CopyToAppLine(StatusName, StatusToName(Status));
    DebugLog(u"Initialize(): ERROR: LoadedImage Protocol Not found: %s\n", StatusName);
    return;
  }

  Options = (CHAR16 *)AllocateZeroPool(LoadedImage->LoadOptionsSize);
  if (Options == NULL) {
    DebugLog(u"Initialize(): ERROR: No CommandLine Args\n");
    return;
  }
  CopyLoadOptions((CONST CHAR16 *)LoadedImage->LoadOptions, LoadedImage->LoadOptionsSize, Options);
  FreePool(Options);
}
