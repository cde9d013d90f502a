/** @file
  Console printing through the system table's ConOut, and the lookup of the
  firmware's configuration tables.
**/
#ifndef PLATFORM_UEFI_LIB_H_
#define PLATFORM_UEFI_LIB_H_

#include <Uefi.h>

/// Characters Print formats at most; its buffer holds one more for the
/// terminator.
#define PRINT_MAX_CHARACTERS 320

/**
  Format a UCS-2 format string (PrintLib syntax) into a pool buffer of 321
  characters and write it with gST->ConOut->OutputString.  A longer text is
  cut after 320 characters.  A UEFI console moves down a row on a line feed
  without returning to the first column, so every "\n" not already preceded
  by "\r" is written as "\r\n"; a lone "\r" stays as it is.

  @return the number of characters formatted (the carriage returns added
          for the console not counted); 0 when nothing was formatted,
          the buffer could not be allocated, or OutputString failed.  An
          empty text is not sent to the console.
**/
UINTN Print(IN CONST CHAR16 *Format, ...);

/** Print with its arguments already gathered in Marker, for callers that
    have a variadic front end of their own.  Otherwise as Print. */
UINTN VPrint(IN CONST CHAR16 *Format, IN VA_LIST Marker);

/** Print with an 8-bit format string; otherwise as Print. */
UINTN AsciiPrint(IN CONST CHAR8 *Format, ...);

/**
  The configuration table the firmware published under TableGuid.
  @retval EFI_SUCCESS   *Table is the entry's VendorTable.
  @retval EFI_NOT_FOUND no entry has that GUID; *Table is NULL.
**/
EFI_STATUS EfiGetSystemConfigurationTable(IN CONST EFI_GUID *TableGuid, OUT VOID **Table);

#endif
