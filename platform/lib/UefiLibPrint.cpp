/** @file
  Print and AsciiPrint: format into a pool buffer and write it to the
  console.  The buffer comes from pool rather than the stack because the
  firmware's stack is small and this is called deep in the call chain.
**/
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

/// Buffer size in bytes: PRINT_MAX_CHARACTERS and the terminator.
#define PRINT_BUFFER_SIZE ((PRINT_MAX_CHARACTERS + 1) * sizeof(CHAR16))

/** Write a formatted buffer to ConOut: Count, or 0 when the console is
    missing or OutputString fails. */
static UINTN OutputFormatted(IN CHAR16 *Buffer, IN UINTN Count)
{
  if (Count == 0 || gST->ConOut == NULL) {
    return 0;
  }
  if (EFI_ERROR(gST->ConOut->OutputString(gST->ConOut, Buffer))) {
    return 0;
  }
  return Count;
}

/** Format (UCS-2 format) into 321 characters and write them to ConOut. */
UINTN Print(IN CONST CHAR16 *Format, ...)
{
  VA_LIST Marker;
  CHAR16 *Buffer = (CHAR16 *)AllocatePool(PRINT_BUFFER_SIZE);
  UINTN   Count  = 0;

  if (Buffer == NULL) {
    goto exit;
  }
  VA_START(Marker, Format);
  Count = UnicodeVSPrint(Buffer, PRINT_BUFFER_SIZE, Format, Marker);
  VA_END(Marker);
  Count = OutputFormatted(Buffer, Count);
  FreePool(Buffer);
exit:
  return Count;
}

/** Format (8-bit format) into 321 characters and write them to ConOut. */
UINTN AsciiPrint(IN CONST CHAR8 *Format, ...)
{
  VA_LIST Marker;
  CHAR16 *Buffer = (CHAR16 *)AllocatePool(PRINT_BUFFER_SIZE);
  UINTN   Count  = 0;

  if (Buffer == NULL) {
    goto exit;
  }
  VA_START(Marker, Format);
  Count = UnicodeVSPrintAsciiFormat(Buffer, PRINT_BUFFER_SIZE, Format, Marker);
  VA_END(Marker);
  Count = OutputFormatted(Buffer, Count);
  FreePool(Buffer);
exit:
  return Count;
}
