/** @file
  Reading an interface's IPv6 configuration: the protocol on its handle,
  the interface information with its addresses and routes, the DNS
  servers, and what they tell about the link (a global address, a router).
**/
#include "netif/Ip6Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS IfConfigOpenIp6Config(IN IFCONFIG_NIC_DATA *NicData, IN CONST CHAR16 *Caller) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_STATUS Status = EFI_SUCCESS;

  if (NicData->Ip6Config == NULL) {
    Status = gBS->HandleProtocol(NicData->NicHandle, &gEfiIp6ConfigProtocolGuid, (VOID **)&NicData->Ip6Config);
    if (EFI_ERROR(Status)) {
      NicData->Ip6Config = NULL;
      LogAndShow(u"%ls(): ERROR: HandleProtocol() EFI_IP6_CONFIG_PROTOCOL failed [%d] %s\n", Caller,
                 IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
    }
  }
  return Status;
}

EFI_STATUS IfConfigReadIp6Info(IN EFI_IP6_CONFIG_PROTOCOL *Ip6Config, IN OUT EFI_IP6_CONFIG_INTERFACE_INFO **Info,
                               IN OUT UINTN *Size) {
  EFI_STATUS Status;

  Status = Ip6Config->GetData(Ip6Config, Ip6ConfigDataTypeInterfaceInfo, Size, *Info);
  while (Status == EFI_BUFFER_TOO_SMALL) {
    // Addresses and routes follow the record in the same buffer: it grows
    // as they are learned.  Never smaller than the record itself.
    if (*Info != NULL) {
      FreePool(*Info);
    }
    if (*Size < sizeof(EFI_IP6_CONFIG_INTERFACE_INFO)) {
      *Size = sizeof(EFI_IP6_CONFIG_INTERFACE_INFO);
    }
    *Info = (EFI_IP6_CONFIG_INTERFACE_INFO *)AllocateZeroPool(*Size);
    if (*Info == NULL) {
      *Size  = 0;
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Status = Ip6Config->GetData(Ip6Config, Ip6ConfigDataTypeInterfaceInfo, Size, *Info);
  }
  return Status;
}

CONST EFI_IP6_ADDRESS_INFO *IfConfigIp6GlobalAddress(IN CONST EFI_IP6_CONFIG_INTERFACE_INFO *Info) {
  CONST EFI_IP6_ADDRESS_INFO *Global = NULL;

  for (UINT32 Index = 0; Info != NULL && Info->AddressInfo != NULL && Index < Info->AddressInfoCount; Index++) {
    CONST EFI_IPv6_ADDRESS *Address = &Info->AddressInfo[Index].Address;
    if (Global == NULL && !IfConfigIp6IsZero(Address) && !IfConfigIp6IsLinkLocal(Address) && Address->Addr[0] != 0xFF) {
      Global = &Info->AddressInfo[Index];
    }
  }
  return Global;
}

BOOLEAN IfConfigIp6RouterSeen(IN CONST EFI_IP6_CONFIG_INTERFACE_INFO *Info) {
  BOOLEAN Seen = FALSE;

  for (UINT32 Index = 0; Info != NULL && Info->RouteTable != NULL && Index < Info->RouteCount; Index++) {
    CONST EFI_IP6_ROUTE_TABLE *Route = &Info->RouteTable[Index];
    if (!IfConfigIp6IsZero(&Route->Gateway) ||
        (!IfConfigIp6IsZero(&Route->Destination) && !IfConfigIp6IsLinkLocal(&Route->Destination))) {
      Seen = TRUE;
    }
  }
  return Seen;
}

EFI_STATUS IfConfigReadIp6DnsServers(IN EFI_IP6_CONFIG_PROTOCOL *Ip6Config, OUT EFI_IPv6_ADDRESS **Servers,
                                     OUT UINTN *Count) {
  UINTN      Size = 0;
  EFI_STATUS Status;

  *Servers = NULL;
  *Count   = 0;
  Status   = Ip6Config->GetData(Ip6Config, Ip6ConfigDataTypeDnsServer, &Size, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL && Size >= sizeof(EFI_IPv6_ADDRESS)) {
    *Servers = (EFI_IPv6_ADDRESS *)AllocateZeroPool(Size);
    Status   = (*Servers == NULL) ? EFI_OUT_OF_RESOURCES
                                  : Ip6Config->GetData(Ip6Config, Ip6ConfigDataTypeDnsServer, &Size, *Servers);
  } else if (Status == EFI_BUFFER_TOO_SMALL || Status == EFI_SUCCESS) {
    Status = EFI_NOT_FOUND;   // an empty list
  }
  if (*Servers != NULL && EFI_ERROR(Status)) {
    FreePool(*Servers);
    *Servers = NULL;
  }
  if (*Servers != NULL) {
    *Count = Size / sizeof(EFI_IPv6_ADDRESS);
  }
  return Status;
}
