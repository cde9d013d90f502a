/** @file
  Lengths and comparisons of 8-bit strings.  Bytes compare as unsigned
  values, so text above 0x7F sorts after ASCII.
**/
#include <Library/BaseLib.h>

/** Bytes before the terminator. */
UINTN AsciiStrLen(IN CONST CHAR8 *String)
{
  UINTN Length = 0;

  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

/** Bytes before the terminator, but at most MaxSize; 0 for NULL or 0. */
UINTN AsciiStrnLenS(IN CONST CHAR8 *String, IN UINTN MaxSize)
{
  UINTN Length = 0;

  if (String == NULL) {
    return 0;
  }
  while (Length < MaxSize && String[Length] != 0) {
    Length++;
  }
  return Length;
}

/** A-Z as a-z; every other byte as it is. */
static UINT8 AsciiToLower(IN CHAR8 Character)
{
  UINT8 Byte = (UINT8)Character;

  return (Byte >= 'A' && Byte <= 'Z') ? (UINT8)(Byte - 'A' + 'a') : Byte;
}

/** Compare at most Length bytes, with or without case folding. */
static INTN AsciiCompare(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString, IN UINTN Length,
                         IN BOOLEAN IgnoreCase)
{
  for (UINTN Index = 0; Index < Length; Index++) {
    UINT8 First  = IgnoreCase ? AsciiToLower(FirstString[Index]) : (UINT8)FirstString[Index];
    UINT8 Second = IgnoreCase ? AsciiToLower(SecondString[Index]) : (UINT8)SecondString[Index];

    if (First != Second || First == 0) {
      return (INTN)First - (INTN)Second;
    }
  }
  return 0;
}

/** Compare two 8-bit strings: 0 when equal, else the difference of the first
    differing bytes. */
INTN AsciiStrCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString)
{
  return AsciiCompare(FirstString, SecondString, MAX_UINTN, FALSE);
}

/** Compare at most Length bytes of two 8-bit strings. */
INTN AsciiStrnCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString, IN UINTN Length)
{
  return AsciiCompare(FirstString, SecondString, Length, FALSE);
}

/** Compare two 8-bit strings with A-Z taken as a-z. */
INTN AsciiStriCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString)
{
  return AsciiCompare(FirstString, SecondString, MAX_UINTN, TRUE);
}
