/** @file
  Firmware strings made safe for one log line: printable ASCII only, cut
  to the room of a value.
**/
#include "identity/IdentityInternal.h"

#include <Library/BaseMemoryLib.h>

/** One character as the log shows it. **/
static CHAR8 PrintableCharacter(IN UINT32 Character)
{
  return (Character >= 0x20 && Character < 0x7F) ? (CHAR8)Character : '?';
}

/** Copy an 8-bit string of Length characters; see IdentityInternal.h. **/
VOID IdentityCopyAscii(OUT CHAR8 *Value, IN CONST CHAR8 *Source, IN UINTN Length)
{
  UINTN Index;

  for (Index = 0; Index < Length && Index < IDENTITY_VALUE_SIZE - 1; Index++) {
    Value[Index] = PrintableCharacter((UINT8)Source[Index]);
  }
  Value[Index] = 0;
}

/** Copy a UCS-2 string; see IdentityInternal.h. **/
VOID IdentityCopyUnicode(OUT CHAR8 *Value, IN CONST CHAR16 *Source)
{
  UINTN Index = 0;

  if (Source == NULL) {
    IdentityCopyAscii(Value, IDENTITY_UNKNOWN, sizeof(IDENTITY_UNKNOWN) - 1);
    return;
  }
  for (; Source[Index] != 0 && Index < IDENTITY_VALUE_SIZE - 1; Index++) {
    Value[Index] = PrintableCharacter(Source[Index]);
  }
  Value[Index] = 0;
}
