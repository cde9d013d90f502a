/** @file
  LogPcIdentity: the facts of the PC and its firmware at the start of a
  run, in a fixed order, and their short form on the screen.
**/
#include "identity/PcIdentity.h"

#include "identity/IdentityInternal.h"
#include "output/ConsolePrint.h"
#include "output/LineFormat.h"

/// Characters of the screen line's buffer, the terminator included.
#define IDENTITY_SCREEN_LINE_LENGTH 80

/** Log every fact, then show manufacturer, product and BIOS version. **/
VOID LogPcIdentity(VOID)
{
  PC_IDENTITY_SUMMARY Summary;
  CHAR16              Line[IDENTITY_SCREEN_LINE_LENGTH];

  LogFirmwareIdentity();
  LogSmbiosIdentity(&Summary);
  LogSecureBootState();
  LogRngPresence();
  LogNetworkAdapters();

  FormatLine(Line, IDENTITY_SCREEN_LINE_LENGTH, u"PC: %a %a, BIOS %a", Summary.Manufacturer, Summary.ProductName,
             Summary.BiosVersion);
  ConsolePrint(u"%s\n", Line);
}
