/** @file
  PrintStationAddress: the one line that shows an interface's IPv4 address.
**/
#include "netif/IfConfigInternal.h"

/** Show Address (log, then screen); a NULL address only logs an error. **/
VOID PrintStationAddress(IN EFI_IPv4_ADDRESS *Address) {
  if (Address == NULL) {
    // Deliberately without a line break: the next log record follows on.
    DebugLog(u"PrintStationAddress(): ERROR: Station Ip Address Error");
  } else {
    LogAndShow(u"PrintStationAddress(): SUCCESS: %d.%d.%d.%d\n", Address->Addr[0], Address->Addr[1],
               Address->Addr[2], Address->Addr[3]);
  }
}
