/** @file
  The exit sequence: the final status on screen, a key to go on (or, in an
  unattended image, the end of its wait), the text mode of start-up
  restored and a cold reset.
**/
#include "app/AppSteps.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "app/UefiMain.h"
#include "output/ConsolePrint.h"
#include "output/DebugLog.h"
#include "output/LogAndShow.h"
#include "output/StatusText.h"
#include "sequence/PromptWait.h"

/// Pause before the prompt, so the last lines can be read.
#define EXIT_PAUSE_US 1500000

/// Pause after the key, so that it and any repeats of it are dropped together.
#define KEY_SETTLE_US 500000

/// The countdown of an unattended image's restart prompt, rewritten in place.
static CONST CHAR16 mRestartCountdown[] = u"No key: restarting in %d s   ";

/** Wait for a key; an unattended image restarts by itself when none comes
    in time, and says so in the log. **/
static VOID WaitForRestartKey(VOID)
{
  PROMPT_WAIT Wait;
  BOOLEAN     KeyPressed;

  PromptWaitStart(&Wait, mRestartCountdown);
  KeyPressed = PromptWaitForKey(&Wait);
  PromptWaitEnd(&Wait);
  if (!KeyPressed) {
    LogAndShow(u"UefiMain(): No key within %d s: cold reset unattended\n", gUnattendedWaitSeconds);
  }
}

/** Show the final status, wait for a key and cold-reset; see AppSteps.h. **/
VOID RunExitSequence(IN EFI_STATUS Status, IN OUT CHAR16 *Line)
{
  gBS->Stall(EXIT_PAUSE_US);
  // Keys typed during the run must not end it unseen.
  gST->ConIn->Reset(gST->ConIn, FALSE);

  CopyToAppLine(Line, StatusToName(Status));
  ConsolePrint(u"Application terminated [%d] %s\n", (INT32)Status, Line);
  DebugLog(u"UefiMain(): Application terminated [%d] %s\n", (INT32)Status, Line);
  ConsolePrint(u"\n\rPress any key to restart.\n");

  WaitForRestartKey();
  gBS->Stall(KEY_SETTLE_US);
  gST->ConIn->Reset(gST->ConIn, FALSE);

  gST->ConOut->SetMode(gST->ConOut, (UINTN)gOriginalTextMode);
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
}
