/** @file
  The headers of the first response: the file length from "Content-Length",
  one log line per header, and the release of what the driver allocated.
**/
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "output/ConsolePrint.h"
#include "output/LogAndShow.h"
#include "output/DebugLog.h"
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>

static CONST CHAR8 mContentLengthName[] = "Content-Length";
static CONST CHAR8 mContentRangeName[]  = "Content-Range";

/** TRUE for a length of 0 written out: one or more "0" digits alone. **/
static BOOLEAN SaysZero(IN CONST CHAR8 *Value)
{
  UINTN Index = 0;

  while (Value != NULL && Value[Index] == '0') {
    Index++;
  }
  return (Index > 0 && Value[Index] == 0) ? TRUE : FALSE;
}

/**
  Take the length from a "Content-Length" value.  A resumed transfer keeps
  the length of the whole file and only logs what remains; otherwise the
  value is the file length and must parse.
**/
static EFI_STATUS ReadContentLength(IN OUT HTTP_CALL_STATE *Call, IN CONST CHAR8 *Value)
{
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN      Length = 0;

  if (Call->Resume) {
    AsciiStrDecimalToUintnS(Value, NULL, &Call->RemainingLength);
    DebugLog(u"Resume download remaining length [%d]\n", Call->RemainingLength);
    goto Exit;
  }
  gLastAttempt.EmptyFile = SaysZero(Value);
  Status                 = AsciiStrDecimalToUintnS(Value, NULL, &Length);
  if (EFI_ERROR(Status)) {
    DebugLog(u"ERROR: AsciiStrDecimalToUintnS Failed\n");
    *Call->MessageCode          = NETWORK_GENERIC_ERROR;
    gLastAttempt.NoUsableLength = TRUE;
    goto Exit;
  }
  gContentLength = Length;

Exit:
  return Status;
}

/**
  Read every header of the first response in order; the last
  "Content-Length" and the last "Content-Range" (whole names, any case)
  count.  Without a file length greater than 0 nothing can hold the body or
  measure its progress; a 206 must also answer the range asked for.
**/
EFI_STATUS HttpReadResponseHeaders(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_HTTP_HEADER *Headers = Call->ResponseMessage.Headers;
  UINTN            Count   = (Headers != NULL) ? Call->ResponseMessage.HeaderCount : 0;
  UINTN            Index;
  EFI_STATUS       Status = EFI_SUCCESS;

  Call->ContentRange = NULL;
  for (Index = 0; Index < Count; Index++) {
    if (HttpHeaderNameIs(Headers[Index].FieldName, mContentRangeName)) {
      Call->ContentRange = Headers[Index].FieldValue;
    }
    if (HttpHeaderNameIs(Headers[Index].FieldName, mContentLengthName)) {
      Status = ReadContentLength(Call, Headers[Index].FieldValue);
      if (EFI_ERROR(Status)) {
        goto Exit;
      }
    }
    HttpAsciiToLogText(Call->HeaderName, HTTP_HEADER_TEXT_SIZE, Headers[Index].FieldName);
    HttpAsciiToLogText(Call->HeaderValue, HTTP_HEADER_TEXT_SIZE, Headers[Index].FieldValue);
    DebugLog(u"FileDownloader(): Response header: %s: %s\n", Call->HeaderName, Call->HeaderValue);
  }
  if (gContentLength == 0 && gLastAttempt.EmptyFile) {
    // Known from the head alone: no body byte will ever come.
    LogAndShow(u"FileDownloader(): ERROR: Response says the file is empty (Content-Length 0)\n");
    *Call->MessageCode = NETWORK_GENERIC_ERROR;
    Status             = EFI_END_OF_FILE;
    goto Exit;
  }
  if (gContentLength == 0) {
    LogAndShow(u"FileDownloader(): ERROR: Response carries no usable Content-Length\n");
    *Call->MessageCode          = NETWORK_GENERIC_ERROR;
    gLastAttempt.NoUsableLength = TRUE;
    Status             = EFI_PROTOCOL_ERROR;
    goto Exit;
  }
  Status = HttpCheckPartialContent(Call);

Exit:
  Call->ContentRange = NULL;   // the driver's header is freed next
  return Status;
}

VOID HttpNoteEmptyFile(IN CONST HTTP_CALL_STATE *Call)
{
  EFI_HTTP_HEADER *Headers = Call->ResponseMessage.Headers;
  UINTN            Count   = (Headers != NULL) ? Call->ResponseMessage.HeaderCount : 0;

  for (UINTN Index = 0; Index < Count; Index++) {
    if (HttpHeaderNameIs(Headers[Index].FieldName, mContentLengthName) && SaysZero(Headers[Index].FieldValue)) {
      gLastAttempt.EmptyFile = TRUE;
      LogAndShow(u"FileDownloader(): ERROR: Response says the file is empty (Content-Length 0)\n");
    }
  }
}

/**
  Free the headers the driver allocated with the first response: each
  name, each value and the array, as the firmware's own HTTP clients do.
**/
VOID HttpReleaseResponseHeaders(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_HTTP_HEADER *Headers = Call->ResponseMessage.Headers;
  UINTN            Index;

  if (Headers != NULL) {
    for (Index = 0; Index < Call->ResponseMessage.HeaderCount; Index++) {
      FreePool(Headers[Index].FieldName);
      FreePool(Headers[Index].FieldValue);
    }
    FreePool(Headers);
    Call->ResponseMessage.Headers     = NULL;
    Call->ResponseMessage.HeaderCount = 0;
  }
}
