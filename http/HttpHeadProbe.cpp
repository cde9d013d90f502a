/** @file
  HttpProbeHead: a channel of its own on the interface the download uses, one
  HEAD request, the first response head, and the channel taken down again.
  It writes no line: the caller tells what the answer means.
**/
#include "http/HttpHeadProbe.h"
#include "http/FileDownloader.h"
#include "http/HttpCallState.h"
#include "context/RunContext.h"
#include "netif/IfConfig.h"
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

static CHAR8 mHostHeader[]      = "Host";
static CHAR8 mUserAgentHeader[] = "User-Agent";
static CHAR8 mConnectionHeader[] = "Connection";
static CHAR8 mUserAgent[]       = "UefiHttpBoot/1.0";
static CHAR8 mClose[]           = "close";

/// Headers of the probe's request.
#define PROBE_HEADER_COUNT 3

/** The handle of the interface the transfer uses, or NULL. **/
static EFI_HANDLE ConfiguredNicHandle(VOID)
{
  CONST IFCONFIG_NIC_DATA *NicData = IfConfigConfiguredNicData();

  return (NicData != NULL) ? NicData->NicHandle : NULL;
}

/** Send the HEAD request: connection and TLS handshake happen here. **/
static EFI_STATUS SendProbeRequest(IN OUT HTTP_CALL_STATE *Call, IN CONST CHAR8 *HostHeader)
{
  EFI_STATUS Status;

  Call->RequestData.Method           = HttpMethodHead;
  Call->RequestData.Url              = Call->DownloadUrl;
  Call->RequestHeaders[0].FieldName  = mHostHeader;
  Call->RequestHeaders[0].FieldValue = (CHAR8 *)HostHeader;
  Call->RequestHeaders[1].FieldName  = mUserAgentHeader;
  Call->RequestHeaders[1].FieldValue = mUserAgent;
  Call->RequestHeaders[2].FieldName  = mConnectionHeader;
  Call->RequestHeaders[2].FieldValue = mClose;
  Call->RequestMessage.Data.Request  = &Call->RequestData;
  Call->RequestMessage.HeaderCount   = PROBE_HEADER_COUNT;
  Call->RequestMessage.Headers       = Call->RequestHeaders;
  Call->RequestToken.Status          = EFI_SUCCESS;
  Call->RequestToken.Message         = &Call->RequestMessage;
  gRequestDone                       = FALSE;

  Status = Call->HttpProtocol->Request(Call->HttpProtocol, &Call->RequestToken);
  if (!EFI_ERROR(Status)) {
    Status = HttpAwaitToken(Call, &Call->RequestToken, &gRequestDone, NULL, NULL);
  }
  return Status;
}

/** Ask for the response head only (no body buffer).  A refused HTTP
    status comes as EFI_HTTP_ERROR with the status filled in: a head too. **/
static EFI_STATUS ReceiveProbeHead(IN OUT HTTP_CALL_STATE *Call, OUT HTTP_PROBE_RESULT *Result)
{
  EFI_STATUS Status;

  Call->ResponseData.StatusCode       = HTTP_STATUS_UNSUPPORTED_STATUS;
  Call->ResponseMessage.Data.Response = &Call->ResponseData;
  Call->ResponseToken.Status          = EFI_SUCCESS;
  Call->ResponseToken.Message         = &Call->ResponseMessage;
  gResponseDone                       = FALSE;

  Status = Call->HttpProtocol->Response(Call->HttpProtocol, &Call->ResponseToken);
  if (Status == EFI_HTTP_ERROR && Call->ResponseData.StatusCode != HTTP_STATUS_UNSUPPORTED_STATUS) {
    Status = EFI_SUCCESS;
  } else if (!EFI_ERROR(Status)) {
    Status = HttpAwaitToken(Call, &Call->ResponseToken, &gResponseDone, NULL, NULL);
    if (Status == EFI_HTTP_ERROR && Call->ResponseData.StatusCode != HTTP_STATUS_UNSUPPORTED_STATUS) {
      Status = EFI_SUCCESS;
    }
  }
  Result->HttpStatus = Call->ResponseData.StatusCode;
  HttpReleaseResponseHeaders(Call);
  return Status;
}

/** The clock at the probe's end and the seconds since its request. **/
static VOID RecordProbeEnd(IN CONST HTTP_CALL_STATE *Call, OUT HTTP_PROBE_RESULT *Result)
{
  UINTN Hours   = 0;
  UINTN Minutes = 0;
  UINTN Seconds = 0;

  if (gRT->GetTime(&Result->EndTime, NULL) != EFI_SUCCESS) {
    ZeroMem(&Result->EndTime, sizeof(Result->EndTime));
  } else if (Call->StartTimeKnown) {
    HttpComputeDuration(&Call->StartTime, &Result->EndTime, &Hours, &Minutes, &Seconds);
  }
  Result->Seconds = Hours * 3600 + Minutes * 60 + Seconds;
}

/** Ask HostAndPort for the test file's head; see HttpHeadProbe.h. **/
EFI_STATUS HttpProbeHead(IN CONST CHAR16 *HostAndPort, IN CONST CHAR8 *HostHeader, OUT HTTP_PROBE_RESULT *Result)
{
  HTTP_CALL_STATE      Call;
  NETWORK_MESSAGE_CODE UrlFailure = NETWORK_GENERIC_ERROR;
  EFI_STATUS           Status;

  ZeroMem(&Call, sizeof(Call));
  ZeroMem(Result, sizeof(*Result));
  Call.MessageCode   = &UrlFailure;
  Result->Step       = HTTP_PROBE_OPEN;
  Result->HttpStatus = HTTP_STATUS_UNSUPPORTED_STATUS;

  Call.NicHandle = ConfiguredNicHandle();
  Status         = (Call.NicHandle == NULL) ? EFI_NOT_FOUND : HttpOpenOwnChannel(&Call);
  if (!EFI_ERROR(Status)) {
    Status = HttpBuildDownloadUrl(&Call, HostAndPort);
  }
  if (!EFI_ERROR(Status)) {
    Result->Step        = HTTP_PROBE_REQUEST;
    Call.StartTimeKnown = (gRT->GetTime(&Call.StartTime, NULL) == EFI_SUCCESS);
    Status              = SendProbeRequest(&Call, HostHeader);
  }
  if (!EFI_ERROR(Status)) {
    Result->Step = HTTP_PROBE_RESPONSE;
    Status       = ReceiveProbeHead(&Call, Result);
  }
  if (!EFI_ERROR(Status)) {
    Result->Step = HTTP_PROBE_HEAD;
  }
  RecordProbeEnd(&Call, Result);
  HttpCloseOwnChannel(&Call);
  Result->Status = Status;
  return Status;
}
