/** @file
  Print and AsciiPrint: format into a pool buffer and write it to the
  console.  The buffer comes from pool rather than the stack because the
  firmware's stack is small and this is called deep in the call chain.
**/
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "PrintEngine.h"

/// Buffer size in bytes: PRINT_MAX_CHARACTERS and the terminator.
#define PRINT_BUFFER_SIZE ((PRINT_MAX_CHARACTERS + 1) * sizeof(CHAR16))

/** Format (8-bit or UCS-2 format by FormatCharSize) into 321 characters and
    write them to ConOut.  Returns the characters formatted, or 0 when the
    buffer cannot be had or OutputString fails; an empty text is not sent. */
static UINTN InternalPrint(IN CONST VOID *Format, IN UINTN FormatCharSize, IN VA_LIST Marker)
{
  CHAR16 *Buffer = (CHAR16 *)AllocatePool(PRINT_BUFFER_SIZE);
  UINTN   Count  = 0;

  if (Buffer == NULL) {
    goto Exit;
  }
  Count = PrintEngineFormat(Buffer, PRINT_BUFFER_SIZE, sizeof(CHAR16), Format, FormatCharSize, Marker);
  if (Count > 0 && gST->ConOut != NULL && EFI_ERROR(gST->ConOut->OutputString(gST->ConOut, Buffer))) {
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
