/** @file
  IfConfigLookUpName: our own DNS look-up of a host name, through the
  firmware's DNS4 protocol on the interface and the DNS servers it holds.

  The HTTP driver resolves the name inside Request and says only that
  Request failed: a name that does not resolve and a port that never
  answers both end it with EFI_TIMEOUT.  Asking the DNS server ourselves
  tells the two apart.  The look-up waits a few seconds at most and leaves
  nothing behind: child, event and the driver's answer are released here.
**/
#include "netif/IfConfigInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Dns4.h>
#include <Protocol/ServiceBinding.h>

namespace {

/// Pause between two polls of the look-up, and the polls allowed: 8 s in
/// all, more than a DNS driver's own tries take for a server that is silent.
constexpr UINTN kPollPauseUs = 10000;
constexpr UINTN kMaxPolls    = 800;

/// DNS servers the look-up asks at most.
constexpr UINTN kMaxServers = 4;

/// One look-up: the DNS child and what it needs until it is released.
struct NAME_LOOKUP {
  EFI_SERVICE_BINDING_PROTOCOL *Binding;
  EFI_HANDLE                    Child;
  EFI_DNS4_PROTOCOL            *Dns;
  EFI_DNS4_COMPLETION_TOKEN     Token;
  volatile BOOLEAN              Done;
  BOOLEAN                       Asked;   ///< the driver took the question
  EFI_IPv4_ADDRESS              Servers[kMaxServers];
  UINTN                         ServerCount;
};

/** Notify function of the look-up's token: marks it complete. **/
VOID EFIAPI LookupDone(IN EFI_EVENT Event, IN VOID *Context) {
  ((NAME_LOOKUP *)Context)->Done = TRUE;
}

/** Read up to kMaxServers DNS servers of the interface into Lookup. **/
EFI_STATUS ReadServers(IN EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, IN OUT NAME_LOOKUP *Lookup) {
  EFI_IPv4_ADDRESS *Servers = NULL;
  UINTN             Size    = 0;
  EFI_STATUS        Status;

  Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeDnsServer, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof(EFI_IPv4_ADDRESS)) {
    Status = EFI_NOT_FOUND;
    goto Exit;
  }
  Servers = (EFI_IPv4_ADDRESS *)AllocateZeroPool(Size);
  Status  = Servers == NULL ? EFI_OUT_OF_RESOURCES
                            : Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeDnsServer, &Size, Servers);
  if (!EFI_ERROR(Status)) {
    Lookup->ServerCount = Size / sizeof(EFI_IPv4_ADDRESS);
    Lookup->ServerCount = Lookup->ServerCount > kMaxServers ? kMaxServers : Lookup->ServerCount;
    CopyMem(Lookup->Servers, Servers, Lookup->ServerCount * sizeof(EFI_IPv4_ADDRESS));
  }

Exit:
  if (Servers != NULL) {
    FreePool(Servers);
  }
  return Status;
}

/** Create and configure the DNS child on NicHandle with the servers read. **/
EFI_STATUS OpenDnsChild(IN EFI_HANDLE NicHandle, IN OUT NAME_LOOKUP *Lookup) {
  EFI_DNS4_CONFIG_DATA Config;
  EFI_STATUS           Status;

  Status = gBS->HandleProtocol(NicHandle, &gEfiDns4ServiceBindingProtocolGuid, (VOID **)&Lookup->Binding);
  if (EFI_ERROR(Status)) {
    Lookup->Binding = NULL;
    goto Exit;
  }
  Status = Lookup->Binding->CreateChild(Lookup->Binding, &Lookup->Child);
  if (EFI_ERROR(Status)) {
    Lookup->Child = NULL;
    goto Exit;
  }
  Status = gBS->HandleProtocol(Lookup->Child, &gEfiDns4ProtocolGuid, (VOID **)&Lookup->Dns);
  if (EFI_ERROR(Status)) {
    Lookup->Dns = NULL;
    goto Exit;
  }
  ZeroMem(&Config, sizeof(Config));
  Config.DnsServerListCount = Lookup->ServerCount;
  Config.DnsServerList      = Lookup->Servers;
  Config.UseDefaultSetting  = TRUE;
  Config.EnableDnsCache     = TRUE;
  Config.Protocol           = EFI_DNS4_PROTOCOL_UDP;
  Status                    = Lookup->Dns->Configure(Lookup->Dns, &Config);

Exit:
  return Status;
}

/** Ask for Name and poll until the answer comes or the polls are spent. **/
EFI_STATUS AskForName(IN OUT NAME_LOOKUP *Lookup, IN CONST CHAR16 *Name) {
  EFI_STATUS Status;

  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LookupDone, Lookup, &Lookup->Token.Event);
  if (EFI_ERROR(Status)) {
    Lookup->Token.Event = NULL;
    goto Exit;
  }
  Status        = Lookup->Dns->HostNameToIp(Lookup->Dns, (CHAR16 *)Name, &Lookup->Token);
  Lookup->Asked = EFI_ERROR(Status) ? FALSE : TRUE;
  for (UINTN Polls = 0; !EFI_ERROR(Status) && !Lookup->Done && Polls < kMaxPolls; Polls++) {
    Lookup->Dns->Poll(Lookup->Dns);
    gBS->Stall(kPollPauseUs);
  }
  if (!EFI_ERROR(Status) && !Lookup->Done) {
    Lookup->Dns->Cancel(Lookup->Dns, &Lookup->Token);
    Status = EFI_TIMEOUT;
  } else if (!EFI_ERROR(Status)) {
    Status = Lookup->Token.Status;
  }

Exit:
  return Status;
}

/** Release the driver's answer, the event and the child. **/
VOID CloseLookup(IN OUT NAME_LOOKUP *Lookup) {
  DNS_HOST_TO_ADDR_DATA *Answer = Lookup->Done ? Lookup->Token.RspData.H2AData : NULL;

  if (Answer != NULL) {
    if (Answer->IpList != NULL) {
      FreePool(Answer->IpList);
    }
    FreePool(Answer);
  }
  if (Lookup->Token.Event != NULL) {
    gBS->CloseEvent(Lookup->Token.Event);
  }
  if (Lookup->Dns != NULL) {
    Lookup->Dns->Configure(Lookup->Dns, NULL);
  }
  if (Lookup->Child != NULL) {
    Lookup->Binding->DestroyChild(Lookup->Binding, Lookup->Child);
  }
}

}  // namespace

IFCONFIG_NAME_LOOKUP IfConfigLookUpName(IN CONST IFCONFIG_NIC_DATA *NicData, IN CONST CHAR16 *Name) {
  NAME_LOOKUP          Lookup;
  IFCONFIG_NAME_LOOKUP Result = IFCONFIG_NAME_NOT_LOOKED_UP;
  EFI_STATUS           Status = EFI_NOT_FOUND;

  ZeroMem(&Lookup, sizeof(Lookup));
  if (NicData == NULL || NicData->Ip4Config2 == NULL) {
    goto Exit;
  }
  Status = ReadServers(NicData->Ip4Config2, &Lookup);
  if (!EFI_ERROR(Status)) {
    Status = OpenDnsChild(NicData->NicHandle, &Lookup);
  }
  if (EFI_ERROR(Status)) {
    DebugLog(u"IfConfigLookUpName(): INFO: no DNS look-up of [%ls] possible [%d]\n", Name, IfConfigLow32(Status));
    goto Close;
  }
  Status = AskForName(&Lookup, Name);
  if (!Lookup.Asked) {
    DebugLog(u"IfConfigLookUpName(): INFO: the DNS look-up of [%ls] failed [%d]\n", Name, IfConfigLow32(Status));
  } else if (!EFI_ERROR(Status) && Lookup.Token.RspData.H2AData != NULL && Lookup.Token.RspData.H2AData->IpCount > 0 &&
      Lookup.Token.RspData.H2AData->IpList != NULL) {
    CONST UINT8 *Address = Lookup.Token.RspData.H2AData->IpList[0].Addr;
    DebugLog(u"IfConfigLookUpName(): INFO: [%ls] resolves to %d.%d.%d.%d\n", Name, Address[0], Address[1],
             Address[2], Address[3]);
    Result = IFCONFIG_NAME_RESOLVED;
  } else {
    DebugLog(u"IfConfigLookUpName(): INFO: [%ls] does not resolve [%d]\n", Name,
             IfConfigLow32(EFI_ERROR(Status) ? Status : EFI_NOT_FOUND));
    Result = IFCONFIG_NAME_NOT_RESOLVED;
  }

Close:
  CloseLookup(&Lookup);
Exit:
  return Result;
}
