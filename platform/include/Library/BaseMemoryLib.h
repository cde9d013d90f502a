/** @file
  Memory fill, copy and compare.  Fill and copy go through memset and
  memmove: in the EFI image, which has no C library, those are our own
  routines (platform/efi/MemoryShims.cpp); on the host, the C library's.
**/
#ifndef PLATFORM_BASE_MEMORY_LIB_H_
#define PLATFORM_BASE_MEMORY_LIB_H_

#include <Uefi.h>

/** Fill Length bytes of Buffer with zeros; returns Buffer. */
VOID *ZeroMem(OUT VOID *Buffer, IN UINTN Length);

/** Fill Length bytes of Buffer with Value; returns Buffer. */
VOID *SetMem(OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value);

/** Copy Length bytes; source and destination may overlap.  Returns
    DestinationBuffer. */
VOID *CopyMem(OUT VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);

/** Compare Length bytes: 0 when equal, else the difference of the first
    differing bytes (destination minus source) as unsigned values. */
INTN CompareMem(IN CONST VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);

#endif
