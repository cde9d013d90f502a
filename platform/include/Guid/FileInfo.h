/** @file
  EFI_FILE_INFO, the information record of EFI_FILE_PROTOCOL.GetInfo.

  The record ends in the variable-length file name, so its fixed part is
  SIZE_OF_EFI_FILE_INFO (80) bytes, not sizeof(EFI_FILE_INFO) (88).
**/
#ifndef PLATFORM_GUID_FILE_INFO_H_
#define PLATFORM_GUID_FILE_INFO_H_

#include <Uefi.h>

#define EFI_FILE_INFO_ID \
  { 0x09576E92, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

extern EFI_GUID gEfiFileInfoGuid;

typedef struct {
  UINT64   Size;            // the whole record, name and terminator included
  UINT64   FileSize;        // the file's length in bytes
  UINT64   PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64   Attribute;
  CHAR16   FileName[1];     // NUL-terminated, variable length
} EFI_FILE_INFO;

#define SIZE_OF_EFI_FILE_INFO OFFSET_OF(EFI_FILE_INFO, FileName)

static_assert(SIZE_OF_EFI_FILE_INFO == 80, "EFI_FILE_INFO fixed part");
static_assert(offsetof(EFI_FILE_INFO, FileSize) == 8, "FileSize");
static_assert(offsetof(EFI_FILE_INFO, CreateTime) == 24, "CreateTime");
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72, "Attribute");

#endif
