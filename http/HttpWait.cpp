/** @file
  The completion wait for an HTTP token: a busy loop that drives the network
  stack with Poll and counts changes of the real-time clock's second.
**/
#include "http/HttpCallState.h"
#include "output/ConsolePrint.h"
#include "output/DebugLog.h"
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

/** Compare a new clock reading with Call->LastTime by its second. **/
BOOLEAN HttpClockSecondChanged(IN OUT HTTP_CALL_STATE *Call)
{
  BOOLEAN Changed = FALSE;

  if (!EFI_ERROR(gRT->GetTime(&Call->NowTime, NULL)) && Call->NowTime.Second != Call->LastTime.Second) {
    Call->LastTime = Call->NowTime;
    Changed        = TRUE;
  }
  return Changed;
}

/**
  Poll until *Flag is set or the clock's second has changed ten times.

  Only 80 us of Stall separate two passes, so a completed token is seen at
  once.  The flag is read through a volatile pointer on every test: the
  token's notify function sets it behind the loop's back.  A clock that
  cannot be read or stands still never changes its second, so the passes
  are bounded as well.

  @return TRUE when the flag is set, FALSE on time-out.
**/
BOOLEAN WaitForHttpToken(IN OUT HTTP_CALL_STATE *Call, IN volatile BOOLEAN *Flag)
{
  UINTN Seconds = 0;
  UINTN Passes  = 0;

  while (Seconds < HTTP_WAIT_SECONDS && Passes < HTTP_WAIT_MAX_PASSES) {
    Call->HttpProtocol->Poll(Call->HttpProtocol);
    Call->PollCount++;
    Passes++;
    if (HttpClockSecondChanged(Call)) {
      Seconds++;
    }
    gBS->Stall(HTTP_WAIT_STALL_US);
    if (*Flag) {
      break;
    }
  }
  return *Flag;
}

/**
  Cancel a token whose completion wait gave up, report the cancel status
  (a number in the log, its name on the screen) and end the call as a
  time-out.

  @return EFI_ABORTED, with the message code NETWORK_TIMEOUT_ERROR.
**/
EFI_STATUS HttpCancelTimedOutToken(IN OUT HTTP_CALL_STATE *Call, IN EFI_HTTP_TOKEN *Token,
                                   IN CONST CHAR16 *LogFormat, IN CONST CHAR16 *ScreenFormat)
{
  EFI_STATUS Status;

  Status = Call->HttpProtocol->Cancel(Call->HttpProtocol, Token);
  DebugLog(LogFormat, Status);
  ConsolePrint(ScreenFormat, HttpStatusText(Call, Status));
  *Call->MessageCode = NETWORK_TIMEOUT_ERROR;
  return EFI_ABORTED;
}

/** Wait for Token unless it already completed; cancel it when the wait
    gives up (with its lines when formats are given). **/
EFI_STATUS HttpAwaitToken(IN OUT HTTP_CALL_STATE *Call, IN EFI_HTTP_TOKEN *Token, IN volatile BOOLEAN *Flag,
                          IN CONST CHAR16 *LogFormat, IN CONST CHAR16 *ScreenFormat)
{
  EFI_STATUS Status;

  if (!*Flag) {
    ZeroMem(&Call->LastTime, sizeof(Call->LastTime));
    gRT->GetTime(&Call->LastTime, NULL);
    if (!WaitForHttpToken(Call, Flag)) {
      if (LogFormat != NULL && ScreenFormat != NULL) {
        HttpCancelTimedOutToken(Call, Token, LogFormat, ScreenFormat);
      } else {
        Call->HttpProtocol->Cancel(Call->HttpProtocol, Token);
      }
      Status = EFI_TIMEOUT;
      goto Exit;
    }
  }
  Status = Token->Status;

Exit:
  return Status;
}
