/** @file
  DebugLog: one 8-bit record per call appended to the USB trace log.

  Nothing is kept between calls: every record searches the volumes, opens
  the file, appends and closes it, so each line is on the stick before the
  call returns and a stick plugged in during the run picks up the lines
  that follow.  An image with the log upload also hands every record to
  the memory log (MemoryLog.h), stick or no stick.
**/
#include "output/DebugLog.h"

#include <Library/BaseLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

#include "output/MemoryLog.h"

namespace {

/// Formatting room: 511 characters and the terminator.
constexpr UINTN kFormatCharacters = 512;
/// Room of the 8-bit record.
constexpr UINTN kRecordBytes = 512;
/// Longest record: a longer text is cut, its line feed with it.
constexpr UINTN kMaxRecordBytes = 200;
static_assert(kMaxRecordBytes < kRecordBytes && kMaxRecordBytes < kFormatCharacters, "record room");

/** Store the first Length characters of Text as their low 8 bits. **/
VOID NarrowToRecord(IN CONST CHAR16 *Text, IN UINTN Length, OUT UINT8 *Record)
{
  for (UINTN Index = 0; Index < Length; Index++) {
    Record[Index] = (UINT8)(Text[Index] & 0xFF);
  }
}

/** Append Length bytes of Record after the last byte of the open log file.
    A file whose size or position cannot be had keeps what it holds. **/
VOID AppendRecord(IN EFI_FILE_PROTOCOL *File, IN UINT8 *Record, IN UINTN Length)
{
  UINT64     Size;
  UINTN      WriteSize = Length;
  EFI_STATUS Status;

  Status = FileHandleGetSize(File, &Size);
  // A new or empty file is written from position 0 as it is opened.
  if (!EFI_ERROR(Status) && Size != 0) {
    Status = File->SetPosition(File, Size);
  }
  // A short or failed write costs only this line; the run goes on.
  if (!EFI_ERROR(Status)) {
    File->Write(File, &WriteSize, Record);
  }
}

}  // namespace

/** DebugLog with the arguments already gathered in Marker. **/
VOID VDebugLog(IN CONST CHAR16 *Format, IN VA_LIST Marker)
{
  CHAR16            *Formatted;
  UINT8             *Record;
  EFI_FILE_PROTOCOL *File;
  UINTN              Length;

  Formatted = (CHAR16 *)AllocateZeroPool(kFormatCharacters * sizeof(CHAR16));
  Record    = (UINT8 *)AllocateZeroPool(kRecordBytes);
  if (Formatted == NULL || Record == NULL) {
    goto Exit;
  }

  UnicodeVSPrint(Formatted, kFormatCharacters * sizeof(CHAR16), Format, Marker);

  Length = StrnLenS(Formatted, kMaxRecordBytes);
  NarrowToRecord(Formatted, Length, Record);
  // The upload's copy takes every record, with or without a stick.
  MemoryLogAppend(Record, Length);

  if (EFI_ERROR(GetUsbFileHandle(&File))) {
    goto Exit;
  }
  AppendRecord(File, Record, Length);
  File->Close(File);

Exit:
  if (Record != NULL) {
    FreePool(Record);
  }
  if (Formatted != NULL) {
    FreePool(Formatted);
  }
}

/** Format a UCS-2 PrintLib format and append it to the log (log only). **/
VOID DebugLog(IN CONST CHAR16 *Format, ...)
{
  VA_LIST Marker;

  VA_START(Marker, Format);
  VDebugLog(Format, Marker);
  VA_END(Marker);
}
