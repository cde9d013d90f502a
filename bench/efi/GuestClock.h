/** @file
  The guest's own clock and a side channel for its readings.

  The time-stamp counter is read by the guest itself, so under QEMU's
  instruction counting (-icount) it follows executed instructions instead of
  the host's load.  Readings leave the guest through the ISA debug port,
  which QEMU writes to a host file (-debugcon), so the console stays as the
  programs under test print it.
**/
#ifndef BENCH_EFI_GUEST_CLOCK_H_
#define BENCH_EFI_GUEST_CLOCK_H_

#include <Uefi.h>

/** The time-stamp counter. **/
UINT64 ReadGuestClock(VOID);

/** Write one line "<Ticks> <Text>\n" to the debug port; Text is cut at 96
    characters, and characters outside printable ASCII become '?'. **/
VOID WriteStampLine(IN UINT64 Ticks, IN CONST CHAR16 *Text);

#endif
