/** @file
  PrivateIfConfigResetAll: the end-of-run walk over the interface list.
  For each interface it shows who it is and what address it holds, reports
  the Simple Network mode and traffic counters, scans for Wi-Fi networks on
  a wireless interface and resets the controller.  The list itself, its
  records and gNicConfigured are left as they are.  Before the walk it
  releases the Wi-Fi scans an earlier walk kept that have completed since.
**/
#include "context/RunContext.h"
#include "netif/IfConfigInternal.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

/** Name, MAC and addresses from the last interface information read.  A
    record that lost its information shows none of these lines. **/
VOID ShowIdentity(IN CONST EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo) {
  CONST UINT8 *Mac;
  CONST UINT8 *Station;
  CONST UINT8 *Mask;

  if (IfInfo != NULL) {
    Mac     = IfInfo->HwAddress.Addr;
    Station = IfInfo->StationAddress.Addr;
    Mask    = IfInfo->SubnetMask.Addr;
    LogAndShow(u"INFO: Status of [%ls]\n", IfInfo->Name);
    // Six bytes whatever the hardware address size: the Ethernet view.
    ConsolePrint(u"MAC address: %02x.%02x.%02x.%02x.%02x.%02x\n", Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5]);
    ConsolePrint(u"StationAddress: %d.%d.%d.%d\n", Station[0], Station[1], Station[2], Station[3]);
    ConsolePrint(u"SubnetMask: %d.%d.%d.%d\n", Mask[0], Mask[1], Mask[2], Mask[3]);
  }
}

/** The Simple Network mode values: revision on the screen only, the four
    mode values on the screen and then in the log. **/
VOID ReportMode(IN EFI_SIMPLE_NETWORK_PROTOCOL *Snp) {
  CONST EFI_SIMPLE_NETWORK_MODE *Mode = Snp->Mode;

  ConsolePrint(u"EFI_SIMPLE_NETWORK_MODE Revision[%d]\n", IfConfigLow32(Snp->Revision));
  ConsolePrint(u"State[%d]: 0 Stopped, 1 Started, 2 Initialized, 3 MaxState\n", (INT32)Mode->State);
  ConsolePrint(u"Maximum packet size supported by network interface: %d byte\n", (INT32)Mode->MaxPacketSize);
  ConsolePrint(u"1: Network interface can transmit more than one packet at a time [%d]\n", Mode->MultipleTxSupported);
  ConsolePrint(u"1: Connected to the network interface [%d]\n", Mode->MediaPresent);

  DebugLog(u"State[%d]: 0 Stopped, 1 Started, 2 Initialized, 3 MaxState \n", (INT32)Mode->State);
  DebugLog(u"Maximum packet size supported by network interface: %d byte\n", (INT32)Mode->MaxPacketSize);
  DebugLog(u"1: Network interface can transmit more than one packet at a time [%d]\n", Mode->MultipleTxSupported);
  DebugLog(u"1: Connected to the network interface [%d]\n", Mode->MediaPresent);
}

/**
  Read the counters without clearing them and log them.  *Table is set as
  soon as it exists; the caller frees it.
  @return EFI_SUCCESS when the counters were logged, else the failure that
          skips the scan and the reset.
**/
EFI_STATUS ReportStatistics(IN EFI_SIMPLE_NETWORK_PROTOCOL *Snp, OUT EFI_NETWORK_STATISTICS **Table) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  UINTN      StatisticsSize;
  EFI_STATUS Status;

  StatisticsSize = sizeof(EFI_NETWORK_STATISTICS);
  *Table         = (EFI_NETWORK_STATISTICS *)AllocateZeroPool(StatisticsSize);
  if (*Table == NULL) {
    LogAndShow(u"ERROR: AllocateZeroPool for Statistics() failed [%d]\n", IfConfigLow32(StatisticsSize));
    Status = EFI_OUT_OF_RESOURCES;
    goto Exit;
  }

  Status = Snp->Statistics(Snp, FALSE, &StatisticsSize, *Table);
  if (EFI_ERROR(Status)) {
    DebugLog(u"ERROR: Calling Statistics() %d \n", IfConfigLow32(Status));
    ConsolePrint(u"ERROR: Calling Statistics() %s. Size %d\n", IfConfigStatusText(StatusText, Status),
                 IfConfigLow32(StatisticsSize));
    goto Exit;
  }
  IfConfigLogStatistics(*Table);

Exit:
  return Status;
}

/** Reset the controller with extended verification. **/
VOID ResetController(IN EFI_SIMPLE_NETWORK_PROTOCOL *Snp) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_STATUS Status;

  Status = Snp->Reset(Snp, TRUE);
  if (EFI_ERROR(Status)) {
    DebugLog(u"ERROR: Reset() failed [%d]\n", IfConfigLow32(Status));
    ConsolePrint(u"ERROR: Reset() failed [%ls]\n", IfConfigStatusText(StatusText, Status));
  } else {
    LogAndShow(u"SUCCESS: NIC reset\n");
  }
}

/** The scan of a wireless interface; TRUE when the reset is to follow
    (always for Ethernet). **/
BOOLEAN ScanIfWireless(IN IFCONFIG_NIC_DATA *NicData) {
  return NicData->IsWireless ? IfConfigScanWirelessNetworks(NicData->NicHandle) : TRUE;
}

/** All diagnostics and the reset of one interface. **/
VOID ResetInterface(IN IFCONFIG_NIC_DATA *NicData) {
  CHAR16                       StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp;
  EFI_NETWORK_STATISTICS      *Table;
  EFI_STATUS                   Status;

  ShowIdentity(NicData->IfInfo);
  if (UseIpv6()) {
    IfConfigShowIp6Status(NicData);
  }

  Table  = NULL;
  Status = gBS->OpenProtocol(NicData->NicHandle, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Snp, gAppImageHandle,
                             NULL, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
  if (EFI_ERROR(Status)) {
    DebugLog(u"ERROR: OpenProtocol EFI_SIMPLE_NETWORK_PROTOCOL failed [%d]\n", IfConfigLow32(Status));
    ConsolePrint(u"ERROR: OpenProtocol EFI_SIMPLE_NETWORK_PROTOCOL failed [%ls]\n",
                 IfConfigStatusText(StatusText, Status));
    return;   // nothing opened, nothing to free
  }

  ReportMode(Snp);
  Status = ReportStatistics(Snp, &Table);
  if (!EFI_ERROR(Status) && ScanIfWireless(NicData)) {
    ResetController(Snp);
  }

  gBS->CloseProtocol(NicData->NicHandle, &gEfiSimpleNetworkProtocolGuid, gAppImageHandle, NULL);
  if (Table != NULL) {
    FreePool(Table);
  }
}

}  // namespace

/** Reset every interface of the list, printing its diagnostics. **/
VOID PrivateIfConfigResetAll(VOID) {
  LIST_ENTRY             *Link;
  LIST_ENTRY             *Next;
  IFCONFIG_PRIVATE_DATA2 *Entry;

  DebugLog(u"PrivateIfConfigResetAll()\n");
  // Scans an earlier reset kept for their drivers, now completed.
  IfConfigReleaseCompletedScans();
  if (PrivateIfConfig == NULL) {
    return;
  }
  for (Link = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, Link); Link = Next) {
    Next  = GetNextNode(&PrivateIfConfig->Link, Link);
    Entry = BASE_CR(Link, IFCONFIG_PRIVATE_DATA2, Link);
    // The head carries no record, and neither would a stray entry.
    if (Entry->NicData != NULL) {
      ResetInterface(Entry->NicData);
    }
  }
}
