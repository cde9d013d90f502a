/** @file
  Print and AsciiPrint: format into a pool buffer and write it to the
  console.  The buffer comes from pool rather than the stack because the
  firmware's stack is small and this is called deep in the call chain.

  A UEFI console moves down a row on a line feed without going back to the
  first column, so every "\n" not already preceded by "\r" reaches
  OutputString as "\r\n"; a lone "\r" (a line rewritten in place) stays as
  it is.  Only the console sees this: the formatting engine itself, and so
  the trace log, keeps the line feeds as they are.
**/
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "PrintEngine.h"

/// Buffer size in bytes: PRINT_MAX_CHARACTERS and the terminator.
#define PRINT_BUFFER_SIZE ((PRINT_MAX_CHARACTERS + 1) * sizeof(CHAR16))

/// Characters of the console text: each formatted character may gain a "\r".
#define PRINT_OUTPUT_LENGTH (2 * PRINT_MAX_CHARACTERS + 1)

/** Copy Text to Output with "\r" put before every "\n" that lacks one.
    Output holds PRINT_OUTPUT_LENGTH characters. */
static VOID ExpandLineFeeds(IN CONST CHAR16 *Text, OUT CHAR16 *Output)
{
  CHAR16 Previous = CHAR_NULL;

  for (; *Text != CHAR_NULL; Previous = *Text++) {
    if (*Text == CHAR_LINEFEED && Previous != CHAR_CARRIAGE_RETURN) {
      *Output++ = CHAR_CARRIAGE_RETURN;
    }
    *Output++ = *Text;
  }
  *Output = CHAR_NULL;
}

/** Format (8-bit or UCS-2 format by FormatCharSize) into 321 characters and
    write them to ConOut, line feeds as "\r\n".  Returns the characters
    formatted, or 0 when the buffer cannot be had or OutputString fails; an
    empty text is not sent. */
static UINTN InternalPrint(IN CONST VOID *Format, IN UINTN FormatCharSize, IN VA_LIST Marker)
{
  CHAR16 *Buffer = (CHAR16 *)AllocatePool(PRINT_BUFFER_SIZE + PRINT_OUTPUT_LENGTH * sizeof(CHAR16));
  CHAR16 *Output;
  UINTN   Count = 0;

  if (Buffer == NULL) {
    goto Exit;
  }
  Output = Buffer + PRINT_MAX_CHARACTERS + 1;
  Count  = PrintEngineFormat(Buffer, PRINT_BUFFER_SIZE, sizeof(CHAR16), Format, FormatCharSize, Marker);
  ExpandLineFeeds(Buffer, Output);
  if (Count > 0 && gST->ConOut != NULL && EFI_ERROR(gST->ConOut->OutputString(gST->ConOut, Output))) {
    Count = 0;
  }
  FreePool(Buffer);
Exit:
  return Count;
}

/** Print with the arguments already gathered in Marker. */
UINTN VPrint(IN CONST CHAR16 *Format, IN VA_LIST Marker)
{
  return InternalPrint(Format, sizeof(CHAR16), Marker);
}

/** Format (UCS-2 format) into 321 characters and write them to ConOut. */
UINTN Print(IN CONST CHAR16 *Format, ...)
{
  VA_LIST Marker;
  UINTN   Count;

  VA_START(Marker, Format);
  Count = InternalPrint(Format, sizeof(CHAR16), Marker);
  VA_END(Marker);
  return Count;
}

/** Format (8-bit format) into 321 characters and write them to ConOut. */
UINTN AsciiPrint(IN CONST CHAR8 *Format, ...)
{
  VA_LIST Marker;
  UINTN   Count;

  VA_START(Marker, Format);
  Count = InternalPrint(Format, sizeof(CHAR8), Marker);
  VA_END(Marker);
  return Count;
}
