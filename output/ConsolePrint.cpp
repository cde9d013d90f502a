/** @file
  ConsolePrint: the platform's Print, for operator lines on the screen.
  Formats into a 321-character pool buffer (320 shown) and hands it to
  ConOut as it stands: "\n" and "\r" are not translated.
**/
#include "output/ConsolePrint.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

/// Print's buffer: 320 characters and the terminator.
constexpr UINTN kPrintBufferCharacters = PRINT_MAX_CHARACTERS + 1;

}  // namespace

/** Print a UCS-2 PrintLib format on ConOut (at most 320 characters).
    Returns the characters formatted, or 0 when OutputString fails. **/
UINTN ConsolePrint(IN CONST CHAR16 *Format, ...)
{
  CHAR16    *Buffer;
  VA_LIST    Marker;
  UINTN      Count;
  EFI_STATUS Status;

  Buffer = (CHAR16 *)AllocateZeroPool(kPrintBufferCharacters * sizeof(CHAR16));
  if (Buffer == NULL) {
    return 0;
  }

  VA_START(Marker, Format);
  Count = UnicodeVSPrint(Buffer, kPrintBufferCharacters * sizeof(CHAR16), Format, Marker);
  VA_END(Marker);

  // Like Print, an empty text is not sent to the console at all.
  if (gST->ConOut != NULL && Count > 0) {
    Status = gST->ConOut->OutputString(gST->ConOut, Buffer);
    if (EFI_ERROR(Status)) {
      Count = 0;
    }
  }

  FreePool(Buffer);
  return Count;
}
