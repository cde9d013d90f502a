/** @file
  One trace record's cost: the application's DebugLog, which searches the
  volumes and opens, appends to and closes "\VarnikLog\boot.log" on every
  call, run a fixed number of times between two console lines that
  ConsoleStamps times.

      LogRecordCost.efi       (from the shell)
**/
#include <Uefi.h>
#include <Library/UefiLib.h>

#include "app/UefiMain.h"
#include "output/DebugLog.h"

namespace {

constexpr UINTN kRecords = 50;

}  // namespace

/** Write kRecords records between "bench: log records start" and "... end". **/
EFI_STATUS UefiMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  Print(u"bench: log records start\n");
  for (UINTN Index = 0; Index < kRecords; Index++) {
    DebugLog(u"FileDownloader(): Downloaded %d ContentLength %d Percentage %d %%\n", (INT32)Index, 67108864, 1);
  }
  Print(u"bench: log records end: %u records\n", (UINT32)kRecords);
  return EFI_SUCCESS;
}
