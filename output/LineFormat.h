/** @file
  Line formatters for operator lines and header values: format into a
  caller's buffer, keeping at most 200 characters and DestinationSize - 1.
**/
#ifndef OUTPUT_LINE_FORMAT_H_
#define OUTPUT_LINE_FORMAT_H_

#include <Uefi.h>

/** UCS-2 format into a CHAR16 buffer of DestinationSize characters. **/
VOID FormatLine(OUT CHAR16 *Destination, IN UINTN DestinationSize, IN CONST CHAR16 *Format, ...);

/** 8-bit format into a CHAR8 buffer of DestinationSize bytes. **/
VOID AsciiFormatLine(OUT CHAR8 *Destination, IN UINTN DestinationSize, IN CONST CHAR8 *Format, ...);

#endif
