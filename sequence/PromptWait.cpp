/** @file
  PromptWait: the key wait of the operator prompts, with the time-out and
  countdown of an unattended image.
**/
#include "sequence/PromptWait.h"

#include <Library/UefiBootServicesTableLib.h>

#include "context/RunContext.h"
#include "output/ConsolePrint.h"
#include "output/LogAndShow.h"

/// One second in the 100-nanosecond units of SetTimer.
#define PROMPT_TICK_100NS 10000000

/** Show the seconds left, rewriting the countdown line. **/
static VOID ShowCountdown(IN CONST PROMPT_WAIT *Wait)
{
  ConsolePrint(u"\r");
  ConsolePrint(Wait->Countdown, Wait->SecondsLeft);
}

/** Create the one-second periodic timer of a timed wait. **/
static EFI_STATUS ArmTick(IN OUT PROMPT_WAIT *Wait)
{
  EFI_STATUS Status;

  Status = gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Wait->Tick);
  if (EFI_ERROR(Status)) {
    Wait->Tick = NULL;
  } else {
    Status = gBS->SetTimer(Wait->Tick, TimerPeriodic, PROMPT_TICK_100NS);
  }
  return Status;
}

/** Start a wait; see PromptWait.h. **/
VOID PromptWaitStart(OUT PROMPT_WAIT *Wait, IN CONST CHAR16 *Countdown)
{
  EFI_STATUS Status;

  Wait->Timed       = gUnattendedWaitSeconds != 0 ? TRUE : FALSE;
  Wait->Tick        = NULL;
  Wait->SecondsLeft = 0;
  Wait->Countdown   = Countdown;
  if (Wait->Timed) {
    Status = ArmTick(Wait);
    if (EFI_ERROR(Status)) {
      // Waiting for ever would hold a run nobody watches: no wait at all.
      LogAndShow(u"PromptWaitStart(): ERROR: No timer for the prompt [%d]: its default at once\n", (INT32)Status);
    } else {
      Wait->SecondsLeft = gUnattendedWaitSeconds;
      ShowCountdown(Wait);
    }
  }
}

/** Block until a key is pending or a timed wait is over; see PromptWait.h. **/
BOOLEAN PromptWaitForKey(IN OUT PROMPT_WAIT *Wait)
{
  EFI_EVENT Events[2];
  UINTN     Index      = 0;
  BOOLEAN   KeyPending = FALSE;

  if (!Wait->Timed) {
    gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
    KeyPending = TRUE;
  }
  // The key event first: a key and the last tick together count as the key.
  Events[0] = gST->ConIn->WaitForKey;
  Events[1] = Wait->Tick;
  while (!KeyPending && Wait->SecondsLeft > 0) {
    // A failed wait counts as a second gone, so a broken timer cannot hold the run.
    if (!EFI_ERROR(gBS->WaitForEvent(2, Events, &Index)) && Index == 0) {
      KeyPending = TRUE;
    } else {
      Wait->SecondsLeft--;
      ShowCountdown(Wait);
    }
  }
  return KeyPending;
}

/** Close the countdown line and release the timer; see PromptWait.h. **/
VOID PromptWaitEnd(IN OUT PROMPT_WAIT *Wait)
{
  if (Wait->Timed) {
    ConsolePrint(u"\n");
  }
  if (Wait->Tick != NULL) {
    gBS->CloseEvent(Wait->Tick);
    Wait->Tick = NULL;
  }
}
