/** @file
  IfConfigSetDhcpPolicy: brings one interface up by DHCP.  It checks the
  link, giving a link that is coming back (renegotiation after a reset) up
  to five seconds, switches the IPv4 configuration to DHCP after a one-second pause
  (by way of static when it is DHCP already, so that DHCP starts anew)
  and then queries the interface information once a second, at most
  fourteen times, until the firmware's DHCP has bound an address.
**/
#include "netif/IfConfigInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

/// Address queries allowed before the bring-up gives up.
constexpr UINTN kAddressTries = 14;

/** TRUE when this run has switched the interface of NicHandle to DHCP before. **/
BOOLEAN DhcpSetBefore(IN EFI_HANDLE NicHandle) {
  BOOLEAN Found = FALSE;

  for (UINTN Index = 0; Index < IFCONFIG_REMEMBERED_INTERFACES && !Found; Index++) {
    Found = gDhcpSetByThisRun[Index] == NicHandle ? TRUE : FALSE;
  }
  return Found;
}

/** Remember that this run switched the interface of NicHandle to DHCP. **/
VOID RememberDhcpSet(IN EFI_HANDLE NicHandle) {
  for (UINTN Index = 0; Index < IFCONFIG_REMEMBERED_INTERFACES && !DhcpSetBefore(NicHandle); Index++) {
    if (gDhcpSetByThisRun[Index] == NULL) {
      gDhcpSetByThisRun[Index] = NicHandle;
    }
  }
}

/**
  The firmware takes the DHCP policy set again as no change: it starts no
  new DHCP exchange, and a retry would only wait on the old one, whose
  DISCOVERs have spread out to half a minute apart or stopped.  So when the
  policy is DHCP already because of a bring-up of this run, set it to
  static first, which ends the old exchange; the DHCP policy then starts a
  new one.  A first bring-up keeps what the firmware holds (a lease of an
  HTTP Boot, say): the static step would drop it and cost seconds.  A
  failure here is logged and leaves the DHCP set to go on as before.
**/
VOID LeaveDhcpPolicy(IN EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2) {
  CHAR16                 StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_IP4_CONFIG2_POLICY Policy;
  UINTN                  Size;
  EFI_STATUS             Status;

  Size   = sizeof(Policy);
  Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypePolicy, &Size, &Policy);
  if (!EFI_ERROR(Status) && Policy == Ip4Config2PolicyDhcp) {
    Policy = Ip4Config2PolicyStatic;
    Status = Ip4Config2->SetData(Ip4Config2, Ip4Config2DataTypePolicy, sizeof(Policy), &Policy);
    if (EFI_ERROR(Status)) {
      DebugLog(u"IfConfigSetDhcpPolicy(): ERROR: SetData() static policy for a new DHCP exchange failed [%d] %s\n",
               IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
    } else {
      DebugLog(u"IfConfigSetDhcpPolicy(): INFO: SetData() static policy first, for a new DHCP exchange\n");
    }
  }
}

/** Switch the interface's IPv4 configuration to DHCP; on a retry of this
    run, with a new exchange. **/
EFI_STATUS SwitchToDhcp(IN IFCONFIG_NIC_DATA *NicData) {
  CHAR16                    StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2 = NicData->Ip4Config2;
  EFI_IP4_CONFIG2_POLICY    Policy;
  EFI_STATUS                Status;

  if (DhcpSetBefore(NicData->NicHandle)) {
    LeaveDhcpPolicy(Ip4Config2);
  }
  Policy = Ip4Config2PolicyDhcp;
  Status = Ip4Config2->SetData(Ip4Config2, Ip4Config2DataTypePolicy, sizeof(Policy), &Policy);
  if (!EFI_ERROR(Status)) {
    RememberDhcpSet(NicData->NicHandle);
  }
  if (EFI_ERROR(Status)) {
    LogAndShow(u"IfConfigSetDhcpPolicy(): ERROR: SetData() EFI_IP4_CONFIG2_POLICY failed %d %s\n",
               IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
  } else {
    DebugLog(u"IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY\n");
  }
  return Status;
}

/**
  The information has grown: give the record a buffer of the size the
  firmware asked for.  On failure the record is left without one, and with size 0.
**/
EFI_STATUS ReplaceInterfaceInfo(IN IFCONFIG_NIC_DATA *NicData) {
  EFI_STATUS Status;

  DebugLog(u"IfConfigSetDhcpPolicy(): INFO: GetData() failed w/ EFI_BUFFER_TOO_SMALL\n");
  if (NicData->IfInfo != NULL) {
    FreePool(NicData->IfInfo);
  }
  NicData->IfInfo = IfConfigAllocateInterfaceInfo(NicData->IfInfoSize);
  Status          = EFI_SUCCESS;
  if (NicData->IfInfo == NULL) {
    LogAndShow(u"IfConfigSetDhcpPolicy(): ERROR: AllocateZeroPool #2 for GetData() failed\n");
    // No buffer, no size: the next query then asks the firmware for the
    // size again instead of handing it a NULL buffer it must refuse.
    NicData->IfInfoSize = 0;
    Status              = EFI_OUT_OF_RESOURCES;
  }
  return Status;
}

/**
  The address wait: one query per pass into the record's own buffer, a
  one-second pause after each query that finds no address.
  @retval EFI_SUCCESS  the interface holds an address.
  @retval EFI_TIMEOUT  all tries were spent.
  @retval other        a query or a buffer replacement failed.
**/
EFI_STATUS WaitForAddress(IN IFCONFIG_NIC_DATA *NicData, IN EFI_EVENT Timer, IN CONST CHAR16 *Name) {
  CHAR16        StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  CONST CHAR16 *Kind;
  UINTN         Tries;
  BOOLEAN       Replaced;
  EFI_STATUS    Status;

  Kind     = NicData->IsWireless ? u"Wireless" : u"Ethernet";
  Tries    = kAddressTries;
  Replaced = FALSE;
  for (;;) {
    IfConfigShowCountdown(Kind, Name, u"IP", Tries);
    Status = NicData->Ip4Config2->GetData(NicData->Ip4Config2, Ip4Config2DataTypeInterfaceInfo, &NicData->IfInfoSize,
                                          NicData->IfInfo);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // The route table DHCP brought makes the information grow; the new
      // buffer is filled by the next pass at once, without using a try -
      // once: an interface that keeps asking for more uses up its tries.
      Status = ReplaceInterfaceInfo(NicData);
      if (EFI_ERROR(Status)) {
        break;
      }
      if (!Replaced) {
        Replaced = TRUE;
        continue;
      }
    }
    // A second answer in a row that the buffer is too small reads as no
    // address yet: the new buffer holds none.
    Replaced = FALSE;
    if (EFI_ERROR(Status)) {
      DebugLog(u"IfConfigSetDhcpPolicy(): ERROR: GetData() Ip4Config2DataTypeInterfaceInfo failed [%d]\n",
               IfConfigLow32(Status));
      ConsolePrint(u"IfConfigSetDhcpPolicy(): ERROR: GetData() Ip4Config2DataTypeInterfaceInfo failed [%d] %s\n",
                   IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
      break;
    }
    if (NicData->IfInfo == NULL) {
      LogAndShow(u"IfConfigSetDhcpPolicy(): ERROR: GetData() IfInfo is NULL EFI_OUT_OF_RESOURCES\n");
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    if (IfConfigHasAddress(&NicData->IfInfo->StationAddress)) {
      gNicConfigured = TRUE;
      break;
    }

    IfConfigWaitOneSecond(Timer);
    Tries--;
    LogAndShow(u"IfConfigSetDhcpPolicy(): GetData() Ip4Config2DataTypeInterfaceInfo w/ no IP assigned, go to next try #[%d]\n",
               IfConfigLow32(Tries));
    if (Tries == 0) {
      Status = EFI_TIMEOUT;
      break;
    }
  }
  return Status;
}

/** Log Count DNS servers at Servers, one line each. **/
VOID LogDnsServers(IN CONST EFI_IPv4_ADDRESS *Servers, IN UINTN Count) {
  UINTN Index;

  for (Index = 0; Index < Count; Index++) {
    CONST UINT8 *Bytes = Servers[Index].Addr;
    DebugLog(u"IfConfigSetDhcpPolicy(): INFO: DNS server [%d.%d.%d.%d]\n", Bytes[0], Bytes[1], Bytes[2], Bytes[3]);
  }
}

/// Reads of the DNS server list allowed when it grows between the size
/// query and the read.
constexpr UINTN kDnsReads = 3;

/**
  Read the DNS server list: ask for its size, then read it; a list that
  grew in between is asked for again, a few times at most.  *Servers (the
  caller frees it) and *Size hold what was read; an empty list is success
  with *Size 0.
**/
EFI_STATUS ReadDnsList(IN EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, OUT EFI_IPv4_ADDRESS **Servers, OUT UINTN *Size) {
  EFI_STATUS Status = EFI_SUCCESS;

  *Servers = NULL;
  for (UINTN Read = 0; Read < kDnsReads; Read++) {
    if (*Servers != NULL) {
      FreePool(*Servers);
      *Servers = NULL;
    }
    *Size  = 0;
    Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeDnsServer, Size, NULL);
    if (Status != EFI_BUFFER_TOO_SMALL || *Size < sizeof(EFI_IPv4_ADDRESS)) {
      // None (EFI_NOT_FOUND, or success with nothing to give), or a failure.
      *Size  = 0;
      Status = (Status == EFI_NOT_FOUND || Status == EFI_SUCCESS || Status == EFI_BUFFER_TOO_SMALL) ? EFI_SUCCESS
                                                                                                 : Status;
      break;
    }
    *Servers = (EFI_IPv4_ADDRESS *)AllocateZeroPool(*Size);
    Status   = *Servers == NULL ? EFI_OUT_OF_RESOURCES
                                : Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeDnsServer, Size, *Servers);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      break;
    }
  }
  return Status;
}

/**
  Read the interface's DNS servers again once DHCP has bound the address:
  the ones read at discovery came before the lease, and a firmware hands
  out the lease's servers only with it.  Logs them (or their absence) and
  keeps their number in DhcpDnsCount; a failed read counts as none.
**/
VOID ReadDnsServersAfterDhcp(IN IFCONFIG_NIC_DATA *NicData) {
  EFI_IPv4_ADDRESS *Servers;
  UINTN             Size;
  EFI_STATUS        Status;

  NicData->DhcpDnsCount = 0;
  Status = ReadDnsList(NicData->Ip4Config2, &Servers, &Size);
  if (EFI_ERROR(Status)) {
    DebugLog(u"IfConfigSetDhcpPolicy(): ERROR: GetData() Ip4Config2DataTypeDnsServer after DHCP failed [%d]\n",
             IfConfigLow32(Status));
  } else if (Size == 0) {
    DebugLog(u"IfConfigSetDhcpPolicy(): INFO: no DNS server after DHCP\n");
  } else {
    NicData->DhcpDnsCount = (UINT32)(Size / sizeof(EFI_IPv4_ADDRESS));
    LogDnsServers(Servers, NicData->DhcpDnsCount);
  }
  if (Servers != NULL) {
    FreePool(Servers);
  }
}

}  // namespace

/**
  Bring the interface of NicData up by DHCP.
  @retval EFI_SUCCESS   the interface holds an IPv4 address; gNicConfigured is TRUE.
  @retval EFI_TIMEOUT   fourteen queries brought no address.
  @retval EFI_NO_MEDIA  no link within 5 s; DHCP was not started,
                        gNicConfigured unchanged.
  @retval other         the link state could not be read (gNicConfigured
                        unchanged), or the timer, the policy or a query failed.
**/
EFI_STATUS IfConfigSetDhcpPolicy(IN IFCONFIG_NIC_DATA *NicData) {
  CHAR16        Name[IFCONFIG_NAME_LENGTH];
  CONST CHAR16 *ShownName;
  EFI_EVENT     Timer;
  EFI_STATUS    Status;

  // The waiting lines name the interface as it was when the call began; a
  // copy, because the buffer behind IfInfo may be replaced on the way.
  ShownName = IfConfigCopyShownName(NicData, Name);

  Timer  = NULL;
  Status = IfConfigCheckLink(NicData, u"IfConfigSetDhcpPolicy");
  if (EFI_ERROR(Status)) {
    goto Exit;
  }

  gNicConfigured = FALSE;
  Status = gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Timer);
  if (EFI_ERROR(Status)) {
    Timer = NULL;
    LogAndShow(u"IfConfigSetDhcpPolicy(): ERROR: Could not create Timer event\n");
    goto Exit;
  }

  IfConfigWaitOneSecond(Timer);
  Status = SwitchToDhcp(NicData);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Status = WaitForAddress(NicData, Timer, ShownName);
  if (!EFI_ERROR(Status)) {
    ReadDnsServersAfterDhcp(NicData);
  }

Exit:
  if (Timer != NULL) {
    gBS->CloseEvent(Timer);
  }
  PrintStationAddress(NicData->IfInfo != NULL ? &NicData->IfInfo->StationAddress : NULL);
  DebugLog(u"IfConfigSetDhcpPolicy(): End [%d]\n", IfConfigLow32(Status));
  return Status;
}
