/** @file
  Byte-wise memory operations.  Plain loops: the buffers here are small
  (lines, records, headers) and the EFI image has no C library to call.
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
  UINT8 *Bytes = (UINT8 *)Buffer;

  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = Value;
  }
  return Buffer;
}

/** Copy Length bytes; copies backwards when the destination starts inside
    the source, so overlapping moves keep the source's bytes. */
VOID *CopyMem(OUT VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length)
{
  UINT8       *Destination = (UINT8 *)DestinationBuffer;
  CONST UINT8 *Source      = (CONST UINT8 *)SourceBuffer;

  if (Destination == Source || Length == 0) {
    return DestinationBuffer;
  }
  if ((UINTN)Destination > (UINTN)Source && (UINTN)Destination - (UINTN)Source < Length) {
    for (UINTN Index = Length; Index > 0; Index--) {
      Destination[Index - 1] = Source[Index - 1];
    }
  } else {
    for (UINTN Index = 0; Index < Length; Index++) {
      Destination[Index] = Source[Index];
    }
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
