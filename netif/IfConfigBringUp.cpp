/** @file
  IfConfigBringUp: the bring-up of the IP version the image was built for.
**/
#include "context/RunContext.h"
#include "netif/IfConfig.h"

/** IPv6 through its configuration protocol, or IPv4 by DHCP. **/
EFI_STATUS IfConfigBringUp(IN IFCONFIG_NIC_DATA *NicData) {
  return UseIpv6() ? IfConfigSetIp6Policy(NicData) : IfConfigSetDhcpPolicy(NicData);
}
