/** @file
  Which PC and which firmware a run is on: written to the trace log at the
  start of every run, one fact per line, with a short form on the screen.
**/
#ifndef IDENTITY_PC_IDENTITY_H_
#define IDENTITY_PC_IDENTITY_H_

#include <Uefi.h>

/**
  Log the firmware (UEFI revision, vendor and revision), the SMBIOS BIOS
  and system information, the Secure Boot state, whether a random-number
  source exists and each network adapter; then show one screen line with
  the manufacturer, the product and the BIOS version.  A missing or
  damaged table gets an ERROR line and the rest is still logged.
**/
VOID LogPcIdentity(VOID);

#endif
