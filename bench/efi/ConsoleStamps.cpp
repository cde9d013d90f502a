/** @file
  InstallConsoleStamps: see ConsoleStamps.h.
**/
#include "bench/efi/ConsoleStamps.h"

#include <Library/UefiBootServicesTableLib.h>

#include "bench/efi/GuestClock.h"

namespace {

EFI_TEXT_STRING mOriginalOutputString = NULL;

/** Stamp the string (blank ones are skipped), then print it as before. **/
EFI_STATUS EFIAPI StampedOutputString(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *String)
{
  UINT64 Ticks = ReadGuestClock();

  if (String != NULL && String[0] != 0 && !(String[0] == u'\r' && String[1] == u'\n' && String[2] == 0)) {
    WriteStampLine(Ticks, String);
  }
  return mOriginalOutputString(This, String);
}

}  // namespace

VOID InstallConsoleStamps(VOID)
{
  if (mOriginalOutputString == NULL) {
    mOriginalOutputString = gST->ConOut->OutputString;
    gST->ConOut->OutputString = StampedOutputString;
  }
}
