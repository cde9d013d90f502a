/** @file
  The common end of every download attempt: when it ended, what arrived,
  how long it took, and the teardown of the HTTP channel in a fixed order.
**/
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "context/RunContext.h"
#include "output/ConsolePrint.h"
#include "output/DebugLog.h"
#include "output/LineFormat.h"
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

/**
  The time of day from Start to End.  Each field borrows from the next
  larger one; an End earlier in the day than Start is a transfer across
  midnight and counts as the next day.
**/
VOID HttpComputeDuration(IN CONST EFI_TIME *Start, IN CONST EFI_TIME *End, OUT UINTN *Hours, OUT UINTN *Minutes,
                         OUT UINTN *Seconds)
{
  INTN Second = (INTN)End->Second - (INTN)Start->Second;
  INTN Minute = (INTN)End->Minute - (INTN)Start->Minute;
  INTN Hour   = (INTN)End->Hour - (INTN)Start->Hour;

  if (Second < 0) {
    Second += 60;
    Minute -= 1;
  }
  if (Minute < 0) {
    Minute += 60;
    Hour -= 1;
  }
  if (Hour < 0) {
    Hour += 24;
  }
  *Hours   = (UINTN)Hour;
  *Minutes = (UINTN)Minute;
  *Seconds = (UINTN)Second;
}

/// A difference of more than this by the time of day is a clock stepped
/// back, not a wait across midnight.
#define HTTP_CLOCK_STEP_BACK_SECONDS (12 * 3600)

UINTN HttpElapsedSeconds(IN CONST EFI_TIME *Start, IN CONST EFI_TIME *End)
{
  UINTN Hours;
  UINTN Minutes;
  UINTN Seconds;

  HttpComputeDuration(Start, End, &Hours, &Minutes, &Seconds);
  Seconds += Hours * 3600 + Minutes * 60;
  return Seconds > HTTP_CLOCK_STEP_BACK_SECONDS ? 0 : Seconds;
}

/** The end lines: end time, content and status summary, duration.  A clock
    that cannot be read removes them; an unknown start gives a duration of
    zero rather than the time of day. **/
static VOID ShowTransferEnd(IN OUT HTTP_CALL_STATE *Call)
{
  UINTN Hours   = 0;
  UINTN Minutes = 0;
  UINTN Seconds = 0;

  if (gRT->GetTime(&Call->EndTime, NULL) != EFI_SUCCESS) {
    goto Exit;
  }
  ZeroMem(Call->LineBuffer, sizeof(Call->LineBuffer));
  FormatLine(Call->LineBuffer, HTTP_LINE_SIZE, u"Download ended at %d:%d:%d", Call->EndTime.Hour, Call->EndTime.Minute,
             Call->EndTime.Second);
  ConsolePrint(u"%s\n", Call->LineBuffer);
  DebugLog(u"FileDownloader(): Download ended at %d:%d:%d\n", Call->EndTime.Hour, Call->EndTime.Minute,
           Call->EndTime.Second);

  HttpStatusCodeText(Call, *Call->HttpStatus);
  DebugLog(u"FileDownloader(): Content[%d] Last StatusCode[%d][%ls] RoundTrips[%d]\n", gDownloadedBytes,
           *Call->HttpStatus, Call->StatusText, Call->RoundTrips);

  if (Call->StartTimeKnown) {
    HttpComputeDuration(&Call->StartTime, &Call->EndTime, &Hours, &Minutes, &Seconds);
  }
  DebugLog(u"FileDownloader(): Download duration %dh %dm %ds\n", Hours, Minutes, Seconds);
  ConsolePrint(u"FileDownloader(): Download duration %dh %dm %ds\n", Hours, Minutes, Seconds);

Exit:
  return;
}

/**
  Take the channel down: cancel the response, reset and destroy the child,
  close the service binding, close the token events (so nothing is left to
  signal them) and free the receive buffer.  Results are ignored: one
  failing step must not stop the others.
**/
static VOID TearDownChannel(IN OUT HTTP_CALL_STATE *Call)
{
  if (Call->ServiceBinding != NULL) {
    DebugLog(u"FileDownloader(): cleanup: HTTPS Request Cancelled\n");
    if (Call->HttpProtocol != NULL) {
      Call->HttpProtocol->Cancel(Call->HttpProtocol, &Call->ResponseToken);
      Call->HttpProtocol->Configure(Call->HttpProtocol, NULL);
    }
    if (Call->ChildHandle != NULL) {
      Call->ServiceBinding->DestroyChild(Call->ServiceBinding, Call->ChildHandle);
    }
  }
  if (Call->NicHandle != NULL) {
    gBS->CloseProtocol(Call->NicHandle, &gEfiHttpServiceBindingProtocolGuid, gAppImageHandle, NULL);
  }
  if (Call->RequestToken.Event != NULL) {
    gBS->CloseEvent(Call->RequestToken.Event);
    Call->RequestToken.Event = NULL;
  }
  if (Call->ResponseToken.Event != NULL) {
    gBS->CloseEvent(Call->ResponseToken.Event);
    Call->ResponseToken.Event = NULL;
  }
  if (Call->ReceiveBuffer != NULL) {
    FreePool(Call->ReceiveBuffer);
    Call->ReceiveBuffer = NULL;
  }
}

/**
  End the call: report, tear down and return Status unchanged.
**/
EFI_STATUS HttpTransferEnd(IN OUT HTTP_CALL_STATE *Call, IN EFI_STATUS Status)
{
  ShowTransferEnd(Call);
  TearDownChannel(Call);
  DebugLog(u"FileDownloader(): Returns with Status = %d\n", Status);
  ConsolePrint(u"FileDownloader(): Returns with Status %s\n", HttpStatusText(Call, Status));
  return Status;
}
