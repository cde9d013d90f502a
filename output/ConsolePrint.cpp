/** @file
  ConsolePrint: the platform's Print, for operator lines on the screen.
  Print formats into a 321-character pool buffer (320 shown) and hands it
  to ConOut with each line feed as "\r\n", so lines start in the first
  column on a real console.
**/
#include "output/ConsolePrint.h"

#include <Library/UefiLib.h>

/** Print a UCS-2 PrintLib format on ConOut (at most 320 characters).
    Returns the characters formatted, or 0 when OutputString fails. **/
UINTN ConsolePrint(IN CONST CHAR16 *Format, ...)
{
  VA_LIST Marker;
  UINTN   Count;

  VA_START(Marker, Format);
  Count = VPrint(Format, Marker);
  VA_END(Marker);
  return Count;
}

/** ConsolePrint with its arguments already gathered in Marker. **/
UINTN VConsolePrint(IN CONST CHAR16 *Format, IN VA_LIST Marker)
{
  return VPrint(Format, Marker);
}
