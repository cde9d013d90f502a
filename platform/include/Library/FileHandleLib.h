/** @file
  Helpers on open EFI_FILE_PROTOCOL handles.
**/
#ifndef PLATFORM_FILE_HANDLE_LIB_H_
#define PLATFORM_FILE_HANDLE_LIB_H_

#include <Uefi.h>
#include <Protocol/SimpleFileSystem.h>
#include <Guid/FileInfo.h>

/** A pool copy of the handle's EFI_FILE_INFO (the caller frees it); NULL when
    the handle is NULL, the information cannot be read or no pool is left. */
EFI_FILE_INFO *FileHandleGetInfo(IN EFI_FILE_HANDLE FileHandle);

/**
  The file's length in bytes, from its EFI_FILE_INFO.

  @retval EFI_SUCCESS            *Size holds the length.
  @retval EFI_INVALID_PARAMETER  FileHandle or Size is NULL.
  @retval EFI_DEVICE_ERROR       the file information could not be read.
**/
EFI_STATUS FileHandleGetSize(IN EFI_FILE_HANDLE FileHandle, OUT UINT64 *Size);

#endif
