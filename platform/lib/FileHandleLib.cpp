/** @file
  File information of an open file handle.
**/
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>

/**
  A pool copy of the handle's EFI_FILE_INFO.  The first GetInfo with an
  empty buffer asks the file system for the record's size (name included);
  a record shorter than the fixed part would make FileSize unreadable and
  counts as a failure.
**/
EFI_FILE_INFO *FileHandleGetInfo(IN EFI_FILE_HANDLE FileHandle)
{
  EFI_FILE_INFO *FileInfo = NULL;
  UINTN          InfoSize = 0;
  EFI_STATUS     Status;

  if (FileHandle == NULL) {
    goto Exit;
  }
  Status = FileHandle->GetInfo(FileHandle, &gEfiFileInfoGuid, &InfoSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL || InfoSize < SIZE_OF_EFI_FILE_INFO) {
    goto Exit;
  }
  FileInfo = (EFI_FILE_INFO *)AllocateZeroPool(InfoSize);
  if (FileInfo == NULL) {
    goto Exit;
  }
  Status = FileHandle->GetInfo(FileHandle, &gEfiFileInfoGuid, &InfoSize, FileInfo);
  if (EFI_ERROR(Status) || InfoSize < SIZE_OF_EFI_FILE_INFO) {
    FreePool(FileInfo);
    FileInfo = NULL;
  }

Exit:
  return FileInfo;
}

/** The file's length in bytes, from its EFI_FILE_INFO. */
EFI_STATUS FileHandleGetSize(IN EFI_FILE_HANDLE FileHandle, OUT UINT64 *Size)
{
  EFI_FILE_INFO *FileInfo;
  EFI_STATUS     Status = EFI_SUCCESS;

  if (FileHandle == NULL || Size == NULL) {
    Status = EFI_INVALID_PARAMETER;
    goto Exit;
  }
  FileInfo = FileHandleGetInfo(FileHandle);
  if (FileInfo == NULL) {
    Status = EFI_DEVICE_ERROR;
    goto Exit;
  }
  *Size = FileInfo->FileSize;
  FreePool(FileInfo);
Exit:
  return Status;
}
