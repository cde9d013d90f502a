/** @file
  MemoryLog: the copy of the run's log records for the upload at its end.

  The first records fill the head; once one does not fit, the head ends at
  its last line feed (the line it was in moves on) and every later byte goes
  to the tail, a ring that drops its oldest whole line when it needs room.
  So the copy is the first and the last lines of the run, and while nothing
  was dropped it is exactly the bytes of every record in order.
**/
#include "output/MemoryLog.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

#include "context/RunContext.h"

namespace {

/// Room of the line that stands in for the lines left out.
constexpr UINTN kLeftOutLineSize = 128;

typedef struct {
  BOOLEAN Taken;         ///< the log was taken: nothing more is kept
  BOOLEAN NoMemory;      ///< the buffers could not be had: nothing is kept
  UINT8  *Head;
  UINTN   HeadUsed;
  BOOLEAN HeadClosed;    ///< later bytes go to the tail
  UINT8  *Tail;          ///< ring of MEMORY_LOG_TAIL_BYTES
  UINTN   TailStart;     ///< offset of the oldest byte kept
  UINTN   TailUsed;
  UINT64  LinesLeftOut;
} MEMORY_LOG;

MEMORY_LOG mLog;

/** TRUE once both buffers exist; a failed allocation keeps nothing. **/
BOOLEAN HaveBuffers(VOID)
{
  if (mLog.Head == NULL && !mLog.NoMemory) {
    mLog.Head = (UINT8 *)AllocatePool(MEMORY_LOG_HEAD_BYTES);
    mLog.Tail = (UINT8 *)AllocatePool(MEMORY_LOG_TAIL_BYTES);
    if (mLog.Head == NULL || mLog.Tail == NULL) {
      mLog.NoMemory = TRUE;
    }
  }
  return !mLog.NoMemory;
}

/** Drop the tail's oldest line, up to and including its line feed. **/
VOID DropOldestLine(VOID)
{
  UINT8 Byte = 0;

  while (mLog.TailUsed > 0 && Byte != '\n') {
    Byte           = mLog.Tail[mLog.TailStart];
    mLog.TailStart = (mLog.TailStart + 1) % MEMORY_LOG_TAIL_BYTES;
    mLog.TailUsed--;
  }
  mLog.LinesLeftOut++;
}

/** Put Length bytes behind the newest of the tail, making room by lines. **/
VOID PutInTail(IN CONST UINT8 *Bytes, IN UINTN Length)
{
  for (UINTN Index = 0; Index < Length; Index++) {
    if (mLog.TailUsed == MEMORY_LOG_TAIL_BYTES) {
      DropOldestLine();
    }
    mLog.Tail[(mLog.TailStart + mLog.TailUsed) % MEMORY_LOG_TAIL_BYTES] = Bytes[Index];
    mLog.TailUsed++;
  }
}

/** End the head after its last line feed; the line it was in starts the tail. **/
VOID CloseHead(VOID)
{
  UINTN End = mLog.HeadUsed;

  while (End > 0 && mLog.Head[End - 1] != '\n') {
    End--;
  }
  mLog.HeadClosed = TRUE;
  PutInTail(mLog.Head + End, mLog.HeadUsed - End);
  mLog.HeadUsed = End;
}

/** Copy the tail ring, oldest byte first, to Destination. **/
VOID CopyTail(OUT UINT8 *Destination)
{
  UINTN First = MEMORY_LOG_TAIL_BYTES - mLog.TailStart;

  if (First > mLog.TailUsed) {
    First = mLog.TailUsed;
  }
  CopyMem(Destination, mLog.Tail + mLog.TailStart, First);
  CopyMem(Destination + First, mLog.Tail, mLog.TailUsed - First);
}

/** Free the buffers; nothing is kept any more. **/
VOID ReleaseBuffers(VOID)
{
  if (mLog.Head != NULL) {
    FreePool(mLog.Head);
  }
  if (mLog.Tail != NULL) {
    FreePool(mLog.Tail);
  }
  mLog.Head = NULL;
  mLog.Tail = NULL;
}

}  // namespace

/** Keep one log record; see MemoryLog.h. **/
VOID MemoryLogAppend(IN CONST UINT8 *Record, IN UINTN Length)
{
  if (gLogUploadUrl == NULL || mLog.Taken || Length == 0 || !HaveBuffers()) {
    return;
  }
  if (!mLog.HeadClosed && mLog.HeadUsed + Length <= MEMORY_LOG_HEAD_BYTES) {
    CopyMem(mLog.Head + mLog.HeadUsed, Record, Length);
    mLog.HeadUsed += Length;
    return;
  }
  if (!mLog.HeadClosed) {
    CloseHead();
  }
  PutInTail(Record, Length);
}

/** The kept log as one new buffer; see MemoryLog.h. **/
EFI_STATUS MemoryLogTake(OUT UINT8 **Body, OUT UINTN *Length, OUT UINT64 *LinesLeftOut)
{
  CHAR8      LeftOut[kLeftOutLineSize];
  UINTN      LeftOutLength = 0;
  EFI_STATUS Status        = EFI_SUCCESS;

  *Body         = NULL;
  *Length       = 0;
  *LinesLeftOut = mLog.LinesLeftOut;
  if (gLogUploadUrl == NULL || mLog.Taken) {
    return EFI_NOT_STARTED;
  }
  mLog.Taken = TRUE;
  if (mLog.NoMemory) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Exit;
  }
  if (mLog.LinesLeftOut > 0) {
    LeftOutLength = AsciiSPrint(LeftOut, sizeof(LeftOut),
                                "LogUpload(): INFO: %lu lines left out here: the log outgrew the %u KiB kept\n",
                                mLog.LinesLeftOut, (UINT32)((MEMORY_LOG_HEAD_BYTES + MEMORY_LOG_TAIL_BYTES) / 1024));
  }
  *Length = mLog.HeadUsed + LeftOutLength + mLog.TailUsed;
  if (*Length == 0) {
    goto Exit;
  }
  *Body = (UINT8 *)AllocatePool(*Length);
  if (*Body == NULL) {
    *Length = 0;
    Status  = EFI_OUT_OF_RESOURCES;
    goto Exit;
  }
  CopyMem(*Body, mLog.Head, mLog.HeadUsed);
  CopyMem(*Body + mLog.HeadUsed, LeftOut, LeftOutLength);
  CopyTail(*Body + mLog.HeadUsed + LeftOutLength);

Exit:
  ReleaseBuffers();
  return Status;
}

/** Forget the kept log; see MemoryLog.h. **/
VOID MemoryLogForget(VOID)
{
  ZeroMem(&mLog, sizeof(mLog));
}
