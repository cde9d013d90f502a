/** @file
  The first response of an attempt: the response head with its HTTP status,
  which decides whether the file is received, resumed or refused.
**/
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "output/ConsolePrint.h"
#include "output/LogAndShow.h"
#include "output/DebugLog.h"
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

/** Prepare the message of the first response (head and body) and create
    the event whose notify function marks a response complete. **/
static EFI_STATUS CreateResponseEvent(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Call->ResponseData.StatusCode          = HTTP_STATUS_UNSUPPORTED_STATUS;
  Call->ResponseMessage.Data.Response    = &Call->ResponseData;
  Call->ResponseMessage.HeaderCount      = 0;
  Call->ResponseMessage.Headers          = NULL;
  Call->ResponseMessage.BodyLength       = HTTP_RECEIVE_BUFFER_SIZE;
  Call->ResponseMessage.Body             = Call->ReceiveBuffer;
  Call->ResponseToken.Event              = NULL;

  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ResponseNotify, NULL, &Call->ResponseToken.Event);
  if (EFI_ERROR(Status)) {
    Call->ResponseToken.Event = NULL;
    DebugLog(u"FileDownloader(): ERROR: CreateEvent Failed [%d]\n", Status);
    ConsolePrint(u"FileDownloader(): ERROR: CreateEvent Failed [%s]\n", HttpStatusText(Call, Status));
    *Call->MessageCode = NETWORK_GENERIC_ERROR;
  }
  return Status;
}

/** Hand the response's HTTP status to the caller and to the attempt's facts. **/
static VOID RecordHttpStatus(IN OUT HTTP_CALL_STATE *Call, IN EFI_HTTP_STATUS_CODE Code)
{
  *Call->HttpStatus       = Code;
  gLastAttempt.HttpStatus = Code;
}

/** Ask for the response head and the first body bytes. **/
static EFI_STATUS CallFirstResponse(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  DebugLog(u"Preset ResponseMessage.BodyLength= %d\n", HTTP_RECEIVE_BUFFER_SIZE);
  Call->ResponseToken.Status  = EFI_SUCCESS;
  Call->ResponseToken.Message = &Call->ResponseMessage;
  gResponseDone               = FALSE;

  ConsolePrint(u"FileDownloader(): Call HttpProtocol->Response\n");
  Status              = Call->HttpProtocol->Response(Call->HttpProtocol, &Call->ResponseToken);
  Call->ResponseCount = 1;
  if (EFI_ERROR(Status)) {
    DebugLog(u"FileDownloader(): ERROR: Response() call failed. Status = %d Response Token Status = %d\n", Status,
             Call->ResponseData.StatusCode);
    ConsolePrint(u"FileDownloader(): ERROR: Response() call failed. Status %s Response Token Status %d\n",
                 HttpStatusText(Call, Status), Call->ResponseData.StatusCode);
    if (gResponseDone) {
      LogAndShow(u"FileDownloader(): ERROR: Response() call failed. But Signaled.\n");
    }
    *Call->MessageCode = NETWORK_DOWNLOAD_FAILED;
    RecordHttpStatus(Call, Call->ResponseData.StatusCode);
    goto Exit;
  }
  ConsolePrint(u"FileDownloader(): SUCCESS: Call HttpProtocol->Response\n");
  Status = EFI_SUCCESS;

Exit:
  return Status;
}

/** Wait for the first response unless it completed inside Response. **/
static EFI_STATUS AwaitFirstResponse(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status = EFI_SUCCESS;

  if (gResponseDone) {
    goto Exit;
  }
  Status = gRT->GetTime(&Call->LastTime, NULL);
  if (EFI_ERROR(Status)) {
    DebugLog(u"FileDownloader(): ERROR: GetTime Failed #2\n");
    ConsolePrint(u"FileDownloader(): ERROR: GetTime Failed #2 %s\n", HttpStatusText(Call, Status));
    *Call->MessageCode = NETWORK_GENERIC_ERROR;
    goto Exit;
  }
  if (gResponseDone || WaitForHttpToken(Call, &gResponseDone)) {
    Status = EFI_SUCCESS;
  } else {
    Status = HttpCancelTimedOutToken(Call, &Call->ResponseToken,
                                     u"FileDownloader(): ERROR: Response() timeout and canceled. Cancel Status = %d\n",
                                     u"FileDownloader(): ERROR: Response() timeout and canceled. Cancel Status = %s\n");
  }

Exit:
  return Status;
}

BOOLEAN HttpIsAcceptedStatus(IN EFI_HTTP_STATUS_CODE Code)
{
  return Code == HTTP_STATUS_100_CONTINUE || Code == HTTP_STATUS_200_OK || Code == HTTP_STATUS_202_ACCEPTED ||
         Code == HTTP_STATUS_206_PARTIAL_CONTENT;
}

/** Record and show the HTTP status; a refused range (whose stored bytes
    are dropped) or any status outside the accepted four ends the call with
    EFI_ABORTED. **/
static EFI_STATUS CheckResponseStatus(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_HTTP_STATUS_CODE Code   = Call->ResponseData.StatusCode;
  EFI_STATUS           Status = EFI_SUCCESS;

  RecordHttpStatus(Call, Code);
  HttpStatusCodeText(Call, Code);
  DebugLog(u"FileDownloader(): EFI_HTTP_STATUS_CODE[%d] [%ls]\n", Code, Call->StatusText);
  ConsolePrint(u"FileDownloader(): EFI_HTTP_STATUS_CODE[%d] [%ls]\n", Code, Call->StatusText);

  if (Code == HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED) {
    LogAndShow(u"FileDownloader(): ERROR: Response() with HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED\n");
    HttpDropStoredBytes();   // so that no later retry resumes at the refused offset
    *Call->MessageCode = NETWORK_HTTP_RANGE_ERROR;
    Status             = EFI_ABORTED;
  } else if (!HttpIsAcceptedStatus(Code)) {
    LogAndShow(u"FileDownloader(): ERROR: Response() Remote host returned error.\n");
    *Call->MessageCode = NETWORK_DOWNLOAD_FAILED;
    Status             = EFI_ABORTED;
  }
  return Status;
}

/**
  A status other than 206 means the server ignored the range and sends the
  whole file: drop what earlier attempts stored and start from byte 0.
  The length is cleared too, so a response without one is recognised.
**/
static VOID ApplyResumeDecision(IN OUT HTTP_CALL_STATE *Call)
{
  if (Call->ResponseData.StatusCode != HTTP_STATUS_206_PARTIAL_CONTENT) {
    DebugLog(u"FileDownloader(): Forced resume OFF\n");
    Call->Resume = FALSE;
  }
  if (!Call->Resume) {
    gContentCursor   = NULL;
    gDownloadedBytes = 0;
    gContentLength   = 0;
  }
}

/**
  Receive the first response and decide from its status and headers how
  the body is stored.

  The firmware reports a refused status (404, 416, ...) as a failing first
  Response (EFI_HTTP_ERROR) with the status code filled in; the status check
  then decides, so that a 416 still leads to the retry from byte 0.
**/
EFI_STATUS HttpReceiveFirstResponse(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;
  EFI_STATUS Refusal;

  Status = CreateResponseEvent(Call);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Status = CallFirstResponse(Call);
  if (EFI_ERROR(Status) && HttpIsAcceptedStatus(Call->ResponseData.StatusCode)) {
    HttpNoteEmptyFile(Call);
  }
  if (Status == EFI_HTTP_ERROR && Call->ResponseData.StatusCode != HTTP_STATUS_UNSUPPORTED_STATUS) {
    Refusal = CheckResponseStatus(Call);
    if (EFI_ERROR(Refusal)) {
      Status = Refusal;
    }
    goto ReleaseHeaders;
  }
  if (!EFI_ERROR(Status)) {
    Status = AwaitFirstResponse(Call);
  }
  if (!EFI_ERROR(Status)) {
    Status = CheckResponseStatus(Call);
  }
  if (!EFI_ERROR(Status)) {
    ApplyResumeDecision(Call);
    gLastAttempt.Step = HTTP_STEP_HEADERS;
    Status            = HttpReadResponseHeaders(Call);
  }

ReleaseHeaders:
  HttpReleaseResponseHeaders(Call);
Exit:
  return Status;
}
