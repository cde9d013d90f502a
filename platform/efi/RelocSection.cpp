/** @file
  An empty PE base-relocation block.

  Without a .reloc section the PE image counts as "relocations stripped",
  and the firmware refuses to load it anywhere but its link address.  One
  block for page 0 with two padding entries (type 0, IMAGE_REL_BASED_ABSOLUTE)
  tells the loader there is nothing to fix; the start-up code applies the
  real relocations itself.
**/
#include <Uefi.h>

/// Page RVA, block size in bytes (header plus two 16-bit entries), entries.
__attribute__((section(".reloc"), used)) static const UINT32 gEmptyBaseRelocationBlock[3] = {0, 12, 0};
