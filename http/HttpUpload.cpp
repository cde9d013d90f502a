/** @file
  HttpPutBody: one PUT through a child of its own, with the completion waits
  of the download (HttpWait.cpp) and the same driver time-out.  The response
  is read as its head only (no body buffer): the status decides, and a
  short or empty body after it is never waited for.
**/
#include "http/HttpUpload.h"
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "context/RunContext.h"
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

/// Request headers of the upload.
#define UPLOAD_HEADER_COUNT 5

/// Room of the decimal "Content-Length" value.
#define UPLOAD_LENGTH_TEXT_SIZE 24

static CHAR8 mHostHeader[]          = "Host";
static CHAR8 mContentTypeHeader[]   = "Content-Type";
static CHAR8 mContentLengthHeader[] = "Content-Length";
static CHAR8 mUserAgentHeader[]     = "User-Agent";
static CHAR8 mConnectionHeader[]    = "Connection";
static CHAR8 mPlainText[]           = "text/plain";
static CHAR8 mUserAgent[]           = "UefiHttpBoot/1.0";
static CHAR8 mClose[]               = "close";

/// The state of one PUT: the download's call state for the channel and the
/// waits, and the upload's own headers.
typedef struct {
  HTTP_CALL_STATE      Call;
  NETWORK_MESSAGE_CODE MessageCode;   ///< written by a cancelled wait; not used further
  EFI_HTTP_STATUS_CODE HttpStatus;
  EFI_HTTP_HEADER      Headers[UPLOAD_HEADER_COUNT];
  CHAR8                LengthText[UPLOAD_LENGTH_TEXT_SIZE];
} HTTP_PUT_STATE;

BOOLEAN HttpIsStoredStatus(IN EFI_HTTP_STATUS_CODE Code)
{
  return Code == HTTP_STATUS_200_OK || Code == HTTP_STATUS_201_CREATED || Code == HTTP_STATUS_204_NO_CONTENT;
}

/** Fill the PUT request: URL, the five headers and the body. **/
static VOID FillPutRequest(IN OUT HTTP_PUT_STATE *Put, IN CONST CHAR16 *Url, IN CONST CHAR8 *HostHeader,
                           IN CONST UINT8 *Body, IN UINTN Length)
{
  HTTP_CALL_STATE *Call = &Put->Call;

  AsciiSPrint(Put->LengthText, sizeof(Put->LengthText), "%lu", (UINT64)Length);
  Put->Headers[0] = {mHostHeader, (CHAR8 *)HostHeader};
  Put->Headers[1] = {mContentTypeHeader, mPlainText};
  Put->Headers[2] = {mContentLengthHeader, Put->LengthText};
  Put->Headers[3] = {mUserAgentHeader, mUserAgent};
  Put->Headers[4] = {mConnectionHeader, mClose};

  Call->RequestData.Method          = HttpMethodPut;
  Call->RequestData.Url             = (CHAR16 *)Url;
  Call->RequestMessage.Data.Request = &Call->RequestData;
  Call->RequestMessage.HeaderCount  = UPLOAD_HEADER_COUNT;
  Call->RequestMessage.Headers      = Put->Headers;
  Call->RequestMessage.BodyLength   = Length;
  Call->RequestMessage.Body         = (VOID *)Body;
  Call->RequestToken.Status         = EFI_SUCCESS;
  Call->RequestToken.Message        = &Call->RequestMessage;
}

/** Send the request with its body and wait for it. **/
static EFI_STATUS SendPutRequest(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  gRequestDone = FALSE;
  Status       = Call->HttpProtocol->Request(Call->HttpProtocol, &Call->RequestToken);
  if (!EFI_ERROR(Status)) {
    Status = HttpAwaitToken(Call, &Call->RequestToken, &gRequestDone,
                            u"LogUpload(): ERROR: Request() timeout and canceled. Cancel Status = %d\n",
                            u"LogUpload(): ERROR: Request() timeout and canceled. Cancel Status = %s\n");
  }
  return Status;
}

/** Receive the response head; its status goes to Put->HttpStatus.  The
    firmware hands a refused status over as a failing Response with the
    status filled in, as for the download. **/
static EFI_STATUS ReceivePutResponse(IN OUT HTTP_PUT_STATE *Put)
{
  HTTP_CALL_STATE *Call = &Put->Call;
  EFI_STATUS       Status;

  Call->ResponseData.StatusCode       = HTTP_STATUS_UNSUPPORTED_STATUS;
  Call->ResponseMessage.Data.Response = &Call->ResponseData;
  Call->ResponseMessage.BodyLength    = 0;
  Call->ResponseMessage.Body          = NULL;
  Call->ResponseToken.Status          = EFI_SUCCESS;
  Call->ResponseToken.Message         = &Call->ResponseMessage;
  gResponseDone                       = FALSE;

  Status = Call->HttpProtocol->Response(Call->HttpProtocol, &Call->ResponseToken);
  if (!EFI_ERROR(Status)) {
    Status = HttpAwaitToken(Call, &Call->ResponseToken, &gResponseDone,
                            u"LogUpload(): ERROR: Response() timeout and canceled. Cancel Status = %d\n",
                            u"LogUpload(): ERROR: Response() timeout and canceled. Cancel Status = %s\n");
  }
  Put->HttpStatus = Call->ResponseData.StatusCode;
  if (Status == EFI_HTTP_ERROR && Put->HttpStatus != HTTP_STATUS_UNSUPPORTED_STATUS) {
    Status = EFI_SUCCESS;
  }
  HttpReleaseResponseHeaders(Call);
  return Status;
}

/** PUT Body to Url; see HttpUpload.h. **/
EFI_STATUS HttpPutBody(IN EFI_HANDLE NicHandle, IN CONST CHAR16 *Url, IN CONST CHAR8 *HostHeader,
                       IN CONST UINT8 *Body, IN UINTN Length, OUT HTTP_PUT_RESULT *Result)
{
  HTTP_PUT_STATE Put;
  EFI_STATUS     Status;

  ZeroMem(&Put, sizeof(Put));
  Put.Call.NicHandle   = NicHandle;
  Put.Call.MessageCode = &Put.MessageCode;
  Put.Call.HttpStatus  = &Put.HttpStatus;
  Put.HttpStatus       = HTTP_STATUS_UNSUPPORTED_STATUS;
  Result->FailedStep   = HTTP_PUT_OPEN;

  Status = HttpOpenOwnChannel(&Put.Call);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  FillPutRequest(&Put, Url, HostHeader, Body, Length);
  Result->FailedStep = HTTP_PUT_REQUEST;
  Status             = SendPutRequest(&Put.Call);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Result->FailedStep = HTTP_PUT_RESPONSE;
  Status             = ReceivePutResponse(&Put);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Result->FailedStep = HTTP_PUT_NO_FAILURE;
  Status             = HttpIsStoredStatus(Put.HttpStatus) ? EFI_SUCCESS : EFI_HTTP_ERROR;

Exit:
  HttpCloseOwnChannel(&Put.Call);
  Result->Status     = Status;
  Result->HttpStatus = Put.HttpStatus;
  return Status;
}
