/** @file
  Small text helpers of the transfer: status texts for the error lines,
  header texts for the log, the header-name match and the "Range" value.
**/
#include "http/HttpCallState.h"
#include "output/LineFormat.h"
#include "output/LogAndShow.h"
#include <Library/BaseLib.h>

/** Copy Text into the status-text buffer and return the buffer. **/
static CONST CHAR16 *KeepStatusText(IN OUT HTTP_CALL_STATE *Call, IN CONST CHAR16 *Text)
{
  StrnCpyS(Call->StatusText, HTTP_STATUS_TEXT_SIZE, Text, HTTP_STATUS_TEXT_SIZE);
  return Call->StatusText;
}

/** Copy the name of Status into the status-text buffer and return it. **/
CONST CHAR16 *HttpStatusText(IN OUT HTTP_CALL_STATE *Call, IN EFI_STATUS Status)
{
  return KeepStatusText(Call, StatusToName(Status));
}

/** Copy the text of an HTTP status code into the status-text buffer and
    return it. **/
CONST CHAR16 *HttpStatusCodeText(IN OUT HTTP_CALL_STATE *Call, IN EFI_HTTP_STATUS_CODE Code)
{
  return KeepStatusText(Call, HttpStatusToText(Code));
}

/** Write Format with Status (as a number) and its name to the log, then
    the same to the screen. **/
VOID HttpReportStatusBoth(IN OUT HTTP_CALL_STATE *Call, IN CONST CHAR16 *Format, IN EFI_STATUS Status)
{
  LogAndShow(Format, Status, HttpStatusText(Call, Status));
}

/**
  Widen an 8-bit header text for the log.  A text of 100 characters or more
  is cut to what fits instead of being lost, so a long header still shows.
**/
VOID HttpAsciiToLogText(OUT CHAR16 *Destination, IN UINTN Size, IN CONST CHAR8 *Source)
{
  UINTN Index = 0;

  if (Size == 0) {
    goto Exit;
  }
  if (Source != NULL && AsciiStrToUnicodeStrS(Source, Destination, Size) == EFI_SUCCESS) {
    goto Exit;
  }
  if (Source != NULL) {
    for (; Index + 1 < Size && Source[Index] != '\0'; Index++) {
      Destination[Index] = (CHAR16)(UINT8)Source[Index];
    }
  }
  Destination[Index] = u'\0';

Exit:
  return;
}

/** TRUE when Name equals Expected with ASCII letters compared without
    regard to case; the whole name must match, not a prefix. **/
BOOLEAN HttpHeaderNameIs(IN CONST CHAR8 *Name, IN CONST CHAR8 *Expected)
{
  return Name != NULL && AsciiStriCmp(Name, Expected) == 0;
}

/**
  Format the "Range" value of a resumed request.  The offset is written as
  a 64-bit number: a resume point of 2 GiB or more must not turn negative.
**/
VOID HttpFormatRange(OUT CHAR8 *Text, IN UINTN Size, IN UINT64 Offset)
{
  AsciiFormatLine(Text, Size, "bytes=%lu-", Offset);
}
