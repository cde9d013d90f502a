/** @file
  Memory operations.

  Fill and copy go through the compiler's memset/memmove: in the EFI image
  those are our own word-wise routines (platform/efi/MemoryShims.cpp), on
  the host the C library's.  The body loop copies the whole downloaded file
  through CopyMem, so a byte loop here would cost a gigabyte of byte moves.
**/
#include <Library/BaseMemoryLib.h>

/** Fill Length bytes of Buffer with zeros; returns Buffer. */
VOID *ZeroMem(OUT VOID *Buffer, IN UINTN Length)
{
  return SetMem(Buffer, Length, 0);
}

/** Fill Length bytes of Buffer with Value; returns Buffer. */
VOID *SetMem(OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value)
{
  if (Length != 0) {
    __builtin_memset(Buffer, Value, Length);
  }
  return Buffer;
}

/** Copy Length bytes; overlapping moves keep the source's bytes.  Zero
    bytes touch neither pointer, so NULL is fine then. */
VOID *CopyMem(OUT VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length)
{
  if (Length != 0) {
    __builtin_memmove(DestinationBuffer, SourceBuffer, Length);
  }
  return DestinationBuffer;
}

/** Compare Length bytes: 0 when equal, else the difference of the first
    differing bytes as unsigned values. */
INTN CompareMem(IN CONST VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length)
{
  CONST UINT8 *First  = (CONST UINT8 *)DestinationBuffer;
  CONST UINT8 *Second = (CONST UINT8 *)SourceBuffer;

  for (UINTN Index = 0; Index < Length; Index++) {
    if (First[Index] != Second[Index]) {
      return (INTN)First[Index] - (INTN)Second[Index];
    }
  }
  return 0;
}
