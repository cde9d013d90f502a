/** @file
  Pool memory from boot services.  Every buffer is EfiBootServicesData and
  is released by its owner with FreePool.
**/
#ifndef PLATFORM_MEMORY_ALLOCATION_LIB_H_
#define PLATFORM_MEMORY_ALLOCATION_LIB_H_

#include <Uefi.h>

/** Allocate AllocationSize bytes of pool; NULL when the firmware refuses. */
VOID *AllocatePool(IN UINTN AllocationSize);

/** Allocate AllocationSize bytes of pool filled with zeros; NULL on failure. */
VOID *AllocateZeroPool(IN UINTN AllocationSize);

/** Allocate AllocationSize bytes of pool holding a copy of Buffer; NULL on
    failure or when Buffer is NULL. */
VOID *AllocateCopyPool(IN UINTN AllocationSize, IN CONST VOID *Buffer);

/** Return Buffer to the pool.  NULL is ignored. */
VOID FreePool(IN VOID *Buffer);

#endif
