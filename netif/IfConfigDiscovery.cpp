/** @file
  IfConfigGetInterfaceInfo2: discovery of the interfaces on which the
  firmware offers IPv4.  Each handle with the IPv4 service binding becomes
  one list entry whose record holds a copy of the interface information,
  the Wi-Fi flag, the policy and the DNS servers.  The first failure ends
  the whole discovery; entries appended before it stay in the list.  When
  no handle offers IPv4, IfConfigLookFurther says why and connects the
  adapters, and the search is made once more.
**/
#include "netif/IfConfigInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Ip4.h>
#include <Protocol/WiFi2.h>

namespace {

constexpr CONST CHAR16 *kAllocateFailedLine =
    u"IfConfigGetInterfaceInfo2(): ERROR: AllocateZeroPool() with status EFI_OUT_OF_RESOURCES\n";

/** Find the IPv4 configuration protocol on Handle. **/
EFI_STATUS OpenIp4Config2(IN EFI_HANDLE Handle, OUT EFI_IP4_CONFIG2_PROTOCOL **Ip4Config2) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_STATUS Status;

  Status = gBS->HandleProtocol(Handle, &gEfiIp4Config2ProtocolGuid, (VOID **)Ip4Config2);
  if (EFI_ERROR(Status)) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): ERROR: HandleProtocol() failed with status [%d] %s\n",
               IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
  }
  return Status;
}

/**
  Ask for the size of the interface information.  Returns the query's own
  status: EFI_BUFFER_TOO_SMALL is the one answer that lets discovery go on,
  so even EFI_SUCCESS is reported (and returned by the discovery) as a
  failure.
**/
EFI_STATUS QueryInterfaceInfoSize(IN EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, OUT UINTN *Size) {
  EFI_STATUS Status;

  *Size  = 0;
  Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeInterfaceInfo, Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO with status [%d]\n",
               IfConfigLow32(Status));
  }
  return Status;
}

/**
  Read the interface information into a new buffer of *Size bytes.
  *IfInfo is set as soon as the buffer exists, so that the caller releases
  it on every failure; *Size is left as the firmware left it.
**/
EFI_STATUS ReadInterfaceInfo(IN EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, OUT EFI_IP4_CONFIG2_INTERFACE_INFO **IfInfo,
                             IN OUT UINTN *Size) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_STATUS Status;

  *IfInfo = IfConfigAllocateInterfaceInfo(*Size);
  if (*IfInfo == NULL) {
    LogAndShow(kAllocateFailedLine);
    Status = EFI_OUT_OF_RESOURCES;
    goto Exit;
  }

  Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeInterfaceInfo, Size, *IfInfo);
  if (EFI_ERROR(Status)) {
    DebugLog(u"IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO failed [%d]\n",
             IfConfigLow32(Status));
    ConsolePrint(u"IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO failed [%d] %s\n",
                 IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
  }

Exit:
  return Status;
}

/** Name and type to the log and the screen, then the address if any. **/
VOID ReportInterfaceInfo(IN EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo) {
  DebugLog(u"IfConfigGetInterfaceInfo2(): INFO: IfInfo->Name [%ls]\n", IfInfo->Name);
  DebugLog(u"IfConfigGetInterfaceInfo2(): INFO: IfInfo->IfType [%d]\n", IfInfo->IfType);
  ConsolePrint(u"IfConfigGetInterfaceInfo2(): INFO: Name [%ls] IfType [%d]\n", IfInfo->Name, IfInfo->IfType);

  if (IfConfigHasAddress(&IfInfo->StationAddress)) {
    PrintStationAddress(&IfInfo->StationAddress);
  } else {
    DebugLog(u"IfConfigGetInterfaceInfo2(): No IP assigned\n");
  }
}

/**
  Ask for the size of the DNS server list.  Returns the query's own status;
  EFI_BUFFER_TOO_SMALL (servers present) and EFI_NOT_FOUND (none, *Size 0)
  let discovery go on, anything else is reported.
**/
EFI_STATUS QueryDnsSize(IN EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2, OUT UINTN *Size) {
  EFI_STATUS Status;

  *Size  = 0;
  Status = Ip4Config2->GetData(Ip4Config2, Ip4Config2DataTypeDnsServer, Size, NULL);
  if (Status == EFI_NOT_FOUND) {
    // No servers: whatever the firmware left in the size means nothing.
    *Size = 0;
  } else if (Status != EFI_BUFFER_TOO_SMALL) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypeDnsServer with status [%d]\n",
               IfConfigLow32(Status));
  }
  return Status;
}

/** The Wi-Fi test: the Wi-Fi protocol on the handle is the only sign of a
    wireless interface (the interface type plays no part). **/
BOOLEAN IsWirelessHandle(IN EFI_HANDLE Handle) {
  VOID   *WiFi2;
  BOOLEAN IsWireless;

  IsWireless = !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiWiFi2ProtocolGuid, &WiFi2));
  if (IsWireless) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): This is wifi\n");
  } else {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): This is ethernet\n");
  }
  return IsWireless;
}

/** Read DnsSize bytes of DNS servers into the record and show them. **/
EFI_STATUS ReadDnsServers(IN IFCONFIG_NIC_DATA *NicData, IN UINTN DnsSize) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_STATUS Status;
  UINT32     Index;

  if (DnsSize == 0) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): GetData() Ip4Config2DataTypeDnsServer returned zero DNS\n");
    Status = EFI_SUCCESS;
    goto Exit;
  }

  Status = NicData->Ip4Config2->GetData(NicData->Ip4Config2, Ip4Config2DataTypeDnsServer, &DnsSize,
                                        NicData->DnsAddress);
  if (EFI_ERROR(Status)) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypeDnsServer failed [%d] %s\n",
               IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
    goto Exit;
  }

  DebugLog(u"IfConfigGetInterfaceInfo2(): # of DNS server[%d]\n", NicData->DnsCount);
  for (Index = 0; Index < NicData->DnsCount; Index++) {
    CONST UINT8 *Bytes = NicData->DnsAddress[Index].Addr;
    LogAndShow(u"IfConfigGetInterfaceInfo2(): DNS server[%d] addr %d.%d.%d.%d\n", Index, Bytes[0],
               Bytes[1], Bytes[2], Bytes[3]);
  }

Exit:
  return Status;
}

/** Read the configuration policy straight into the record. **/
EFI_STATUS ReadPolicy(IN IFCONFIG_NIC_DATA *NicData) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  UINTN      Size;
  EFI_STATUS Status;

  Size   = sizeof(EFI_IP4_CONFIG2_POLICY);
  Status = NicData->Ip4Config2->GetData(NicData->Ip4Config2, Ip4Config2DataTypePolicy, &Size, &NicData->Policy);
  if (EFI_ERROR(Status)) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypePolicy failed [%d] %s\n",
               IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
  } else {
    DebugLog(u"IfConfigGetInterfaceInfo2(): SUCCESS: GetData() Ip4Config2DataTypePolicy [%d]\n",
             (INT32)NicData->Policy);
  }
  return Status;
}

/** Link a new entry carrying NicData in at the tail of the list. **/
EFI_STATUS AppendEntry(IN IFCONFIG_PRIVATE_DATA2 *Head, IN IFCONFIG_NIC_DATA *NicData) {
  IFCONFIG_PRIVATE_DATA2 *Entry;
  EFI_STATUS              Status;

  Entry = (IFCONFIG_PRIVATE_DATA2 *)AllocateZeroPool(sizeof(IFCONFIG_PRIVATE_DATA2));
  if (Entry == NULL) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): ERROR: IFCONFIG_PRIVATE_DATA2 could not allocate pool resources\n");
    Status = EFI_OUT_OF_RESOURCES;
    goto Exit;
  }
  Entry->Configured = FALSE;
  Entry->NicData    = NicData;
  InsertTailList(&Head->Link, &Entry->Link);
  Status = EFI_SUCCESS;

Exit:
  return Status;
}

/**
  Examine one handle and append its entry.  *Appended tells the caller
  whether to go on: the returned status alone cannot, since a size query
  that answers EFI_SUCCESS ends the discovery with EFI_SUCCESS.  On any
  failure the buffers of this handle are released here.
**/
EFI_STATUS ExamineHandle(IN IFCONFIG_PRIVATE_DATA2 *Head, IN EFI_HANDLE Handle, OUT BOOLEAN *Appended) {
  EFI_IP4_CONFIG2_PROTOCOL       *Ip4Config2;
  EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo;
  IFCONFIG_NIC_DATA              *NicData;
  UINTN                           IfInfoSize;
  UINTN                           DnsSize;
  EFI_STATUS                      Status;

  *Appended = FALSE;
  IfInfo    = NULL;
  NicData   = NULL;

  Status = OpenIp4Config2(Handle, &Ip4Config2);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Status = QueryInterfaceInfoSize(Ip4Config2, &IfInfoSize);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    goto Exit;
  }
  Status = ReadInterfaceInfo(Ip4Config2, &IfInfo, &IfInfoSize);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  ReportInterfaceInfo(IfInfo);

  Status = QueryDnsSize(Ip4Config2, &DnsSize);
  if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_NOT_FOUND) {
    goto Exit;
  }
  NicData = (IFCONFIG_NIC_DATA *)AllocateZeroPool(sizeof(IFCONFIG_NIC_DATA) + DnsSize);
  if (NicData == NULL) {
    LogAndShow(kAllocateFailedLine);
    Status = EFI_OUT_OF_RESOURCES;
    goto Exit;
  }

  NicData->IsWireless = IsWirelessHandle(Handle);
  NicData->NicHandle  = Handle;
  NicData->Ip4Config2 = Ip4Config2;
  NicData->IfInfo     = IfInfo;
  NicData->IfInfoSize = IfInfoSize;
  NicData->DnsCount   = (UINT32)(DnsSize / sizeof(EFI_IPv4_ADDRESS));

  Status = ReadDnsServers(NicData, DnsSize);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Status = ReadPolicy(NicData);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Status = AppendEntry(Head, NicData);
  *Appended = !EFI_ERROR(Status);

Exit:
  // Not linked in: nothing else will ever release this handle's buffers.
  if (!*Appended) {
    if (NicData != NULL) {
      FreePool(NicData);
    }
    if (IfInfo != NULL) {
      FreePool(IfInfo);
    }
  }
  return Status;
}

/**
  Find the handles with the IPv4 service binding into *HandleBuffer
  (released first when the caller still holds one from an earlier search).
  A failure, or a success with no handle, gets the failure line.
**/
EFI_STATUS LocateIp4Handles(OUT UINTN *HandleNum, IN OUT EFI_HANDLE **HandleBuffer) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_STATUS Status;

  if (*HandleBuffer != NULL) {
    FreePool(*HandleBuffer);
    *HandleBuffer = NULL;
  }
  *HandleNum = 0;
  Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiIp4ServiceBindingProtocolGuid, NULL, HandleNum, HandleBuffer);
  if (EFI_ERROR(Status) || *HandleNum == 0) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): ERROR: LocateHandleBuffer() failed with status [%d] %s\n",
               IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
  }
  return Status;
}

/** TRUE when a search found no IPv4 interface. **/
BOOLEAN NoIp4Handle(IN EFI_STATUS Status, IN UINTN HandleNum) {
  return (EFI_ERROR(Status) || HandleNum == 0) ? TRUE : FALSE;
}

/**
  No IPv4 interface was found: look further (adapters, RNG, connecting the
  adapters) and search once more when that may have helped.  What was
  found is kept in gNoIpv4Findings when the search still finds nothing.
**/
EFI_STATUS SearchAgainAfterLookingFurther(OUT UINTN *HandleNum, IN OUT EFI_HANDLE **HandleBuffer,
                                          IN EFI_STATUS Status) {
  BOOLEAN SurveyTaken;

  if (IfConfigLookFurther(&gNoIpv4Findings.Adapters, &SurveyTaken)) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): Looking again for IPv4 interfaces\n");
    Status = LocateIp4Handles(HandleNum, HandleBuffer);
    if (!NoIp4Handle(Status, *HandleNum)) {
      LogAndShow(u"IfConfigGetInterfaceInfo2(): IPv4 found once the adapters were connected\n");
    }
  }
  gNoIpv4Findings.Taken = (SurveyTaken && NoIp4Handle(Status, *HandleNum)) ? TRUE : FALSE;
  return Status;
}

}  // namespace

/**
  Append one entry per interface that offers IPv4, in handle order, to the
  empty list Head.  Without any, the adapters are looked at and connected
  first (IfConfigLookFurther) and the search is made once more.
  @retval EFI_SUCCESS  every handle was examined (or none was found).
  @retval other        the first failure; later handles were not examined.
**/
EFI_STATUS IfConfigGetInterfaceInfo2(IN IFCONFIG_PRIVATE_DATA2 *Head) {
  EFI_HANDLE *HandleBuffer;
  UINTN       HandleNum;
  UINTN       HandleIndex;
  BOOLEAN     Appended;
  EFI_STATUS  Status;

  ZeroMem(&gNoIpv4Findings, sizeof(gNoIpv4Findings));
  HandleBuffer = NULL;
  Status = LocateIp4Handles(&HandleNum, &HandleBuffer);
  if (NoIp4Handle(Status, HandleNum)) {
    Status = SearchAgainAfterLookingFurther(&HandleNum, &HandleBuffer, Status);
  }
  if (NoIp4Handle(Status, HandleNum)) {
    goto Exit;
  }
  if (HandleBuffer == NULL) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): LocateHandleBuffer() ERROR: EFI_IP4_SERVICE_BINDING_PROTOCOL returned HandleBuffer as NULL\n");
    Status = EFI_NOT_FOUND;
    goto Exit;
  }

  DebugLog(u"IfConfigGetInterfaceInfo2(): SUCCESS: LocateHandleBuffer() HandleNum[%d]\n", IfConfigLow32(HandleNum));
  for (HandleIndex = 0; HandleIndex < HandleNum; HandleIndex++) {
    DebugLog(u"IfConfigGetInterfaceInfo2(): HandleIndex [%d]\n", IfConfigLow32(HandleIndex));
    Status = ExamineHandle(Head, HandleBuffer[HandleIndex], &Appended);
    if (!Appended) {
      break;
    }
  }

Exit:
  if (HandleBuffer != NULL) {
    FreePool(HandleBuffer);
  }
  return Status;
}
