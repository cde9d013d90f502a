/** @file
  The print-format engine (PrintLib syntax) and its front ends.

  Conversions: %d %i (signed), %u, %x %X (hex, lowercase/uppercase), %p
  (pointer, 16 hex digits), %c (a character), %s %S %ls (UCS-2 string),
  %a (8-bit string), %g (EFI_GUID *), %%.  Numbers are 32 bits unless the
  'l' or 'L' flag makes them 64 bits, so a 64-bit EFI_STATUS shown with %d
  prints its low 32 bits as a signed number (EFI_TIMEOUT prints 18).
  Flags: '-' left-justify, '0' zero-pad, '+' sign, ' ' blank for positive
  numbers; a width as digits or '*' (an int argument); a precision '.n'
  (minimum digits, or maximum string characters).  A NULL string prints
  "<null string>".  "\n" and "\r" are copied as they stand (no "\r\n"
  translation).  There is no %r or %t: an unknown conversion character is
  printed as it stands and takes no argument.

  Output is cut to the buffer and always terminated when the buffer holds
  at least one character.  Every function returns the number of characters
  written, the terminator excluded.  BufferSize is in BYTES for every
  function, as in EDK II (a UCS-2 buffer of N characters has size 2 * N).
**/
#ifndef PLATFORM_PRINT_LIB_H_
#define PLATFORM_PRINT_LIB_H_

#include <Uefi.h>

/** UCS-2 format, UCS-2 output. */
UINTN UnicodeSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString, ...);
UINTN UnicodeVSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString,
                     IN VA_LIST Marker);

/** 8-bit format, UCS-2 output. */
UINTN UnicodeSPrintAsciiFormat(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...);
UINTN UnicodeVSPrintAsciiFormat(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString,
                                IN VA_LIST Marker);

/** 8-bit format, 8-bit output (characters above 0xFF keep their low byte). */
UINTN AsciiSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...);
UINTN AsciiVSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN VA_LIST Marker);

/** UCS-2 format, 8-bit output. */
UINTN AsciiSPrintUnicodeFormat(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString, ...);
UINTN AsciiVSPrintUnicodeFormat(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString,
                                IN VA_LIST Marker);

#endif
