/** @file
  The benchmarks' boot program: it stamps the console (ConsoleStamps) and
  starts the firmware's own shell through its boot option, "EFI Internal
  Shell", so the shell's startup script runs the arms of a benchmark boot
  with every console line timed by the guest clock.

  It also calibrates the guest clock once: the stamps around a one-second
  Stall give the clock's ticks per guest second.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/DevicePath.h>

#include "app/UefiMain.h"
#include "bench/efi/ConsoleStamps.h"
#include "bench/efi/GuestClock.h"
#include "output/StatusText.h"

namespace {

EFI_GUID mGlobalVariableGuid = { 0x8BE4DF61, 0x93CA, 0x11D2, { 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C } };

constexpr CHAR16 kShellDescription[] = u"EFI Internal Shell";
constexpr UINTN  kLoadOptionHeaderSize = sizeof(UINT32) + sizeof(UINT16);

/** A global variable read into pool memory (the caller frees it), or NULL. **/
VOID *ReadGlobalVariable(IN CONST CHAR16 *Name, OUT UINTN *Size)
{
  VOID *Data = NULL;

  *Size = 0;
  if (gRT->GetVariable((CHAR16 *)Name, &mGlobalVariableGuid, NULL, Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    goto Exit;
  }
  Data = AllocatePool(*Size);
  if (Data != NULL && EFI_ERROR(gRT->GetVariable((CHAR16 *)Name, &mGlobalVariableGuid, NULL, Size, Data))) {
    FreePool(Data);
    Data = NULL;
  }

Exit:
  return Data;
}

/**
  The file path of the boot option "Boot####" when its description is the
  shell's, copied to pool memory (the caller frees it); NULL otherwise.
**/
EFI_DEVICE_PATH_PROTOCOL *ShellPathOfOption(IN UINT16 OptionNumber)
{
  CHAR16                    Name[16];
  UINTN                     Size;
  UINT8                    *Option;
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;

  UnicodeSPrint(Name, sizeof(Name), u"Boot%04x", OptionNumber);
  Option = (UINT8 *)ReadGlobalVariable(Name, &Size);
  if (Option == NULL || Size < kLoadOptionHeaderSize + sizeof(kShellDescription)) {
    goto Exit;
  }
  {
    UINT16        PathLength = *(UINT16 *)(Option + sizeof(UINT32));
    CONST CHAR16 *Description = (CONST CHAR16 *)(Option + kLoadOptionHeaderSize);
    UINTN         PathOffset = kLoadOptionHeaderSize + sizeof(kShellDescription);
    if (StrCmp(Description, kShellDescription) == 0 && PathOffset + PathLength <= Size) {
      Path = (EFI_DEVICE_PATH_PROTOCOL *)AllocateCopyPool(PathLength, Option + PathOffset);
    }
  }

Exit:
  if (Option != NULL) {
    FreePool(Option);
  }
  return Path;
}

/** The shell's file path from the first matching entry of BootOrder, or NULL. **/
EFI_DEVICE_PATH_PROTOCOL *FindShellPath(VOID)
{
  UINTN                     Size;
  UINT16                   *Order = (UINT16 *)ReadGlobalVariable(u"BootOrder", &Size);
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;

  for (UINTN Index = 0; Order != NULL && Index < Size / sizeof(UINT16) && Path == NULL; Index++) {
    Path = ShellPathOfOption(Order[Index]);
  }
  if (Order != NULL) {
    FreePool(Order);
  }
  return Path;
}

/** Stamp a one-second Stall, so the host can turn ticks into guest seconds. **/
VOID CalibrateGuestClock(VOID)
{
  UINT64 Start = ReadGuestClock();
  gBS->Stall(1000000);
  UINT64 End = ReadGuestClock();
  WriteStampLine(Start, u"bench: calibration start");
  WriteStampLine(End, u"bench: calibration end (1 s)");
}

}  // namespace

/** Stamp the console, calibrate the clock, start the shell. **/
EFI_STATUS UefiMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS                Status = EFI_NOT_FOUND;
  EFI_DEVICE_PATH_PROTOCOL *ShellPath;
  EFI_HANDLE                Shell = NULL;

  InstallConsoleStamps();
  CalibrateGuestClock();
  ShellPath = FindShellPath();
  if (ShellPath == NULL) {
    Print(u"bench: no \"%s\" boot option\n", kShellDescription);
    goto Exit;
  }
  Status = gBS->LoadImage(FALSE, ImageHandle, ShellPath, NULL, 0, &Shell);
  if (EFI_ERROR(Status)) {
    Print(u"bench: loading the shell failed: %s\n", StatusToName(Status));
    goto Exit;
  }
  Status = gBS->StartImage(Shell, NULL, NULL);
  Print(u"bench: the shell returned %s\n", StatusToName(Status));

Exit:
  if (ShellPath != NULL) {
    FreePool(ShellPath);
  }
  return Status;
}
