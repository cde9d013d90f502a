/** @file
  Bounded string copies and concatenations with the UEFI safe-string checks.

  The checks run in a fixed order and the first failure is returned, so a
  caller sees the same status as with EDK II.  A copy that does not fit
  leaves its destination empty rather than untouched: the callers print the
  buffer next, and a stale or uninitialised buffer is worse than none.
**/
#include <Library/BaseLib.h>

/** TRUE when the byte ranges [First, First + FirstSize) and [Second,
    Second + SecondSize) share a byte. */
static BOOLEAN RangesOverlap(IN CONST VOID *First, IN UINTN FirstSize, IN CONST VOID *Second, IN UINTN SecondSize)
{
  UINTN FirstStart  = (UINTN)First;
  UINTN SecondStart = (UINTN)Second;

  if (FirstStart <= SecondStart) {
    return (SecondStart - FirstStart < FirstSize) ? TRUE : FALSE;
  }
  return (FirstStart - SecondStart < SecondSize) ? TRUE : FALSE;
}

/** The checks every operation shares: both pointers set, a maximum of 1 to
    RSIZE_MAX characters and a count within RSIZE_MAX. */
static RETURN_STATUS CheckArguments(IN CONST VOID *Destination, IN UINTN DestMax, IN CONST VOID *Source,
                                    IN UINTN Length)
{
  if (Destination == NULL || Source == NULL || DestMax > RSIZE_MAX || Length > RSIZE_MAX || DestMax == 0) {
    return RETURN_INVALID_PARAMETER;
  }
  return RETURN_SUCCESS;
}

/** Empty the destination of a copy that failed, unless it lies in the
    source (writing there would change the caller's source string). */
static VOID EmptyFailedCopy(OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST VOID *Source, IN UINTN SourceBytes)
{
  if (!RangesOverlap(Destination, DestMax * sizeof(CHAR16), Source, SourceBytes)) {
    Destination[0] = 0;
  }
}

/** Store Count characters of Source at Destination and terminate them. */
static VOID CopyCharacters(OUT CHAR16 *Destination, IN CONST CHAR16 *Source, IN UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    Destination[Index] = Source[Index];
  }
  Destination[Count] = 0;
}

/** Copy at most Length characters of Source into Destination and terminate
    it; the copy is too big only when Length >= DestMax and Source holds
    DestMax characters or more. */
RETURN_STATUS StrnCpyS(OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source, IN UINTN Length)
{
  RETURN_STATUS Status = CheckArguments(Destination, DestMax, Source, Length);
  UINTN SourceLen;

  if (Status != RETURN_SUCCESS) {
    goto Exit;
  }
  SourceLen = StrnLenS(Source, (DestMax < Length) ? DestMax : Length);
  if (Length >= DestMax && SourceLen >= DestMax) {
    EmptyFailedCopy(Destination, DestMax, Source, SourceLen * sizeof(CHAR16));
    Status = RETURN_BUFFER_TOO_SMALL;
  } else if (RangesOverlap(Destination, DestMax * sizeof(CHAR16), Source, (SourceLen + 1) * sizeof(CHAR16))) {
    Status = RETURN_ACCESS_DENIED;
  } else {
    CopyCharacters(Destination, Source, SourceLen);
  }
Exit:
  return Status;
}

/** Copy Source with its terminator into Destination of DestMax characters.
    A bound of RSIZE_MAX is never the tighter one (DestMax may not exceed
    it), so this is StrnCpyS without a length limit: same checks, same
    statuses. */
RETURN_STATUS StrCpyS(OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source)
{
  return StrnCpyS(Destination, DestMax, Source, RSIZE_MAX);
}

/** Append at most Length characters of Source to the string in Destination. */
RETURN_STATUS StrnCatS(IN OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source, IN UINTN Length)
{
  RETURN_STATUS Status = CheckArguments(Destination, DestMax, Source, Length);
  UINTN DestLen;
  UINTN CopyLen;
  UINTN SourceLen;

  if (Status != RETURN_SUCCESS) {
    goto Exit;
  }
  DestLen = StrnLenS(Destination, DestMax);
  CopyLen = DestMax - DestLen;
  if (CopyLen == 0) {
    Status = RETURN_BAD_BUFFER_SIZE;
    goto Exit;
  }
  SourceLen = StrnLenS(Source, (CopyLen < Length) ? CopyLen : Length);
  if (Length >= CopyLen && SourceLen >= CopyLen) {
    Status = RETURN_BUFFER_TOO_SMALL;
  } else if (RangesOverlap(Destination, DestMax * sizeof(CHAR16), Source, (SourceLen + 1) * sizeof(CHAR16))) {
    Status = RETURN_ACCESS_DENIED;
  } else {
    CopyCharacters(Destination + DestLen, Source, SourceLen);
  }
Exit:
  return Status;
}

/** Append Source to the string in Destination of DestMax characters: as
    StrCpyS, StrnCatS with a bound that is never the tighter one. */
RETURN_STATUS StrCatS(IN OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source)
{
  return StrnCatS(Destination, DestMax, Source, RSIZE_MAX);
}

/** Copy an 8-bit string into a UCS-2 Destination of DestMax characters. */
RETURN_STATUS AsciiStrToUnicodeStrS(IN CONST CHAR8 *Source, OUT CHAR16 *Destination, IN UINTN DestMax)
{
  RETURN_STATUS Status = CheckArguments(Destination, DestMax, Source, 0);
  UINTN SourceLen;

  if (Status != RETURN_SUCCESS) {
    return Status;
  }
  SourceLen = AsciiStrnLenS(Source, DestMax);
  if (SourceLen >= DestMax) {
    EmptyFailedCopy(Destination, DestMax, Source, SourceLen);
    return RETURN_BUFFER_TOO_SMALL;
  }
  if (RangesOverlap(Destination, DestMax * sizeof(CHAR16), Source, SourceLen + 1)) {
    return RETURN_ACCESS_DENIED;
  }
  for (UINTN Index = 0; Index < SourceLen; Index++) {
    Destination[Index] = (CHAR16)(UINT8)Source[Index];
  }
  Destination[SourceLen] = 0;
  return RETURN_SUCCESS;
}
