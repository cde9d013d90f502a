/** @file
  The body of the file: the bytes of the first response, then one body-only
  Response after another into the content buffer, with a progress line and
  an F6 check at each whole percent.  Responses that bring no byte are
  paced, still read F6, and end the attempt when they go on too long.

  This loop runs some 65,000 times per GiB with a driver that hands back
  16 KiB per call, so each pass does only what that piece needs.
**/
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "output/ConsolePrint.h"
#include "output/DebugLog.h"
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

/** The whole percentage of the file stored so far (0 when no length). **/
UINTN HttpDownloadedPercent(VOID)
{
  UINTN Percent = 0;

  if (gContentLength != 0) {
    Percent = (UINTN)(((UINT64)gDownloadedBytes * 100ULL) / (UINT64)gContentLength);
  }
  return Percent;
}

/** Bytes the content buffer can still take after gContentCursor. **/
static UINTN ContentRoom(VOID)
{
  UINTN Stored;
  UINTN Room = 0;

  if (gContentBuffer == NULL || gContentCursor < gContentBuffer) {
    goto Exit;
  }
  Stored = (UINTN)(gContentCursor - gContentBuffer);
  Room   = (Stored < gContentLength) ? gContentLength - Stored : 0;

Exit:
  return Room;
}

/**
  Append the body bytes of the last response at gContentCursor.  A body
  that would pass the end of the content buffer (or that claims more than
  the receive buffer holds) is refused whole: nothing is written and the
  bytes stored so far stay for a resumed attempt.
**/
static EFI_STATUS StoreReceivedBody(IN OUT HTTP_CALL_STATE *Call)
{
  UINTN      Length = Call->ResponseMessage.BodyLength;
  UINTN      Room   = ContentRoom();
  EFI_STATUS Status = EFI_SUCCESS;

  Call->ReceivedLength = (Length < HTTP_RECEIVE_BUFFER_SIZE) ? Length : HTTP_RECEIVE_BUFFER_SIZE;
  if (Length > HTTP_RECEIVE_BUFFER_SIZE || Length > Room) {
    DebugLog(u"FileDownloader(): ERROR: Response body of %d bytes does not fit the %d bytes left of the file\n",
             Length, Room);
    ConsolePrint(u"FileDownloader(): ERROR: Response body of %d bytes does not fit the %d bytes left of the file\n",
                 Length, Room);
    *Call->MessageCode = NETWORK_DOWNLOAD_FAILED;
    Status             = EFI_BUFFER_TOO_SMALL;
  } else {
    CopyMem(gContentCursor, Call->ReceiveBuffer, Length);
    gContentCursor   += Length;
    gDownloadedBytes += Length;
  }
  return Status;
}

/**
  Allocate the content buffer for the whole file.  A buffer an earlier
  attempt left is released first: with a 1 GiB file two of them would
  exhaust a PC's memory.  The buffer is not zero-filled: the bytes are
  stored from the first on without a gap, and nothing reads the buffer
  before all of them are there, so a fill would only be a whole extra pass
  over the file before its first byte is stored.  The log line keeps its
  established text.
**/
static EFI_STATUS AllocateContentBuffer(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status = EFI_SUCCESS;

  if (gContentBuffer != NULL) {
    FreePool(gContentBuffer);
  }
  gContentBuffer = (UINT8 *)AllocatePool(gContentLength);
  gContentCursor = gContentBuffer;
  if (gContentBuffer == NULL) {
    DebugLog(u"FileDownloader(): ERROR: AllocateZeroPool for contents failed\n");
    *Call->MessageCode            = NETWORK_GENERIC_ERROR;
    gLastAttempt.FailedAllocation = HTTP_ALLOCATION_CONTENT_BUFFER;
    Status             = EFI_OUT_OF_RESOURCES;
  }
  return Status;
}

/** Store the first response's body and write the first progress lines. **/
static EFI_STATUS StoreFirstBody(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status = EFI_SUCCESS;

  if (!Call->Resume) {
    Status = AllocateContentBuffer(Call);
  }
  if (!EFI_ERROR(Status)) {
    Status = StoreReceivedBody(Call);
  }
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Call->LastPercent = HttpDownloadedPercent();
  ConsolePrint(u"%02d:%02d ", Call->StartTime.Minute, Call->StartTime.Second);
  DebugLog(u"%02d:%02d ", Call->StartTime.Minute, Call->StartTime.Second);
  ConsolePrint(u"Request[%d] Poll[%d] Response[%d] Downloaded %2d%%\n", gRequestCount, Call->PollCount, 1,
               Call->LastPercent);
  DebugLog(u"Request[%d] Poll[%d] Response[%d]\n", gRequestCount, Call->PollCount, 1);
  DebugLog(u"FileDownloader(): Downloaded %d ContentLength %d Percentage %d %%\n", gDownloadedBytes, gContentLength,
           Call->LastPercent);
  Status = EFI_SUCCESS;

Exit:
  return Status;
}

/** A server that sends nothing more: cancel the response and end the
    attempt as a time-out. **/
static EFI_STATUS EndSilentServer(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Status = Call->HttpProtocol->Cancel(Call->HttpProtocol, &Call->ResponseToken);
  DebugLog(u"FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled. "
           u"Cancel status %s\n",
           HttpStatusText(Call, Status));
  ConsolePrint(u"FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled\n");
  *Call->MessageCode = NETWORK_TIMEOUT_ERROR;
  return EFI_ABORTED;
}

/**
  Read one key without waiting; F6 (the scan code alone, no character)
  cancels the request and ends the attempt.  Any other key is dropped.
**/
static EFI_STATUS CheckCancelKey(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_INPUT_KEY Key;
  EFI_STATUS    Status = EFI_SUCCESS;

  if (gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) != EFI_SUCCESS || Key.ScanCode != SCAN_F6 ||
      Key.UnicodeChar != CHAR_NULL) {
    goto Exit;
  }
  Status = Call->HttpProtocol->Cancel(Call->HttpProtocol, &Call->RequestToken);
  DebugLog(u"FileDownloader(): INFO: Operator pressed F6\n");
  DebugLog(u"FileDownloader(): User canceled. Cancel status = %d\n", Status);
  ConsolePrint(u"FileDownloader(): User canceled. Http canceled. %d\n", Status);
  *Call->MessageCode = NETWORK_USER_CANCELED;
  Status             = EFI_ABORTED;

Exit:
  return Status;
}

/**
  TRUE once HTTP_WAIT_SECONDS whole seconds of the clock have passed since
  the silence began.  Counted from the silence's own record, so the
  readings of the completion wait (which moves LastTime) cannot hide the
  time; each check adds the time since the last, and a clock stepped back
  adds nothing (it would read as most of a day).  Without a reading of the
  start or of now it stays FALSE.
**/
static BOOLEAN SilentForTooLong(IN OUT HTTP_CALL_STATE *Call)
{
  if (Call->SilenceStartKnown && !EFI_ERROR(gRT->GetTime(&Call->NowTime, NULL))) {
    Call->SilenceSeconds += HttpElapsedSeconds(&Call->SilenceStart, &Call->NowTime);
    Call->SilenceStart    = Call->NowTime;
  }
  return Call->SilenceSeconds >= HTTP_WAIT_SECONDS ? TRUE : FALSE;
}

/**
  A body Response that completed without a byte.  Such completions can
  come one after another for ever, inside Response or out of the wait's
  Poll, and the percentage never moves, so the progress step never comes:
  pause, read the operator's key here, and give up after as long as the
  completion wait gives a silent server (ten seconds of the clock since
  the silence began, or the pauses alone when the clock stands still).
**/
static EFI_STATUS HandleEmptyCompletion(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  if (!Call->SilenceStartKnown) {
    // Completed inside Response, or no reading before the wait: it starts now.
    Call->SilenceStartKnown = EFI_ERROR(gRT->GetTime(&Call->SilenceStart, NULL)) ? FALSE : TRUE;
  }
  Call->EmptyPasses++;
  gBS->Stall(HTTP_EMPTY_PAUSE_US);
  Status = CheckCancelKey(Call);
  if (!EFI_ERROR(Status) && (SilentForTooLong(Call) || Call->EmptyPasses >= HTTP_EMPTY_MAX_PASSES)) {
    Status = EndSilentServer(Call);
  }
  return Status;
}

/**
  Read the clock into LastTime before a completion wait.  Until the
  current silence (if one comes) has a start, the reading is kept as it:
  should this Response bring no byte, the silence began when it was asked
  for.  A Response that brings bytes drops it again.
**/
static VOID ReadClockBeforeWait(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Status = gRT->GetTime(&Call->LastTime, NULL);
  if (!Call->SilenceStartKnown && !EFI_ERROR(Status)) {
    Call->SilenceStart      = Call->LastTime;
    Call->SilenceStartKnown = TRUE;
  }
}

/**
  Receive one more piece of the body into ReceiveBuffer and append it.
  Only the bytes the previous response wrote are cleared: the buffer is
  all zero again either way, without a 1 MiB clear per 16 KiB received.
**/
static EFI_STATUS ReceiveNextPiece(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Call->ResponseMessage.Data.Response = NULL;
  Call->ResponseMessage.HeaderCount   = 0;
  Call->ResponseMessage.Headers       = NULL;
  Call->ResponseMessage.BodyLength    = HTTP_RECEIVE_BUFFER_SIZE;
  Call->ResponseMessage.Body          = Call->ReceiveBuffer;
  ZeroMem(Call->ReceiveBuffer, Call->ReceivedLength);
  Call->ReceivedLength       = 0;
  Call->ResponseToken.Status = EFI_SUCCESS;
  gResponseDone              = FALSE;

  Status = Call->HttpProtocol->Response(Call->HttpProtocol, &Call->ResponseToken);
  Call->ResponseCount++;
  if (EFI_ERROR(Status)) {
    Status = HttpBodyResponseFailed(Call, Status);
    goto Exit;
  }
  if (!gResponseDone) {
    ReadClockBeforeWait(Call);
    if (!gResponseDone && !WaitForHttpToken(Call, &gResponseDone)) {
      Status = EndSilentServer(Call);
      goto Exit;
    }
  }
  // A driver that reports errors through the token (plain HTTP does) would
  // otherwise hand back empty completions for ever.
  if (EFI_ERROR(Call->ResponseToken.Status)) {
    Status = HttpBodyResponseFailed(Call, Call->ResponseToken.Status);
    goto Exit;
  }
  Status = StoreReceivedBody(Call);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Call->RoundTrips++;
  if (Call->ReceivedLength == 0) {
    Status = HandleEmptyCompletion(Call);
  } else {
    Call->EmptyPasses       = 0;
    Call->SilenceStartKnown = FALSE;
    Call->SilenceSeconds    = 0;
  }

Exit:
  return Status;
}

/** The progress line of a new whole percent, and the operator's F6. **/
static EFI_STATUS ShowProgress(IN OUT HTTP_CALL_STATE *Call, IN UINTN Percent)
{
  Call->LastPercent = Percent;
  if (gRT->GetTime(&Call->EndTime, NULL) == EFI_SUCCESS) {
    ConsolePrint(u"%02d:%02d ", Call->EndTime.Minute, Call->EndTime.Second);
    DebugLog(u"%02d:%02d ", Call->EndTime.Minute, Call->EndTime.Second);
  }
  ConsolePrint(u"Request[%d] Poll[%d] Response[%d] Downloaded %2d%%\n", gRequestCount, Call->PollCount,
               Call->ResponseCount, Percent);
  DebugLog(u"Request[%d] Poll[%d] Response[%d] Downloaded %2d%%\n", gRequestCount, Call->PollCount,
           Call->ResponseCount, Percent);
  return CheckCancelKey(Call);
}

/** Receive body-only responses until the whole file is stored. **/
static EFI_STATUS ReceiveRemainingBody(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;
  UINTN      Percent;

  while (gDownloadedBytes < gContentLength) {
    Status = ReceiveNextPiece(Call);
    if (EFI_ERROR(Status)) {
      goto Exit;
    }
    Percent = HttpDownloadedPercent();
    if (Percent != Call->LastPercent) {
      Status = ShowProgress(Call, Percent);
      if (EFI_ERROR(Status)) {
        goto Exit;
      }
    }
  }
  Status = EFI_SUCCESS;

Exit:
  return Status;
}

/**
  Store the body of the first response and, while the file is not
  complete, receive the rest of it.
**/
EFI_STATUS HttpReceiveBody(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Status = StoreFirstBody(Call);
  if (!EFI_ERROR(Status) && gDownloadedBytes < gContentLength) {
    DebugLog(u"FileDownloader(): Need to execute subsequnt downloads, Download Progress:\n");
    Status = ReceiveRemainingBody(Call);
  }
  if (!EFI_ERROR(Status)) {
    ConsolePrint(u"Download completed successfully\n");
  }
  return Status;
}
