/*
  Link layout of the EFI image.  ld links the objects and libcrypto.a into an
  ELF shared object laid out so that objcopy can turn it into a PE32+ image
  one-to-one: the ELF addresses become the image's RVAs, hence ImageBase 0.

  objcopy keeps only .text, .reloc, .data, .dynamic and .rela, so everything
  the program reads or writes at run time must land in one of them:
  read-only data, the constructor list, the GOT, .bss and COMMON symbols
  (libcrypto's OPENSSL_ia32cap_P) all go into .data, stored zero-filled.
*/
OUTPUT_FORMAT("elf64-x86-64", "elf64-x86-64", "elf64-x86-64")
OUTPUT_ARCH(i386:x86-64)
ENTRY(_ModuleEntryPoint)

SECTIONS
{
  . = 0;
  __ImageBase = .;

  /* The first page holds the PE headers objcopy writes. */
  . = 0x1000;
  .text : {
    *(.text .text.* .gnu.linkonce.t.*)
  }

  /* The PE loader refuses an image without base relocations ("relocations
     stripped"); platform/efi/RelocSection.cpp provides an empty block.  The
     real fix-ups are applied by the start-up code from .rela. */
  . = ALIGN(4096);
  .reloc : {
    KEEP(*(.reloc))
  }

  . = ALIGN(4096);
  .data : {
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(8);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.* .gnu.linkonce.d.*)
    *(.got .got.plt)
    *(.bss .bss.* .gnu.linkonce.b.*)
    *(COMMON)
  }

  . = ALIGN(4096);
  .dynamic : {
    *(.dynamic)
  }

  . = ALIGN(4096);
  .rela : {
    *(.rela .rela.*)
  }

  /* Needed by ld for a shared object, dropped by objcopy. */
  . = ALIGN(4096);
  .dynsym  : { *(.dynsym) }
  .dynstr  : { *(.dynstr) }
  .hash    : { *(.hash) }
  .gnu.hash : { *(.gnu.hash) }

  /DISCARD/ : {
    /* x86_64cpuid.o's .init fragment calls OPENSSL_cpuid_setup between
       crti and crtn, which do not exist here: the start-up code calls it. */
    *(.init)
    *(.fini)
    *(.fini_array .fini_array.* .dtors .dtors.*)
    *(.eh_frame .eh_frame_hdr)
    *(.note .note.*)
    *(.comment)
    *(.interp)
  }
}
