/** @file
  AsciiStrDecimalToUintnS: the decimal parser used for header values such
  as "Content-Length".
**/
#include <Library/BaseLib.h>

/** TRUE for '0' to '9'. */
static BOOLEAN IsDecimalDigit(IN CHAR8 Character)
{
  return (Character >= '0' && Character <= '9') ? TRUE : FALSE;
}

/** Read an unsigned decimal number after blanks, tabs and leading zeros, up
    to the first non-digit; overflow stores MAX_UINTN. */
RETURN_STATUS AsciiStrDecimalToUintnS(IN CONST CHAR8 *String, OUT CHAR8 **EndPointer OPTIONAL, OUT UINTN *Data)
{
  RETURN_STATUS Status = RETURN_SUCCESS;

  if (String == NULL || Data == NULL) {
    return RETURN_INVALID_PARAMETER;
  }
  // The length check reads at most one byte past the limit.
  if (AsciiStrnLenS(String, ASCII_RSIZE_MAX + 1) > ASCII_RSIZE_MAX) {
    return RETURN_INVALID_PARAMETER;
  }

  while (*String == ' ' || *String == '\t') {
    String++;
  }
  while (*String == '0') {
    String++;
  }

  *Data = 0;
  while (IsDecimalDigit(*String)) {
    UINTN Digit = (UINTN)(*String - '0');

    if (*Data > (MAX_UINTN - Digit) / 10) {
      *Data  = MAX_UINTN;
      Status = RETURN_UNSUPPORTED;
      break;
    }
    *Data = *Data * 10 + Digit;
    String++;
  }

  if (EndPointer != NULL) {
    *EndPointer = (CHAR8 *)String;
  }
  return Status;
}
