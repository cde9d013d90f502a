/** @file
  GetUsbFileHandle: find the trace log's volume and open the log file.

  The log volume is the first simple-file-system volume, in the firmware's
  handle order, that is reached through a USB device-path node, carries the
  "\VarnikLog" directory and lets the log file be opened or created.  The
  directory is never created: an operator opts in to the trace by preparing
  the stick, and a stick without it is passed over in silence.
**/
#include "output/DebugLog.h"

#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DevicePath.h>

#include "output/ConsolePrint.h"

/// The log's directory, which the operator prepares, and the log file in it.
#define LOG_DIRECTORY_PATH u"\\VarnikLog"

namespace {

constexpr CONST CHAR16 kLogDirectoryPath[] = LOG_DIRECTORY_PATH;
constexpr CONST CHAR16 kLogFilePath[]      = LOG_DIRECTORY_PATH u"\\boot.log";

/// Smallest well-formed node: its own four-byte header.
constexpr UINTN kMinNodeLength = 4;

/**
  TRUE when the device path reaches its volume through a USB node.  Every
  instance of a multi-instance path is searched; a node too short to be a
  node ends the walk, as stepping by it would never leave it.
**/
BOOLEAN IsUsbDevicePath(IN EFI_DEVICE_PATH_PROTOCOL *Node)
{
  BOOLEAN IsUsb = FALSE;

  while (DevicePathNodeLength(Node) >= kMinNodeLength && !IsDevicePathEnd(Node)) {
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == MSG_USB_DP) {
      IsUsb = TRUE;
      break;
    }
    Node = NextDevicePathNode(Node);
  }
  return IsUsb;
}

/** Open the log file below Root, creating it when it is missing.  A volume
    that takes neither open (a write-protected stick) is shown on screen. **/
EFI_FILE_PROTOCOL *OpenLogFile(IN EFI_FILE_PROTOCOL *Root)
{
  EFI_FILE_PROTOCOL *File = NULL;
  EFI_STATUS         Status;

  Status = Root->Open(Root, &File, (CHAR16 *)kLogFilePath, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR(Status)) {
    Status = Root->Open(Root, &File, (CHAR16 *)kLogFilePath,
                        EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  }
  if (EFI_ERROR(Status)) {
    ConsolePrint(u"\nGetUsbFileHandle Open failed\n");
    File = NULL;
  }
  return File;
}

/** The open log file of the volume on Handle, or NULL when the volume is
    not USB, has no "\VarnikLog" or cannot take the file. **/
EFI_FILE_PROTOCOL *OpenLogOnVolume(IN EFI_HANDLE Handle)
{
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem;
  EFI_DEVICE_PATH_PROTOCOL        *DevicePath;
  EFI_FILE_PROTOCOL               *Root;
  EFI_FILE_PROTOCOL               *Directory;
  EFI_FILE_PROTOCOL               *File = NULL;

  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem))) {
    goto Exit;
  }
  DevicePath = DevicePathFromHandle(Handle);
  if (DevicePath == NULL || !IsUsbDevicePath(DevicePath)) {
    goto Exit;
  }
  if (EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root))) {
    goto Exit;
  }
  if (EFI_ERROR(Root->Open(Root, &Directory, (CHAR16 *)kLogDirectoryPath, EFI_FILE_MODE_READ, 0))) {
    goto CloseRoot;
  }
  File = OpenLogFile(Root);
  Directory->Close(Directory);

CloseRoot:
  Root->Close(Root);
Exit:
  return File;
}

}  // namespace

/**
  Open the log file on the first suitable USB volume.
  @retval EFI_SUCCESS   *FileHandle is open; the caller closes it.
  @retval EFI_NOT_FOUND no volume could take the log; *FileHandle is NULL.
**/
EFI_STATUS GetUsbFileHandle(OUT EFI_FILE_PROTOCOL **FileHandle)
{
  EFI_HANDLE *Handles = NULL;
  UINTN       HandleCount = 0;
  EFI_STATUS  Status;

  *FileHandle = NULL;
  Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR(Status) || HandleCount == 0) {
    goto Exit;
  }
  for (UINTN Index = 0; Index < HandleCount && *FileHandle == NULL; Index++) {
    *FileHandle = OpenLogOnVolume(Handles[Index]);
  }

Exit:
  if (Handles != NULL) {
    FreePool(Handles);
  }
  return (*FileHandle != NULL) ? EFI_SUCCESS : EFI_NOT_FOUND;
}
