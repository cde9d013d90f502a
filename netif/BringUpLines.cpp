/** @file
  What the IPv4 and the IPv6 bring-up show alike: the interface's name as
  the call began, and the countdown line of each pass of the address wait.
**/
#include "netif/IfConfigInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include "output/LineFormat.h"

namespace {

/// Characters of the waiting line's buffer.
constexpr UINTN kLineLength = 80;

}  // namespace

CONST CHAR16 *IfConfigCopyShownName(IN CONST IFCONFIG_NIC_DATA *NicData, OUT CHAR16 *Name) {
  CONST CHAR16 *Shown = NULL;

  if (NicData->IfInfo != NULL) {
    ZeroMem(Name, IFCONFIG_NAME_LENGTH * sizeof(CHAR16));
    StrnCpyS(Name, IFCONFIG_NAME_LENGTH, NicData->IfInfo->Name, IFCONFIG_NAME_LENGTH - 1);
    Shown = Name;
  }
  return Shown;
}

VOID IfConfigShowCountdown(IN CONST CHAR16 *Kind, IN CONST CHAR16 *Name, IN CONST CHAR16 *Family, IN UINTN Tries) {
  CHAR16 Line[kLineLength];

  ZeroMem(Line, sizeof(Line));
  FormatLine(Line, kLineLength, u"%ls [%ls]: Obtaining %ls address. Waiting for %d sec.", Kind, Name, Family,
             IfConfigLow32(Tries));
  ConsolePrint(u"%s\n", Line);
}
