/** @file
  UploadRunLog: the run's log to the lab server at the run's end.

  The copy is taken before the upload writes a line of its own, so it holds
  exactly what the stick got up to here.  The interface is the one the run
  downloaded over (the last entry marked Configured); its link is checked
  first, so a pulled cable is named as such rather than as a time-out.  A
  failed PUT is tried again a few times, with the pause of the download's
  automatic retries, unless the server answered: a refusal stays one.
**/
#include "sequence/LogUpload.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "context/RunContext.h"
#include "http/HttpUpload.h"
#include "output/DebugLog.h"
#include "output/LogAndShow.h"
#include "output/MemoryLog.h"
#include "output/StatusText.h"

namespace {

/// PUTs tried before the upload gives up.
constexpr UINTN kUploadAttempts = 3;

/// Pause before another PUT, as before an automatic download retry.
constexpr UINTN kRetryPauseUs = 2000000;

/// Characters of the "Host" value, 8-bit, terminator included.
constexpr UINTN kHostSize = 104;

/// Characters of a cause text.
constexpr UINTN kCauseSize = 120;

/// The state of one upload.
typedef struct {
  UINT8                   *Body;
  UINTN                    Length;
  UINT64                   LinesLeftOut;
  CONST IFCONFIG_NIC_DATA *NicData;
  CHAR16                   Name[LOG_UPLOAD_NAME_SIZE];
  CHAR16                   Url[LOG_UPLOAD_URL_SIZE];
  CHAR8                    Host[kHostSize];
  CHAR16                   Cause[kCauseSize];
  HTTP_PUT_RESULT          Result;
} LOG_UPLOAD;

/** The file's URL and the "Host" value (the URL's authority, 8-bit). **/
EFI_STATUS BuildTarget(IN OUT LOG_UPLOAD *Upload)
{
  CONST CHAR16 *Authority = gLogUploadUrl + StrLen(u"https://");
  UINTN         Index;
  EFI_STATUS    Status;

  Status = StrnCpyS(Upload->Url, LOG_UPLOAD_URL_SIZE, gLogUploadUrl, LOG_UPLOAD_URL_SIZE - 1);
  if (!EFI_ERROR(Status)) {
    Status = StrCatS(Upload->Url, LOG_UPLOAD_URL_SIZE, u"/");
  }
  if (!EFI_ERROR(Status)) {
    Status = StrCatS(Upload->Url, LOG_UPLOAD_URL_SIZE, Upload->Name);
  }
  for (Index = 0; Index + 1 < kHostSize && Authority[Index] != 0 && Authority[Index] != u'/'; Index++) {
    Upload->Host[Index] = (CHAR8)Authority[Index];
  }
  Upload->Host[Index] = 0;
  return Status;
}

/** Set the cause of a failed upload. **/
VOID SetCause(IN OUT LOG_UPLOAD *Upload, IN CONST CHAR16 *Format, ...)
{
  VA_LIST Marker;

  VA_START(Marker, Format);
  UnicodeVSPrint(Upload->Cause, sizeof(Upload->Cause), Format, Marker);
  VA_END(Marker);
}

/** What a refusal means to whoever runs the lab server. **/
CONST CHAR16 *RefusalMeaning(IN EFI_HTTP_STATUS_CODE Code)
{
  switch (Code) {
    case HTTP_STATUS_403_FORBIDDEN:                return u": the folder takes no upload of this name";
    case HTTP_STATUS_405_METHOD_NOT_ALLOWED:       return u": the server takes no PUT there";
    case HTTP_STATUS_409_CONFLICT:                 return u": a log of this name is there already";
    case HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE: return u": the log is over the server's size limit";
    default:                                       return u"";
  }
}

/** The cause of a PUT that failed as Result says. **/
VOID SetPutCause(IN OUT LOG_UPLOAD *Upload)
{
  static CONST CHAR16 *CONST kStepNames[] = {u"", u"channel set-up", u"request", u"response"};
  HTTP_PUT_RESULT           *Result       = &Upload->Result;

  if (Result->Status == EFI_HTTP_ERROR) {
    SetCause(Upload, u"the server answered %s%s", HttpStatusToText(Result->HttpStatus),
             RefusalMeaning(Result->HttpStatus));
  } else {
    // The number too: the connection statuses (104, 105, ...) have no name of their own.
    SetCause(Upload, u"%s [%d] at the %s", StatusToName(Result->Status), (INT32)Result->Status,
             kStepNames[Result->FailedStep]);
  }
}

/** TRUE for the 5xx answers of a server that may do better a moment later. **/
BOOLEAN IsServerTrouble(IN EFI_HTTP_STATUS_CODE Code)
{
  return Code >= HTTP_STATUS_500_INTERNAL_SERVER_ERROR && Code <= HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED;
}

/** PUT the log, trying again after a failure without an answer. **/
BOOLEAN PutWithRetries(IN OUT LOG_UPLOAD *Upload)
{
  EFI_HANDLE NicHandle = Upload->NicData->NicHandle;

  BOOLEAN    Stored    = FALSE;

  for (UINTN Attempt = 1; Attempt <= kUploadAttempts && !Stored; Attempt++) {
    DebugLog(u"LogUpload(): PUT %s (%lu bytes), attempt %d of %d\n", Upload->Url, (UINT64)Upload->Length,
             (UINT32)Attempt, (UINT32)kUploadAttempts);
    HttpPutBody(NicHandle, Upload->Url, Upload->Host, Upload->Body, Upload->Length, &Upload->Result);
    if (Upload->Result.Status == EFI_SUCCESS) {
      Stored = TRUE;
      break;
    }
    SetPutCause(Upload);
    DebugLog(u"LogUpload(): ERROR: attempt %d: %s\n", (UINT32)Attempt, Upload->Cause);
    if (Upload->Result.Status == EFI_HTTP_ERROR && !IsServerTrouble(Upload->Result.HttpStatus)) {
      break;   // the server has decided; asking again changes nothing
    }
    if (Attempt < kUploadAttempts) {
      gBS->Stall(kRetryPauseUs);
    }
  }
  return Stored;
}

/** The checks before the PUT: a copy, an interface with a link, a name. **/
BOOLEAN PrepareUpload(IN OUT LOG_UPLOAD *Upload)
{
  EFI_TIME   Now   = {};
  EFI_STATUS Media = EFI_SUCCESS;
  BOOLEAN    Ready = FALSE;

  if (EFI_ERROR(MemoryLogTake(&Upload->Body, &Upload->Length, &Upload->LinesLeftOut))) {
    SetCause(Upload, u"no memory for the copy of the log");
    goto Exit;
  }
  Upload->NicData = IfConfigConfiguredNicData();
  if (Upload->NicData == NULL) {
    SetCause(Upload, u"no interface was brought up in this run");
    goto Exit;
  }
  // The diagnostics have just reset the controller: its link may be coming back.
  if (!EFI_ERROR(IfConfigWaitForLink(Upload->NicData->NicHandle, u"LogUpload", &Media)) && Media == EFI_NO_MEDIA) {
    SetCause(Upload, u"no link on [%ls]", IfConfigInterfaceName(Upload->NicData));
    goto Exit;
  }
  gRT->GetTime(&Now, NULL);
  LogUploadFileName(Upload->Name, LOG_UPLOAD_NAME_SIZE, Upload->NicData, &Now, LogUploadNextRunNumber());
  if (EFI_ERROR(BuildTarget(Upload))) {
    SetCause(Upload, u"the file's URL does not fit");
    goto Exit;
  }
  if (Upload->LinesLeftOut > 0) {
    DebugLog(u"LogUpload(): INFO: %lu lines of the log left out of the copy\n", Upload->LinesLeftOut);
  }
  Ready = TRUE;

Exit:
  return Ready;
}

}  // namespace

/** Send the run's log to the lab server; see LogUpload.h. **/
VOID UploadRunLog(VOID)
{
  LOG_UPLOAD Upload;

  if (gLogUploadUrl == NULL) {
    return;
  }
  ZeroMem(&Upload, sizeof(Upload));
  if (PrepareUpload(&Upload) && PutWithRetries(&Upload)) {
    LogAndShow(u"LogUpload(): Log uploaded to %s\n", Upload.Url);
  } else {
    LogAndShow(u"LogUpload(): Log upload failed: %s\n", Upload.Cause);
  }
  if (Upload.Body != NULL) {
    FreePool(Upload.Body);
  }
}
