/** @file
  A body-only Response that failed in the middle of the transfer: the lines,
  the message code that tells the sequence how to retry, and the case of an
  HTTP instance that is no longer configured.
**/
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "output/ConsolePrint.h"
#include "output/LogAndShow.h"
#include "output/DebugLog.h"

/**
  Report a later Response that failed with Status and pick the message code
  from the shape of the response message (first match only).  The bytes
  stored so far stay in the download globals for a resumed attempt.

  EFI_NOT_STARTED with a body-only message means the instance lost its
  configuration: the child is left alone (ServiceBinding cleared, so the
  common end does not reset or destroy it) and the call ends at once.
**/
EFI_STATUS HttpBodyResponseFailed(IN OUT HTTP_CALL_STATE *Call, IN EFI_STATUS Status)
{
  EFI_HTTP_MESSAGE *Message = Call->ResponseToken.Message;

  *Call->MessageCode = NETWORK_DOWNLOAD_FAILED;
  DebugLog(u"FileDownloader(): ERROR: Http Response Failed. Status[%d] Downloaded[%d]\n", Status, gDownloadedBytes);
  ConsolePrint(u"FileDownloader(): ERROR: Http Response Failed. %s Downloaded[%d]\n", HttpStatusText(Call, Status),
               gDownloadedBytes);

  if (Message == NULL) {
    LogAndShow(u"FileDownloader(): ERROR: Condition 3 Detected : ResponseToken->Message is NULL\n");
  } else if (Message->Body == NULL || Message->BodyLength == 0) {
    // Nothing more to learn from an empty message.
  } else if (Message->Data.Response == NULL) {
    DebugLog(u"FileDownloader(): ERROR: Condition 4 Detected: EFI_HTTP_RESPONSE_DATA is NULL[%x] Previous "
             u"StatusCode[%x]\n",
             0, *Call->HttpStatus);
    ConsolePrint(u"FileDownloader(): ERROR: Condition 4 Detected: EFI_HTTP_RESPONSE_DATA is NULL[%x] Previous "
                 u"StatusCode[%x]\n",
                 0, *Call->HttpStatus);
    *Call->HttpStatus = HTTP_STATUS_UNSUPPORTED_STATUS;
    if (Status == EFI_NOT_STARTED) {
      *Call->MessageCode   = NETWORK_DRIVER_ERROR;
      Call->ServiceBinding = NULL;
      goto Exit;
    }
    *Call->MessageCode = NETWORK_TIMEOUT_ERROR;
  } else {
    *Call->HttpStatus = Message->Data.Response->StatusCode;
    DebugLog(u"FileDownloader(): ERROR: EFI_HTTP_STATUS_CODE Previous StatusCode[%d]\n", *Call->HttpStatus);
    ConsolePrint(u"FileDownloader(): ERROR: EFI_HTTP_STATUS_CODE Previous StatusCode[%d]\n", *Call->HttpStatus);
  }
  DebugLog(u"FileDownloader(): ERROR: Cancelling HttpRequest Status\n");

Exit:
  return Status;
}
