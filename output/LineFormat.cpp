/** @file
  FormatLine and AsciiFormatLine: PrintLib formatting into a caller's line
  buffer, kept to at most 200 characters so that an operator line never
  outgrows the screen lines built from it.
**/
#include "output/LineFormat.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

namespace {

/// Longest text a formatted line keeps.
constexpr UINTN kMaxLineCharacters = 200;

/// Formatting room of each formatter in characters (terminator included);
/// both hold more than the 200 characters a line keeps.
constexpr UINTN kUnicodeFormatCharacters = 512;
constexpr UINTN kAsciiFormatCharacters   = 256;
static_assert(kAsciiFormatCharacters > kMaxLineCharacters, "formatting room below the kept line");

/** Characters of Formatted to keep in a destination of DestinationSize. **/
UINTN KeptLength(IN CONST CHAR16 *Formatted, IN UINTN RoomCharacters, IN UINTN DestinationSize)
{
  UINTN Count = StrnLenS(Formatted, RoomCharacters);

  if (Count > kMaxLineCharacters) {
    Count = kMaxLineCharacters;
  }
  // A zero-sized destination has no room even for the terminator.
  if (DestinationSize == 0) {
    Count = 0;
  } else if (Count > DestinationSize - 1) {
    Count = DestinationSize - 1;
  }
  return Count;
}

}  // namespace

/** UCS-2 format into a CHAR16 buffer of DestinationSize characters.
    An empty result or a failed allocation leaves the destination as it was. **/
VOID FormatLine(OUT CHAR16 *Destination, IN UINTN DestinationSize, IN CONST CHAR16 *Format, ...)
{
  CHAR16 *Formatted;
  VA_LIST Marker;
  UINTN   Count;

  Formatted = (CHAR16 *)AllocateZeroPool(kUnicodeFormatCharacters * sizeof(CHAR16));
  if (Formatted == NULL) {
    goto Exit;
  }
  if (Destination == NULL) {
    goto FreeFormatted;
  }

  VA_START(Marker, Format);
  UnicodeVSPrint(Formatted, kUnicodeFormatCharacters * sizeof(CHAR16), Format, Marker);
  VA_END(Marker);

  Count = KeptLength(Formatted, kUnicodeFormatCharacters, DestinationSize);
  if (Count != 0) {
    CopyMem(Destination, Formatted, Count * sizeof(CHAR16));
    Destination[Count] = 0;
  }

FreeFormatted:
  FreePool(Formatted);
Exit:
  return;
}

/** 8-bit format into a CHAR8 buffer of DestinationSize bytes; each kept
    character is stored as its low 8 bits. **/
VOID AsciiFormatLine(OUT CHAR8 *Destination, IN UINTN DestinationSize, IN CONST CHAR8 *Format, ...)
{
  CHAR16 *Formatted;
  VA_LIST Marker;
  UINTN   Count;
  UINTN   Index;

  Formatted = (CHAR16 *)AllocateZeroPool(kAsciiFormatCharacters * sizeof(CHAR16));
  if (Formatted == NULL) {
    goto Exit;
  }
  if (Destination == NULL) {
    goto FreeFormatted;
  }

  VA_START(Marker, Format);
  UnicodeVSPrintAsciiFormat(Formatted, kAsciiFormatCharacters * sizeof(CHAR16), Format, Marker);
  VA_END(Marker);

  Count = KeptLength(Formatted, kAsciiFormatCharacters, DestinationSize);
  if (Count != 0) {
    for (Index = 0; Index < Count; Index++) {
      Destination[Index] = (CHAR8)(Formatted[Index] & 0xFF);
    }
    Destination[Count] = 0;
  }

FreeFormatted:
  FreePool(Formatted);
Exit:
  return;
}
