/** @file
  IfConfigShowIp6Status: the IPv6 part of an interface's diagnostics in an
  image built for IPv6, read afresh from the firmware: every address with
  its prefix length, the advertised prefixes, the routers and the DNS
  servers, to the log and the screen.
**/
#include "netif/Ip6Internal.h"

#include <Library/MemoryAllocationLib.h>

namespace {

/** The addresses, then the prefixes and routers of the route table. **/
VOID ShowAddressesAndRoutes(IN CONST EFI_IP6_CONFIG_INTERFACE_INFO *Info) {
  CHAR16 Text[IFCONFIG_IP6_TEXT_LENGTH];

  for (UINT32 Index = 0; Info->AddressInfo != NULL && Index < Info->AddressInfoCount; Index++) {
    LogAndShow(u"IPv6 address: %s/%d\n", IfConfigIp6ToText(Text, &Info->AddressInfo[Index].Address),
               Info->AddressInfo[Index].PrefixLength);
  }
  for (UINT32 Index = 0; Info->RouteTable != NULL && Index < Info->RouteCount; Index++) {
    CONST EFI_IP6_ROUTE_TABLE *Route = &Info->RouteTable[Index];
    if (!IfConfigIp6IsZero(&Route->Gateway)) {
      LogAndShow(u"IPv6 router: %s\n", IfConfigIp6ToText(Text, &Route->Gateway));
    } else if (!IfConfigIp6IsZero(&Route->Destination) && !IfConfigIp6IsLinkLocal(&Route->Destination)) {
      LogAndShow(u"IPv6 prefix: %s/%d\n", IfConfigIp6ToText(Text, &Route->Destination), Route->PrefixLength);
    }
  }
  if (!IfConfigIp6RouterSeen(Info)) {
    LogAndShow(u"IPv6 router: none advertised\n");
  }
}

/** The DNS servers, or the line that there is none. **/
VOID ShowDnsServers(IN EFI_IP6_CONFIG_PROTOCOL *Ip6Config) {
  CHAR16            Text[IFCONFIG_IP6_TEXT_LENGTH];
  EFI_IPv6_ADDRESS *Servers;
  UINTN             Count;
  EFI_STATUS        Status;

  Status = IfConfigReadIp6DnsServers(Ip6Config, &Servers, &Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    LogAndShow(u"IPv6 DNS server: %s\n", IfConfigIp6ToText(Text, &Servers[Index]));
  }
  if (Status == EFI_NOT_FOUND) {
    LogAndShow(u"IPv6 DNS server: none\n");
  } else if (EFI_ERROR(Status)) {
    LogAndShow(u"ERROR: GetData() Ip6ConfigDataTypeDnsServer failed [%d]\n", IfConfigLow32(Status));
  }
  if (Servers != NULL) {
    FreePool(Servers);
  }
}

}  // namespace

VOID IfConfigShowIp6Status(IN IFCONFIG_NIC_DATA *NicData) {
  EFI_IP6_CONFIG_INTERFACE_INFO *Info = NULL;
  UINTN                          Size = 0;
  EFI_STATUS                     Status;

  if (EFI_ERROR(IfConfigOpenIp6Config(NicData, u"PrivateIfConfigResetAll"))) {
    return;   // the failure line is out; nothing was taken
  }
  Status = IfConfigReadIp6Info(NicData->Ip6Config, &Info, &Size);
  if (EFI_ERROR(Status)) {
    LogAndShow(u"ERROR: GetData() Ip6ConfigDataTypeInterfaceInfo failed [%d]\n", IfConfigLow32(Status));
  } else {
    ShowAddressesAndRoutes(Info);
  }
  ShowDnsServers(NicData->Ip6Config);
  if (Info != NULL) {
    FreePool(Info);
  }
}
