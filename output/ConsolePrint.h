/** @file
  Operator lines: the screen only, never the log.
**/
#ifndef OUTPUT_CONSOLE_PRINT_H_
#define OUTPUT_CONSOLE_PRINT_H_

#include <Uefi.h>

/** Print a UCS-2 PrintLib format on ConOut (at most 320 characters).
    Returns the characters formatted, or 0 when OutputString fails. **/
UINTN ConsolePrint(IN CONST CHAR16 *Format, ...);

/** ConsolePrint with its arguments already gathered in Marker. **/
UINTN VConsolePrint(IN CONST CHAR16 *Format, IN VA_LIST Marker);

#endif
