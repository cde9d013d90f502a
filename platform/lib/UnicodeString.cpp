/** @file
  Lengths and comparisons of UCS-2 strings.
**/
#include <Library/BaseLib.h>

/** Characters before the terminator. */
UINTN StrLen(IN CONST CHAR16 *String)
{
  UINTN Length = 0;

  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

/** Characters before the terminator, but at most MaxSize; 0 for a NULL
    string or a MaxSize of 0. */
UINTN StrnLenS(IN CONST CHAR16 *String, IN UINTN MaxSize)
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

/** Compare at most Length characters: 0 when equal, else the difference of
    the first differing characters. */
INTN StrnCmp(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString, IN UINTN Length)
{
  UINTN Index = 0;

  while (Index < Length && FirstString[Index] != 0 && FirstString[Index] == SecondString[Index]) {
    Index++;
  }
  if (Index == Length) {
    return 0;
  }
  return (INTN)FirstString[Index] - (INTN)SecondString[Index];
}

/** Compare two strings: 0 when equal, else the difference of the first
    differing characters. */
INTN StrCmp(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString)
{
  return StrnCmp(FirstString, SecondString, MAX_UINTN);
}
