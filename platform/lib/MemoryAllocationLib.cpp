/** @file
  Pool allocation through boot services.  Boot-services data is what EDK II
  gives a UEFI application's pool and is freed the same way.
**/
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

/** Allocate AllocationSize bytes of pool; NULL when the firmware refuses. */
VOID *AllocatePool(IN UINTN AllocationSize)
{
  VOID *Buffer = NULL;

  if (gBS->AllocatePool(EfiBootServicesData, AllocationSize, &Buffer) != EFI_SUCCESS) {
    Buffer = NULL;
  }
  return Buffer;
}

/** Allocate AllocationSize bytes of pool filled with zeros; NULL on failure. */
VOID *AllocateZeroPool(IN UINTN AllocationSize)
{
  VOID *Buffer = AllocatePool(AllocationSize);

  if (Buffer != NULL) {
    ZeroMem(Buffer, AllocationSize);
  }
  return Buffer;
}

/** Allocate AllocationSize bytes of pool holding a copy of Buffer. */
VOID *AllocateCopyPool(IN UINTN AllocationSize, IN CONST VOID *Buffer)
{
  VOID *Copy = NULL;

  if (Buffer != NULL) {
    Copy = AllocatePool(AllocationSize);
    if (Copy != NULL) {
      CopyMem(Copy, Buffer, AllocationSize);
    }
  }
  return Copy;
}

/** Return Buffer to the pool.  NULL is ignored (there is nothing to free,
    and firmware would answer EFI_INVALID_PARAMETER). */
VOID FreePool(IN VOID *Buffer)
{
  if (Buffer != NULL) {
    gBS->FreePool(Buffer);
  }
}
