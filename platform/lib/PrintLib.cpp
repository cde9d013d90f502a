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

/** 8-bit format, UCS-2 output. */
UINTN UnicodeVSPrintAsciiFormat(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString,
                                IN VA_LIST Marker)
{
  return PrintEngineFormat(StartOfBuffer, BufferSize, sizeof(CHAR16), FormatString, sizeof(CHAR8), Marker);
}

/** 8-bit format, 8-bit output. */
UINTN AsciiVSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN VA_LIST Marker)
{
  return PrintEngineFormat(StartOfBuffer, BufferSize, sizeof(CHAR8), FormatString, sizeof(CHAR8), Marker);
}

/** UCS-2 format, 8-bit output. */
UINTN AsciiVSPrintUnicodeFormat(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString,
                                IN VA_LIST Marker)
{
  return PrintEngineFormat(StartOfBuffer, BufferSize, sizeof(CHAR8), FormatString, sizeof(CHAR16), Marker);
}

/**
  Define the variadic twin Name of the VA_LIST front end VaListName: it
  gathers its arguments and hands them over unchanged, so each pair formats
  exactly alike.
**/
#define DEFINE_VARIADIC_PRINT(Name, VaListName, OutputType, FormatType)                                   \
  UINTN Name(OUT OutputType *StartOfBuffer, IN UINTN BufferSize, IN CONST FormatType *FormatString, ...) \
  {                                                                                                       \
    VA_LIST Marker;                                                                                       \
    UINTN   Count;                                                                                        \
                                                                                                          \
    VA_START(Marker, FormatString);                                                                       \
    Count = VaListName(StartOfBuffer, BufferSize, FormatString, Marker);                                  \
    VA_END(Marker);                                                                                       \
    return Count;                                                                                         \
  }

DEFINE_VARIADIC_PRINT(UnicodeSPrint, UnicodeVSPrint, CHAR16, CHAR16)
DEFINE_VARIADIC_PRINT(UnicodeSPrintAsciiFormat, UnicodeVSPrintAsciiFormat, CHAR16, CHAR8)
DEFINE_VARIADIC_PRINT(AsciiSPrint, AsciiVSPrint, CHAR8, CHAR8)
DEFINE_VARIADIC_PRINT(AsciiSPrintUnicodeFormat, AsciiVSPrintUnicodeFormat, CHAR8, CHAR16)
