/** @file
  Time stamps of console output: every string that reaches the firmware's
  console is written to the debug port with the guest clock's reading, so a
  host script can time the phases of any program by the lines it prints.
**/
#ifndef BENCH_EFI_CONSOLE_STAMPS_H_
#define BENCH_EFI_CONSOLE_STAMPS_H_

#include <Uefi.h>

/**
  Wrap OutputString of the console's own protocol instance.  The instance is
  patched in place, so output that reaches it through a console splitter or
  the shell's console logger is stamped too.  The wrapper must stay in memory
  for as long as anything prints: the caller never returns before reset.
**/
VOID InstallConsoleStamps(VOID);

#endif
