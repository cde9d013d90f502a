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

/** Store the first Count characters of Formatted in Destination, as they
    are or (CharSize 1) as their low 8 bits, and terminate them. **/
VOID StoreLine(OUT VOID *Destination, IN UINTN CharSize, IN CONST CHAR16 *Formatted, IN UINTN Count)
{
  if (CharSize == sizeof(CHAR16)) {
    CopyMem(Destination, Formatted, Count * sizeof(CHAR16));
    ((CHAR16 *)Destination)[Count] = 0;
  } else {
    for (UINTN Index = 0; Index < Count; Index++) {
      ((CHAR8 *)Destination)[Index] = (CHAR8)(Formatted[Index] & 0xFF);
    }
    ((CHAR8 *)Destination)[Count] = 0;
  }
}

/**
  The one skeleton of both formatters.  CharSize 2: a UCS-2 format into a
  CHAR16 destination; CharSize 1: an 8-bit format into a CHAR8 destination.
  Either way the text is formatted as UCS-2 into a pool buffer first and
  cut to the kept length.  An empty result, a NULL destination or a failed
  allocation leaves the destination as it was.
**/
VOID FormatIntoLine(OUT VOID *Destination, IN UINTN DestinationSize, IN UINTN CharSize, IN CONST VOID *Format,
                    IN VA_LIST Marker)
{
  UINTN   Room      = (CharSize == sizeof(CHAR16)) ? kUnicodeFormatCharacters : kAsciiFormatCharacters;
  CHAR16 *Formatted = (CHAR16 *)AllocateZeroPool(Room * sizeof(CHAR16));
  UINTN   Count;

  if (Formatted == NULL || Destination == NULL) {
    goto Exit;
  }
  if (CharSize == sizeof(CHAR16)) {
    UnicodeVSPrint(Formatted, Room * sizeof(CHAR16), (CONST CHAR16 *)Format, Marker);
  } else {
    UnicodeVSPrintAsciiFormat(Formatted, Room * sizeof(CHAR16), (CONST CHAR8 *)Format, Marker);
  }
  Count = KeptLength(Formatted, Room, DestinationSize);
  if (Count != 0) {
    StoreLine(Destination, CharSize, Formatted, Count);
  }

Exit:
  if (Formatted != NULL) {
    FreePool(Formatted);
  }
}

}  // namespace

/** UCS-2 format into a CHAR16 buffer of DestinationSize characters.
    An empty result or a failed allocation leaves the destination as it was. **/
VOID FormatLine(OUT CHAR16 *Destination, IN UINTN DestinationSize, IN CONST CHAR16 *Format, ...)
{
  VA_LIST Marker;

  VA_START(Marker, Format);
  FormatIntoLine(Destination, DestinationSize, sizeof(CHAR16), Format, Marker);
  VA_END(Marker);
}

/** 8-bit format into a CHAR8 buffer of DestinationSize bytes; each kept
    character is stored as its low 8 bits. **/
VOID AsciiFormatLine(OUT CHAR8 *Destination, IN UINTN DestinationSize, IN CONST CHAR8 *Format, ...)
{
  VA_LIST Marker;

  VA_START(Marker, Format);
  FormatIntoLine(Destination, DestinationSize, sizeof(CHAR8), Format, Marker);
  VA_END(Marker);
}
