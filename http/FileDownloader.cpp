/** @file
  One download attempt: the channel, the request, the first response and
  the body, each a step that either lets the call go on or names the status
  it ends with; every path leaves through the common end.
**/
#include "http/FileDownloader.h"
#include "http/HttpCallState.h"
#include <Library/BaseMemoryLib.h>

/** Complete the facts of the attempt with how it ended. **/
static VOID RecordAttemptEnd(IN CONST HTTP_CALL_STATE *Call, IN EFI_STATUS Status)
{
  gLastAttempt.Status             = Status;
  gLastAttempt.RequestTokenStatus = Call->RequestToken.Status;
  gLastAttempt.MessageCode        = *Call->MessageCode;
  gLastAttempt.StoredBytes        = gDownloadedBytes;
  gLastAttempt.ContentLength      = gContentLength;
}

/**
  Download the test file into gContentBuffer.

  @param Resume       TRUE: continue after the gDownloadedBytes already stored.
  @param MessageCode  Written with the reason on failure only.
  @param HttpStatus   Written with the status of the response(s).
  @return EFI_SUCCESS with the whole file in gContentBuffer, or the status
          of the step that failed (EFI_ABORTED for time-outs, a cancel,
          refused HTTP statuses and a 206 for another range).
**/
EFI_STATUS FileDownloader(IN BOOLEAN Resume, OUT NETWORK_MESSAGE_CODE *MessageCode,
                          OUT EFI_HTTP_STATUS_CODE *HttpStatus)
{
  HTTP_CALL_STATE Call;
  EFI_STATUS      Status;

  ZeroMem(&Call, sizeof(Call));
  ZeroMem(&gLastAttempt, sizeof(gLastAttempt));
  Call.Resume      = Resume;
  Call.MessageCode = MessageCode;
  Call.HttpStatus  = HttpStatus;

  gLastAttempt.Step = HTTP_STEP_OPEN;
  Status            = HttpOpenChannel(&Call);
  if (!EFI_ERROR(Status)) {
    gLastAttempt.Step = HTTP_STEP_REQUEST;
    Status            = HttpSendRequest(&Call);
  }
  if (!EFI_ERROR(Status)) {
    gLastAttempt.Step = HTTP_STEP_FIRST_RESPONSE;
    Status            = HttpReceiveFirstResponse(&Call);
  }
  if (!EFI_ERROR(Status)) {
    gLastAttempt.Step = HTTP_STEP_BODY;
    Status            = HttpReceiveBody(&Call);
  }
  Status = HttpTransferEnd(&Call, Status);
  RecordAttemptEnd(&Call, Status);
  return Status;
}
