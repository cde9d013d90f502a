/** @file
  The check of a 206 answer against the range asked for.  A server, a proxy
  or a cache that holds another version of the file may answer a range with
  bytes from somewhere else; stored at the cursor they would corrupt the
  file, so they are refused and the attempt starts over from byte 0.
**/
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "output/LogAndShow.h"
#include <Library/BaseLib.h>

/// The unit that starts every "Content-Range" value this check accepts
/// (its letters in any case), and the one space that follows it.
static CONST CHAR8 mBytesUnit[] = "bytes ";

/// What the "Content-Range" of a 206 states: bytes First to Last of Total.
typedef struct {
  UINT64 First;
  UINT64 Last;
  UINT64 Total;
} HTTP_CONTENT_RANGE;

/**
  Read the decimal number at *Text, which must start with a digit, and
  move *Text behind it.  FALSE when there is no digit or the number does
  not fit.
**/
static BOOLEAN ReadRangeNumber(IN OUT CONST CHAR8 **Text, OUT UINT64 *Value)
{
  CHAR8  *End    = NULL;
  UINTN   Number = 0;
  BOOLEAN Read   = FALSE;

  if (**Text >= '0' && **Text <= '9' &&
      !EFI_ERROR(AsciiStrDecimalToUintnS(*Text, &End, &Number))) {
    *Value = Number;
    *Text  = End;
    Read   = TRUE;
  }
  return Read;
}

/** Move *Text past the blanks a field value may carry around it: spaces
    and tabs. **/
static VOID SkipBlanks(IN OUT CONST CHAR8 **Text)
{
  while (**Text == ' ' || **Text == '\t') {
    (*Text)++;
  }
}

/**
  Move *Text behind the unit and its space when the text starts with them,
  letters compared without case (range units are case-insensitive).
  FALSE, *Text unmoved, for any other start.
**/
static BOOLEAN SkipBytesUnit(IN OUT CONST CHAR8 **Text)
{
  UINTN   Index = 0;
  CHAR8   Character;
  BOOLEAN Found = FALSE;

  for (; mBytesUnit[Index] != '\0'; Index++) {
    Character = (*Text)[Index];
    if (Character >= 'A' && Character <= 'Z') {
      Character = (CHAR8)(Character - 'A' + 'a');
    }
    if (Character != mBytesUnit[Index]) {
      goto Exit;
    }
  }
  *Text += Index;
  Found  = TRUE;

Exit:
  return Found;
}

/**
  Parse "bytes First-Last/Total" into Range: the unit in any case, blanks
  allowed around the whole value, nothing else before or after it.  FALSE
  for a missing value, the unsatisfied form (a star for the positions), or
  positions that contradict each other.
**/
static BOOLEAN ParseContentRange(IN CONST CHAR8 *Value, OUT HTTP_CONTENT_RANGE *Range)
{
  CONST CHAR8 *Text   = Value;
  BOOLEAN      Usable = FALSE;

  if (Text == NULL) {
    goto Exit;
  }
  SkipBlanks(&Text);
  if (!SkipBytesUnit(&Text) || !ReadRangeNumber(&Text, &Range->First) || *Text++ != '-' ||
      !ReadRangeNumber(&Text, &Range->Last) || *Text++ != '/' || !ReadRangeNumber(&Text, &Range->Total)) {
    goto Exit;
  }
  SkipBlanks(&Text);
  if (*Text != '\0') {
    goto Exit;
  }
  Usable = (Range->First <= Range->Last && Range->Last < Range->Total) ? TRUE : FALSE;

Exit:
  return Usable;
}

/**
  TRUE when Range is the one asked for: it starts at the requested offset,
  runs to the end of the file, the body length is its size, and a resumed
  transfer's file still has the length of the first attempt's.
**/
static BOOLEAN RangeMatchesRequest(IN CONST HTTP_CALL_STATE *Call, IN CONST HTTP_CONTENT_RANGE *Range,
                                   IN UINT64 BodyLength)
{
  return (Range->First == Call->RequestedOffset && Range->Last + 1 == Range->Total &&
          BodyLength == Range->Last - Range->First + 1 && (!Call->Resume || Range->Total == gContentLength))
             ? TRUE
             : FALSE;
}

/** The lines of a refused 206: what was asked, what came, what is dropped. **/
static VOID ReportRangeMismatch(IN OUT HTTP_CALL_STATE *Call, IN UINT64 BodyLength)
{
  HttpAsciiToLogText(Call->HeaderValue, HTTP_HEADER_TEXT_SIZE, Call->ContentRange);
  if (Call->ContentRange == NULL) {
    StrCpyS(Call->HeaderValue, HTTP_HEADER_TEXT_SIZE, u"none");
  }
  if (Call->Resume) {
    LogAndShow(u"FileDownloader(): ERROR: Range mismatch: asked bytes=%lu- of a %lu-byte file, got Content-Range "
               u"[%s] Content-Length [%lu]\n",
               Call->RequestedOffset, (UINT64)gContentLength, Call->HeaderValue, BodyLength);
  } else {
    LogAndShow(u"FileDownloader(): ERROR: Range mismatch: asked bytes=0-, got Content-Range [%s] Content-Length [%lu]\n",
               Call->HeaderValue, BodyLength);
  }
}

/**
  A 206 is stored at the cursor only when its "Content-Range" names the
  range asked for.  Any other answer, or none that parses, is a range error:
  the stored bytes are dropped so that the retry starts from byte 0.
**/
EFI_STATUS HttpCheckPartialContent(IN OUT HTTP_CALL_STATE *Call)
{
  HTTP_CONTENT_RANGE Range      = {};
  UINT64             BodyLength = Call->Resume ? Call->RemainingLength : gContentLength;
  EFI_STATUS         Status     = EFI_SUCCESS;

  if (Call->ResponseData.StatusCode != HTTP_STATUS_206_PARTIAL_CONTENT) {
    goto Exit;
  }
  if (ParseContentRange(Call->ContentRange, &Range) && RangeMatchesRequest(Call, &Range, BodyLength)) {
    goto Exit;
  }
  ReportRangeMismatch(Call, BodyLength);
  HttpDropStoredBytes();
  *Call->MessageCode = NETWORK_HTTP_RANGE_ERROR;
  Status             = EFI_ABORTED;

Exit:
  return Status;
}
