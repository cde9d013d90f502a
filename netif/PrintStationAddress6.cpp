/** @file
  PrintStationAddress6: the line that shows an interface's IPv6 address, in
  the form of the IPv4 one.
**/
#include "netif/Ip6Internal.h"

/** Show Address (log, then screen). **/
VOID PrintStationAddress6(IN CONST EFI_IPv6_ADDRESS *Address) {
  CHAR16 Text[IFCONFIG_IP6_TEXT_LENGTH];

  LogAndShow(u"PrintStationAddress(): SUCCESS: %s\n", IfConfigIp6ToText(Text, Address));
}
