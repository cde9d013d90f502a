/** @file
  The PrintLib front ends: each picks the format and output widths for the
  one format engine.  BufferSize is in bytes throughout.
**/
#include <Library/PrintLib.h>
#include "PrintEngine.h"

/** UCS-2 format, UCS-2 output. */
UINTN UnicodeVSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString,
                     IN VA_LIST Marker)
{
  return PrintEngineFormat(StartOfBuffer, BufferSize, sizeof(CHAR16), FormatString, sizeof(CHAR16), Marker);
}

/** UCS-2 format, UCS-2 output. */
UINTN UnicodeSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString, ...)
{
  VA_LIST Marker;
  UINTN   Count;

  VA_START(Marker, FormatString);
  Count = UnicodeVSPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Count;
}

/** 8-bit format, UCS-2 output. */
UINTN UnicodeVSPrintAsciiFormat(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString,
                                IN VA_LIST Marker)
{
  return PrintEngineFormat(StartOfBuffer, BufferSize, sizeof(CHAR16), FormatString, sizeof(CHAR8), Marker);
}

/** 8-bit format, UCS-2 output. */
UINTN UnicodeSPrintAsciiFormat(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...)
{
  VA_LIST Marker;
  UINTN   Count;

  VA_START(Marker, FormatString);
  Count = UnicodeVSPrintAsciiFormat(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Count;
}

/** 8-bit format, 8-bit output. */
UINTN AsciiVSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN VA_LIST Marker)
{
  return PrintEngineFormat(StartOfBuffer, BufferSize, sizeof(CHAR8), FormatString, sizeof(CHAR8), Marker);
}

/** 8-bit format, 8-bit output. */
UINTN AsciiSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...)
{
  VA_LIST Marker;
  UINTN   Count;

  VA_START(Marker, FormatString);
  Count = AsciiVSPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Count;
}

/** UCS-2 format, 8-bit output. */
UINTN AsciiVSPrintUnicodeFormat(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString,
                                IN VA_LIST Marker)
{
  return PrintEngineFormat(StartOfBuffer, BufferSize, sizeof(CHAR8), FormatString, sizeof(CHAR16), Marker);
}

/** UCS-2 format, 8-bit output. */
UINTN AsciiSPrintUnicodeFormat(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString, ...)
{
  VA_LIST Marker;
  UINTN   Count;

  VA_START(Marker, FormatString);
  Count = AsciiVSPrintUnicodeFormat(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Count;
}
