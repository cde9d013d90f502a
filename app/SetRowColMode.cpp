/** @file
  SetRowColMode: the operator screens are laid out for 80 by 25, so the
  first text mode of that size is selected.
**/
#include "app/AppSteps.h"

#include <Library/UefiBootServicesTableLib.h>

#include "output/DebugLog.h"

#define WANTED_COLUMNS 80
#define WANTED_ROWS    25

/** Select the first 80 by 25 text mode; see AppSteps.h. **/
EFI_STATUS SetRowColMode(VOID)
{
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  EFI_STATUS                       Status = EFI_SUCCESS;
  UINTN                            Columns;
  UINTN                            Rows;

  for (INT32 Mode = 0; Mode < ConOut->Mode->MaxMode; Mode++) {
    // A mode that cannot even be queried ends the search: the console is
    // not one the screens can rely on.
    Status = ConOut->QueryMode(ConOut, (UINTN)Mode, &Columns, &Rows);
    if (EFI_ERROR(Status)) {
      break;
    }
    DebugLog(u"SetRowColMode(): Mode: %d, Row: %d, Col: %d\n", Mode, (UINT32)Rows, (UINT32)Columns);
    if (Columns == WANTED_COLUMNS && Rows == WANTED_ROWS) {
      Status = ConOut->SetMode(ConOut, (UINTN)Mode);
      if (EFI_ERROR(Status)) {
        DebugLog(u"SetRowColMode(): ERROR: SetMode Failed [%d]\n", (INT32)Status);
      }
      break;
    }
  }
  return Status;
}
