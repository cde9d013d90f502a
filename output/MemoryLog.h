/** @file
  The memory log of an image with the log upload: every record DebugLog
  writes, from the start of the run, kept in pool memory so that the run's
  log can be sent to the lab server at its end, byte for byte what the stick
  gets.  Bounded: the first MEMORY_LOG_HEAD_BYTES and the last
  MEMORY_LOG_TAIL_BYTES (whole lines) are kept; a log that outgrows them
  loses the lines in between, and its copy says how many.
**/
#ifndef OUTPUT_MEMORY_LOG_H_
#define OUTPUT_MEMORY_LOG_H_

#include <Uefi.h>

/// Bytes kept of the run's first records.
#define MEMORY_LOG_HEAD_BYTES (256U * 1024U)
/// Bytes kept of the run's last lines.
#define MEMORY_LOG_TAIL_BYTES (768U * 1024U)

/** Keep Length bytes of one log record; nothing in an image without the
    upload, or once the log has been taken. **/
VOID MemoryLogAppend(IN CONST UINT8 *Record, IN UINTN Length);

/**
  The kept log as one new pool buffer, which the caller frees: the first
  records, a line saying how many lines were left out (only when some were),
  the last lines.  From then on no record is kept and the memory is freed.

  @retval EFI_SUCCESS          *Body (NULL for an empty log) and *Length are set.
  @retval EFI_OUT_OF_RESOURCES the log or its copy found no memory; *Body is NULL.
  @retval EFI_NOT_STARTED      the image keeps no log (no upload), or it was taken.
**/
EFI_STATUS MemoryLogTake(OUT UINT8 **Body, OUT UINTN *Length, OUT UINT64 *LinesLeftOut);

/** Forget the kept log without freeing it: the host tests start each run
    with a new pool. **/
VOID MemoryLogForget(VOID);

#endif
