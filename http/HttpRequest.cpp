/** @file
  The GET request of one attempt: its URL, its four headers (the "Range"
  header carries the resume point), the start lines, the Request call and
  the wait for its completion.
**/
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "context/RunContext.h"
#include "output/ConsolePrint.h"
#include "output/DebugLog.h"
#include "output/LineFormat.h"
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

/// Where the test files sit on the download server, and the file we fetch.
static CONST CHAR16 mUrlScheme[]   = u"https://";
static CONST CHAR16 mUrlBasePath[] = u"/dlzone/netprov/efi_staging/";
static CONST CHAR16 mFileName[]    = u"testfile1g.dat";
static_assert(HTTP_HOST_MAX_LENGTH ==
                  HTTP_URL_SIZE - 1 - (ARRAY_SIZE(mUrlScheme) - 1) - (ARRAY_SIZE(mUrlBasePath) - 1) -
                      (ARRAY_SIZE(mFileName) - 1),
              "HTTP_HOST_MAX_LENGTH is what the URL leaves for HOST");

/// The request headers.  The record type wants writable strings; the
/// driver only reads them.
static CHAR8 mHostHeader[]       = "Host";
static CHAR8 mRangeHeader[]      = "Range";
static CHAR8 mUserAgentHeader[]  = "User-Agent";
static CHAR8 mConnectionHeader[] = "Connection";
static CHAR8 mWholeFileRange[]   = "bytes=0-";
static CHAR8 mUserAgent[]        = "UefiHttpBoot/1.0";
static CHAR8 mKeepAlive[]        = "keep-alive";

/** Copy the base URL ("https://", HostName, the base path) into Url. **/
static EFI_STATUS CopyBaseUrl(OUT CHAR16 *Url, IN CONST CHAR16 *HostName)
{
  EFI_STATUS Status;

  Status = StrnCpyS(Url, HTTP_URL_SIZE, mUrlScheme, HTTP_URL_SIZE);
  if (!EFI_ERROR(Status)) {
    Status = StrCatS(Url, HTTP_URL_SIZE, HostName);
  }
  if (!EFI_ERROR(Status)) {
    Status = StrCatS(Url, HTTP_URL_SIZE, mUrlBasePath);
  }
  return Status;
}

/**
  Build the URL of the test file; a base URL or a file name that does not
  fit in the 100 characters fails with its own lines.
**/
EFI_STATUS HttpBuildDownloadUrl(IN OUT HTTP_CALL_STATE *Call, IN CONST CHAR16 *HostName)
{
  EFI_STATUS Status;

  Status = CopyBaseUrl(Call->DownloadUrl, HostName);
  if (EFI_ERROR(Status)) {
    DebugLog(u"FileDownloader(): ERROR: FQDN BootURL creation failed for DownloadUrl, Status = %d\n", Status);
    ConsolePrint(u"FileDownloader(): ERROR: FQDN BootURL creation failed for DownloadUrl, %d %s\n", Status,
                 HttpStatusText(Call, Status));
    *Call->MessageCode = NETWORK_GENERIC_ERROR;
    goto Exit;
  }
  Status = StrCatS(Call->DownloadUrl, HTTP_URL_SIZE, mFileName);
  if (EFI_ERROR(Status)) {
    DebugLog(u"FileDownloader(): ERROR: FQDN BootURL creation failed for Filename, Status = %d\n", Status);
    ConsolePrint(u"FileDownloader(): ERROR: FQDN BootURL creation failed for Filename, Status = %d %s\n", Status,
                 HttpStatusText(Call, Status));
    *Call->MessageCode = NETWORK_GENERIC_ERROR;
  }

Exit:
  return Status;
}

/** Fill the request record, the four headers and the message. **/
static VOID FillRequestMessage(IN OUT HTTP_CALL_STATE *Call)
{
  CHAR8 *RangeValue = mWholeFileRange;

  Call->RequestedOffset = 0;
  if (Call->Resume) {
    Call->RequestedOffset = gDownloadedBytes;
    ZeroMem(Call->RangeText, sizeof(Call->RangeText));
    HttpFormatRange(Call->RangeText, sizeof(Call->RangeText), Call->RequestedOffset);
    RangeValue = Call->RangeText;
  }
  Call->RequestData.Method = HttpMethodGet;
  Call->RequestData.Url    = Call->DownloadUrl;

  Call->RequestHeaders[0].FieldName  = mHostHeader;
  Call->RequestHeaders[0].FieldValue = (CHAR8 *)gDownloadHostNameAscii;
  Call->RequestHeaders[1].FieldName  = mRangeHeader;
  Call->RequestHeaders[1].FieldValue = RangeValue;
  Call->RequestHeaders[2].FieldName  = mUserAgentHeader;
  Call->RequestHeaders[2].FieldValue = mUserAgent;
  Call->RequestHeaders[3].FieldName  = mConnectionHeader;
  Call->RequestHeaders[3].FieldValue = mKeepAlive;

  Call->RequestMessage.Data.Request = &Call->RequestData;
  Call->RequestMessage.HeaderCount  = HTTP_REQUEST_HEADER_COUNT;
  Call->RequestMessage.Headers      = Call->RequestHeaders;
  Call->RequestMessage.BodyLength   = 0;
  Call->RequestMessage.Body         = NULL;
}

/** Create the event whose notify function marks the request complete. **/
static EFI_STATUS CreateRequestEvent(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RequestNotify, NULL, &Call->RequestToken.Event);
  if (EFI_ERROR(Status)) {
    Call->RequestToken.Event = NULL;
    HttpStatusText(Call, Status);
    DebugLog(u"FileDownloader(): ERROR: Event Creation Failed %s\n", Call->StatusText);
    ConsolePrint(u"FileDownloader(): ERROR: Event Creation Failed %s\n", Call->StatusText);
    *Call->MessageCode = NETWORK_GENERIC_ERROR;
    goto Exit;
  }
  ConsolePrint(u"FileDownloader(): SUCCESS: Call gBS->CreateEvent\n");
  Call->RequestToken.Status  = EFI_SUCCESS;
  Call->RequestToken.Message = &Call->RequestMessage;
  gRequestDone               = FALSE;
  Status                     = EFI_SUCCESS;

Exit:
  return Status;
}

/** Read the start time and show the start lines, the host and the request
    headers.  A clock that cannot be read only removes two screen lines. **/
static VOID ShowDownloadStart(IN OUT HTTP_CALL_STATE *Call)
{
  UINTN Index;

  ConsolePrint(u"FileDownloader(): Calling gRT->GetTime\n");
  if (gRT->GetTime(&Call->StartTime, NULL) == EFI_SUCCESS) {
    Call->StartTimeKnown = TRUE;
    ZeroMem(Call->LineBuffer, sizeof(Call->LineBuffer));
    FormatLine(Call->LineBuffer, HTTP_LINE_SIZE, u"Download Started at %d:%d:%d. Press F6 to cancel.",
               Call->StartTime.Hour, Call->StartTime.Minute, Call->StartTime.Second);
    ConsolePrint(u"%s\n", Call->LineBuffer);
    ConsolePrint(u"FileDownloader(): SUCCESS: Call gRT->GetTime\n");
  } else {
    ZeroMem(&Call->StartTime, sizeof(Call->StartTime));
  }

  ZeroMem(Call->LineBuffer, sizeof(Call->LineBuffer));
  FormatLine(Call->LineBuffer, HTTP_LINE_SIZE, u"%ls\n", gDownloadHostName);
  ConsolePrint(u"%s\n", Call->LineBuffer);

  DebugLog(u"Download Started %d:%d:%d from %s\n", Call->StartTime.Hour, Call->StartTime.Minute,
           Call->StartTime.Second, Call->DownloadUrl);
  for (Index = 0; Index < HTTP_REQUEST_HEADER_COUNT; Index++) {
    HttpAsciiToLogText(Call->HeaderName, HTTP_HEADER_TEXT_SIZE, Call->RequestHeaders[Index].FieldName);
    HttpAsciiToLogText(Call->HeaderValue, HTTP_HEADER_TEXT_SIZE, Call->RequestHeaders[Index].FieldValue);
    DebugLog(u"FileDownloader(): Request header: %s: %s\n", Call->HeaderName, Call->HeaderValue);
  }
}

/** The message code of a Request call that returned Status. **/
static NETWORK_MESSAGE_CODE RequestFailureCode(IN EFI_STATUS Status)
{
  NETWORK_MESSAGE_CODE Code = NETWORK_DOWNLOAD_FAILED;

  if (Status == EFI_NOT_FOUND || Status == EFI_NO_MAPPING) {
    Code = NETWORK_DOWNLOAD_ERROR;
  } else if (Status == EFI_TIMEOUT) {
    Code = NETWORK_HTTP_TIMEOUT;
  }
  return Code;
}

/**
  Hand the request to the driver and count it, whatever its result.  How
  long a failed Request took goes to the attempt's facts: the name, the
  connection and TLS all happen inside it, and the cause depends on how
  soon the failure came.  The start time was read just before.
**/
static EFI_STATUS CallRequest(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_TIME   After;
  EFI_STATUS Status;

  ConsolePrint(u"FileDownloader(): Call HttpProtocol->Request\n");
  Status = Call->HttpProtocol->Request(Call->HttpProtocol, &Call->RequestToken);
  gRequestCount++;
  if (EFI_ERROR(Status)) {
    if (Call->StartTimeKnown && gRT->GetTime(&After, NULL) == EFI_SUCCESS) {
      gLastAttempt.RequestTimed   = TRUE;
      gLastAttempt.RequestSeconds = (UINT32)HttpElapsedSeconds(&Call->StartTime, &After);
    }
    DebugLog(u"FileDownloader(): ERROR: Making Http request Failed. Status = %d Request Token Status = %d\n", Status,
             Call->RequestToken.Status);
    if (gLastAttempt.RequestTimed) {
      DebugLog(u"FileDownloader(): INFO: Request failed after %d s\n", gLastAttempt.RequestSeconds);
    }
    ConsolePrint(u"FileDownloader(): ERROR: Making Http request Failed. Status = %s Request Token Status = %d\n",
                 HttpStatusText(Call, Status), Call->RequestToken.Status);
    *Call->MessageCode = RequestFailureCode(Status);
  } else {
    ConsolePrint(u"FileDownloader(): SUCCESS: Call HttpProtocol->Request\n");
    Status = EFI_SUCCESS;
  }
  return Status;
}

/** Wait for the request token unless it completed inside Request; a
    request that never completes is cancelled. **/
static EFI_STATUS AwaitRequest(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Status = gRT->GetTime(&Call->LastTime, NULL);
  if (EFI_ERROR(Status)) {
    DebugLog(u"FileDownloader(): ERROR: GetTime Failed #1 %d\n", Status);
    ConsolePrint(u"FileDownloader(): ERROR: GetTime Failed #1 %s\n", HttpStatusText(Call, Status));
    *Call->MessageCode = NETWORK_GENERIC_ERROR;
    goto Exit;
  }
  // The first reading after the request stands in for a start time the
  // clock would not give, so that progress times and duration stay sane.
  if (!Call->StartTimeKnown) {
    Call->StartTime      = Call->LastTime;
    Call->StartTimeKnown = TRUE;
  }
  if (gRequestDone || WaitForHttpToken(Call, &gRequestDone)) {
    Status = EFI_SUCCESS;
  } else {
    Status = HttpCancelTimedOutToken(Call, &Call->RequestToken,
                                     u"FileDownloader(): ERROR: Request() timeout and canceled. Cancel Status = %d\n",
                                     u"FileDownloader(): ERROR: Request() timeout and canceled. Cancel Status = %s\n");
  }

Exit:
  return Status;
}

/**
  Build and send the GET request and wait until it has completed.
**/
EFI_STATUS HttpSendRequest(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Status = HttpBuildDownloadUrl(Call, gDownloadHostName);
  if (!EFI_ERROR(Status)) {
    FillRequestMessage(Call);
    Status = CreateRequestEvent(Call);
  }
  if (!EFI_ERROR(Status)) {
    ShowDownloadStart(Call);
    Status = CallRequest(Call);
  }
  if (!EFI_ERROR(Status)) {
    Status = AwaitRequest(Call);
  }
  return Status;
}
