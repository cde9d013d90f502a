/** @file
  IfConfigSetIp6Policy: brings one interface up over IPv6, the counterpart
  of IfConfigSetDhcpPolicy in an image built for IPv6.  It checks the link
  as the IPv4 bring-up does, switches the interface's IPv6 configuration to
  the automatic policy after a one-second pause (by way of the manual one
  when it is automatic already, so that the address configuration starts
  anew), and then reads the interface information once a second, at most
  fourteen times, until it holds a global address: the firmware takes one
  from the router's advertisement (SLAAC) or from DHCPv6, as the router's
  flags ask (measured on OVMF: either alone is enough).  A link-local
  address is not enough: it reaches no server beyond the link.  When the
  bring-up ends without one, the record says why (Ip6Fault): no router
  advertised, a router advertised but no global address came, or the
  link-local address is held by another host (the policy refused, or no
  address at all).
**/
#include "netif/Ip6Internal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

/// The name in the lines of this bring-up.
constexpr CONST CHAR16 *kCaller = u"IfConfigSetIp6Policy";

/// Address queries allowed before the bring-up gives up, as over IPv4.
constexpr UINTN kAddressTries = 14;

/// The interface information of one bring-up, in a buffer of its own.
typedef struct {
  EFI_IP6_CONFIG_INTERFACE_INFO *Info;
  UINTN                          Size;
} IP6_INFO_BUFFER;

/**
  Like DHCP over IPv4, the automatic policy set again is no change, so a
  retry would only wait on the configuration that already failed.  When it
  is automatic already, set it to manual first, which drops the addresses
  it configured; the automatic policy then starts with a new router
  solicitation and a new DHCPv6 exchange.  A failure here is logged and
  leaves the automatic policy to go on as before.
**/
VOID LeaveAutomaticPolicy(IN EFI_IP6_CONFIG_PROTOCOL *Ip6Config) {
  CHAR16                StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_IP6_CONFIG_POLICY Policy;
  UINTN                 Size;
  EFI_STATUS            Status;

  Size   = sizeof(Policy);
  Status = Ip6Config->GetData(Ip6Config, Ip6ConfigDataTypePolicy, &Size, &Policy);
  if (!EFI_ERROR(Status) && Policy == Ip6ConfigPolicyAutomatic) {
    Policy = Ip6ConfigPolicyManual;
    Status = Ip6Config->SetData(Ip6Config, Ip6ConfigDataTypePolicy, sizeof(Policy), &Policy);
    if (EFI_ERROR(Status)) {
      DebugLog(u"IfConfigSetIp6Policy(): ERROR: SetData() manual policy for a new configuration failed [%d] %s\n",
               IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
    } else {
      DebugLog(u"IfConfigSetIp6Policy(): INFO: SetData() manual policy first, for a new configuration\n");
    }
  }
}

/** Switch the interface's IPv6 configuration to automatic, anew. **/
EFI_STATUS SwitchToAutomatic(IN EFI_IP6_CONFIG_PROTOCOL *Ip6Config) {
  CHAR16                StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_IP6_CONFIG_POLICY Policy;
  EFI_STATUS            Status;

  LeaveAutomaticPolicy(Ip6Config);
  Policy = Ip6ConfigPolicyAutomatic;
  Status = Ip6Config->SetData(Ip6Config, Ip6ConfigDataTypePolicy, sizeof(Policy), &Policy);
  if (EFI_ERROR(Status)) {
    LogAndShow(u"IfConfigSetIp6Policy(): ERROR: SetData() EFI_IP6_CONFIG_POLICY failed %d %s\n",
               IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
  } else {
    DebugLog(u"IfConfigSetIp6Policy(): SUCCESS SetData() EFI_IP6_CONFIG_POLICY\n");
  }
  return Status;
}

/**
  The address wait: one query per pass, a one-second pause after each one
  that finds no global address.
  @retval EFI_SUCCESS  the interface holds a global address, copied into the record.
  @retval EFI_TIMEOUT  all tries were spent.
  @retval other        a query failed.
**/
EFI_STATUS WaitForGlobalAddress(IN IFCONFIG_NIC_DATA *NicData, IN EFI_EVENT Timer, IN CONST CHAR16 *Name,
                                IN OUT IP6_INFO_BUFFER *Buffer) {
  CHAR16                      StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  CONST EFI_IP6_ADDRESS_INFO *Global;
  CONST CHAR16               *Kind;
  UINTN                       Tries;
  EFI_STATUS                  Status;

  Kind  = NicData->IsWireless ? u"Wireless" : u"Ethernet";
  Tries = kAddressTries;
  for (;;) {
    IfConfigShowCountdown(Kind, Name, u"IPv6", Tries);
    Status = IfConfigReadIp6Info(NicData->Ip6Config, &Buffer->Info, &Buffer->Size);
    if (EFI_ERROR(Status)) {
      DebugLog(u"IfConfigSetIp6Policy(): ERROR: GetData() Ip6ConfigDataTypeInterfaceInfo failed [%d]\n",
               IfConfigLow32(Status));
      ConsolePrint(u"IfConfigSetIp6Policy(): ERROR: GetData() Ip6ConfigDataTypeInterfaceInfo failed [%d] %s\n",
                   IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
      break;
    }
    Global = IfConfigIp6GlobalAddress(Buffer->Info);
    if (Global != NULL) {
      CopyMem(&NicData->Ip6Address, &Global->Address, sizeof(NicData->Ip6Address));
      gNicConfigured = TRUE;
      break;
    }

    IfConfigWaitOneSecond(Timer);
    Tries--;
    LogAndShow(u"IfConfigSetIp6Policy(): GetData() Ip6ConfigDataTypeInterfaceInfo w/ no global IPv6 address, go to next try #[%d]\n",
               IfConfigLow32(Tries));
    if (Tries == 0) {
      Status = EFI_TIMEOUT;
      break;
    }
  }
  return Status;
}

/** Why the wait found no global address, from the last information read. **/
IFCONFIG_IP6_FAULT FaultOfInformation(IN CONST EFI_IP6_CONFIG_INTERFACE_INFO *Info) {
  IFCONFIG_IP6_FAULT Fault = IP6_FAULT_NO_ROUTER;

  if (Info == NULL || Info->AddressInfoCount == 0) {
    // The firmware lists an address only once it passed duplicate address
    // detection, and the link-local one comes first and on its own.
    Fault = IP6_FAULT_DUPLICATE;
  } else if (IfConfigIp6RouterSeen(Info)) {
    Fault = IP6_FAULT_LINK_LOCAL_ONLY;
  }
  return Fault;
}

/**
  Measured on OVMF: with the link-local address held by another host, the
  automatic policy is refused with EFI_DEVICE_ERROR and the interface holds
  no address at all.  Tells that case from other refusals.
**/
IFCONFIG_IP6_FAULT FaultOfRefusedPolicy(IN IFCONFIG_NIC_DATA *NicData, IN EFI_STATUS Status,
                                        IN OUT IP6_INFO_BUFFER *Buffer) {
  IFCONFIG_IP6_FAULT Fault = IP6_FAULT_NONE;

  if (Status == EFI_DEVICE_ERROR &&
      !EFI_ERROR(IfConfigReadIp6Info(NicData->Ip6Config, &Buffer->Info, &Buffer->Size)) &&
      Buffer->Info->AddressInfoCount == 0) {
    Fault = IP6_FAULT_DUPLICATE;
  }
  return Fault;
}

/** Log every address and route of Info, the picture the wait ended with. **/
VOID LogInformation(IN CONST EFI_IP6_CONFIG_INTERFACE_INFO *Info) {
  CHAR16 Text[IFCONFIG_IP6_TEXT_LENGTH];
  CHAR16 Gateway[IFCONFIG_IP6_TEXT_LENGTH];

  for (UINT32 Index = 0; Info != NULL && Info->AddressInfo != NULL && Index < Info->AddressInfoCount; Index++) {
    DebugLog(u"IfConfigSetIp6Policy(): INFO: address [%s/%d]\n", IfConfigIp6ToText(Text, &Info->AddressInfo[Index].Address),
             Info->AddressInfo[Index].PrefixLength);
  }
  for (UINT32 Index = 0; Info != NULL && Info->RouteTable != NULL && Index < Info->RouteCount; Index++) {
    CONST EFI_IP6_ROUTE_TABLE *Route = &Info->RouteTable[Index];
    DebugLog(u"IfConfigSetIp6Policy(): INFO: route [%s/%d] via [%s]\n", IfConfigIp6ToText(Text, &Route->Destination),
             Route->PrefixLength, IfConfigIp6ToText(Gateway, &Route->Gateway));
  }
}

/**
  Read the DNS servers the interface learned (from DHCPv6, stateful or
  not) once it holds its address; logs them or their absence and keeps
  their number in DhcpDnsCount, which the failure causes read.
**/
VOID ReadDnsServers(IN IFCONFIG_NIC_DATA *NicData) {
  CHAR16            Text[IFCONFIG_IP6_TEXT_LENGTH];
  EFI_IPv6_ADDRESS *Servers;
  UINTN             Count;
  EFI_STATUS        Status;

  Status                = IfConfigReadIp6DnsServers(NicData->Ip6Config, &Servers, &Count);
  NicData->DhcpDnsCount = (UINT32)Count;
  for (UINTN Index = 0; Index < Count; Index++) {
    DebugLog(u"IfConfigSetIp6Policy(): INFO: DNS server [%s]\n", IfConfigIp6ToText(Text, &Servers[Index]));
  }
  if (Status == EFI_NOT_FOUND) {
    DebugLog(u"IfConfigSetIp6Policy(): INFO: no IPv6 DNS server\n");
  } else if (EFI_ERROR(Status)) {
    DebugLog(u"IfConfigSetIp6Policy(): ERROR: GetData() Ip6ConfigDataTypeDnsServer failed [%d]\n",
             IfConfigLow32(Status));
  }
  if (Servers != NULL) {
    FreePool(Servers);
  }
}

/** The automatic policy and the address wait, once the link is there. **/
EFI_STATUS ConfigureAndWait(IN IFCONFIG_NIC_DATA *NicData, IN CONST CHAR16 *Name, IN OUT IP6_INFO_BUFFER *Buffer) {
  EFI_EVENT  Timer = NULL;
  EFI_STATUS Status;

  gNicConfigured = FALSE;
  Status = gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Timer);
  if (EFI_ERROR(Status)) {
    Timer = NULL;
    LogAndShow(u"IfConfigSetIp6Policy(): ERROR: Could not create Timer event\n");
    goto Exit;
  }
  IfConfigWaitOneSecond(Timer);
  Status = SwitchToAutomatic(NicData->Ip6Config);
  if (EFI_ERROR(Status)) {
    NicData->Ip6Fault = FaultOfRefusedPolicy(NicData, Status, Buffer);
    goto Exit;
  }
  Status = WaitForGlobalAddress(NicData, Timer, Name, Buffer);
  if (Status == EFI_SUCCESS) {
    ReadDnsServers(NicData);
  } else if (Status == EFI_TIMEOUT) {
    NicData->Ip6Fault = FaultOfInformation(Buffer->Info);
  }

Exit:
  if (Timer != NULL) {
    gBS->CloseEvent(Timer);
  }
  return Status;
}

}  // namespace

/**
  Bring the interface of NicData up over IPv6.
  @retval EFI_SUCCESS   the interface holds a global IPv6 address (in
                        Ip6Address); gNicConfigured is TRUE.
  @retval EFI_TIMEOUT   fourteen queries brought no global address; Ip6Fault says why.
  @retval EFI_NO_MEDIA  no link within 5 s; gNicConfigured unchanged.
  @retval other         no IPv6 configuration protocol on the interface, the
                        link state could not be read (gNicConfigured
                        unchanged), or the timer, the policy or a query failed.
**/
EFI_STATUS IfConfigSetIp6Policy(IN IFCONFIG_NIC_DATA *NicData) {
  CHAR16          Name[IFCONFIG_NAME_LENGTH];
  CONST CHAR16   *ShownName;
  IP6_INFO_BUFFER Buffer = { NULL, 0 };
  EFI_STATUS      Status;

  // The waiting lines name the interface as its IPv4 information did at
  // discovery, as the rest of the run names it.
  ShownName = IfConfigCopyShownName(NicData, Name);
  NicData->Ip6Fault = IP6_FAULT_NONE;
  ZeroMem(&NicData->Ip6Address, sizeof(NicData->Ip6Address));

  Status = IfConfigOpenIp6Config(NicData, kCaller);
  if (!EFI_ERROR(Status)) {
    Status = IfConfigCheckLink(NicData, kCaller);
  }
  if (!EFI_ERROR(Status)) {
    Status = ConfigureAndWait(NicData, ShownName, &Buffer);
  }

  LogInformation(Buffer.Info);
  if (Status == EFI_SUCCESS) {
    PrintStationAddress6(&NicData->Ip6Address);
  }
  if (Buffer.Info != NULL) {
    FreePool(Buffer.Info);
  }
  DebugLog(u"IfConfigSetIp6Policy(): End [%d]\n", IfConfigLow32(Status));
  return Status;
}
