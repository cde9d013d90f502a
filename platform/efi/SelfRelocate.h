/** @file
  Self-relocation of the EFI image from its ELF dynamic section.

  The image is linked at address 0 and loaded wherever the firmware puts it.
  Its only base relocations are R_X86_64_RELATIVE records in .rela, which the
  PE loader does not know about, so the start-up code applies them itself
  before anything reads a pointer from the image's data.
**/
#ifndef PLATFORM_EFI_SELF_RELOCATE_H_
#define PLATFORM_EFI_SELF_RELOCATE_H_

#include <Uefi.h>

/// One entry of the ELF dynamic section.
typedef struct {
  INT64  Tag;
  UINT64 Value;
} ELF64_DYN;

/// One ELF relocation with addend.
typedef struct {
  UINT64 Offset;
  UINT64 Info;
  INT64  Addend;
} ELF64_RELA;

static_assert(sizeof(ELF64_DYN) == 16, "Elf64_Dyn");
static_assert(sizeof(ELF64_RELA) == 24, "Elf64_Rela");

/**
  Apply every R_X86_64_RELATIVE relocation listed by Dynamic to the image
  loaded at ImageBase.  Runs before relocation, so it touches no global data.

  @retval EFI_SUCCESS     All relocations applied (or there were none).
  @retval EFI_LOAD_ERROR  The image holds a relocation of another kind, or a
                          relocation table this code cannot read; nothing
                          was changed.
**/
EFI_STATUS SelfRelocate(IN UINT8 *ImageBase, IN CONST ELF64_DYN *Dynamic);

#endif
