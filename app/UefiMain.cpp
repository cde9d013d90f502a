/** @file
  UefiMain: the top of the run.  Start-up, console set-up and banner here;
  the test cycles and the exit sequence in their own files.
**/
#include "app/UefiMain.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "app/AppSteps.h"
#include "identity/PcIdentity.h"
#include "output/DebugLog.h"
#include "output/LogAndShow.h"
#include "output/StatusText.h"

EFI_HANDLE gAppImageHandle   = NULL;
INT32      gOriginalTextMode = 0;

/** Run the application; see UefiMain.h. **/
EFI_STATUS UefiMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  CHAR16     Line[APP_LINE_LENGTH];
  EFI_STATUS Status;

  DebugLog(u"UefiMain(): Start\n");
  gAppImageHandle = ImageHandle;
  ZeroMem(Line, sizeof(Line));

  // Downloads of a large file can take far longer than the firmware's
  // default five-minute watchdog allows.
  gBS->SetWatchdogTimer(0, 0, 0, NULL);
  gOriginalTextMode = gST->ConOut->Mode->Mode;

  Initialize();
  DebugLog(u"UefiMain(): Original Text Mode = %d\n", gOriginalTextMode);
  WriteBanner(FALSE);

  Status = SetRowColMode();
  if (EFI_ERROR(Status)) {
    CopyToAppLine(Line, StatusToName(Status));
    LogAndShow(u"UefiMain(): ERROR: SetRowColMode Failed: %s\n", Line);
    LogPcIdentity();
    goto Exit;
  }

  gST->ConOut->ClearScreen(gST->ConOut);
  WriteBanner(TRUE);
  // After the banner, so that the lines before it keep their order.
  LogPcIdentity();
  Status = RunTestCycles(Line);

Exit:
  RunExitSequence(Status, Line);
  return Status;
}
