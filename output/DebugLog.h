/** @file
  The USB trace log: every DebugLog call appends one 8-bit record to
  "\VarnikLog\boot.log" on the first USB volume that carries the directory.
  Nothing is cached between calls; a line that cannot be written is lost.
**/
#ifndef OUTPUT_DEBUG_LOG_H_
#define OUTPUT_DEBUG_LOG_H_

#include <Uefi.h>
#include <Protocol/SimpleFileSystem.h>

/** Format a UCS-2 PrintLib format and append it to the log (log only). **/
VOID DebugLog(IN CONST CHAR16 *Format, ...);

/** DebugLog with its arguments already gathered in Marker. **/
VOID VDebugLog(IN CONST CHAR16 *Format, IN VA_LIST Marker);

/**
  Open the log file on the first suitable USB volume.
  @retval EFI_SUCCESS   *FileHandle is open; the caller closes it.
  @retval EFI_NOT_FOUND no volume could take the log; *FileHandle is NULL.
**/
EFI_STATUS GetUsbFileHandle(OUT EFI_FILE_PROTOCOL **FileHandle);

#endif
