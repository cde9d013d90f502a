/** @file
  The Wi-Fi scan of the NIC diagnostics: a network scan started through the
  Wi-Fi connection protocol as a check that the wireless driver answers.
  Its results are never read.

  The scan is started at TPL_CALLBACK, the level of its own notification,
  and the priority goes back to the caller's level at once: firmware
  delivers such a notification only below that level (never during Stall),
  so the wait that follows sees a scan that completes during it or has
  completed already.

  The done flag the wait watches is shared by every scan, so a late
  completion of an earlier interface's scan can end the current wait.  The
  release therefore goes by each scan's own completion, which its event's
  notify records in the scan itself: a token the driver still holds is
  never freed.  Such a scan is kept on a list, and the next interface reset
  releases it once its driver has completed it.
**/
#include "context/RunContext.h"
#include "netif/IfConfigInternal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

IFCONFIG_WIFI_SCAN *gKeptWifiScans = NULL;

namespace {

/// Pauses of the wait, and the length of one pause in microseconds.
constexpr UINTN kScanPauses        = 50;
constexpr UINTN kScanPauseMicrosec = 100000;

/** Wait up to 50 pauses for a scan's notification and show how it went. **/
VOID WaitForScan(VOID) {
  UINTN Count;

  Count = 0;
  while (!gGetNetworksDone && Count < kScanPauses) {
    gBS->Stall(kScanPauseMicrosec);
    Count++;
  }
  // Compared after the loop: a flag first seen after the last pause is
  // still a time-out.
  if (Count >= kScanPauses) {
    ConsolePrint(u"ERROR: GetNetworks timeout\n");
  } else {
    ConsolePrint(u"GetNetworks SUCCESS [%d]\n", IfConfigLow32(Count));
  }
}

/**
  Allocate a scan and create its token's event, whose notify context is
  the scan itself.
  @return the scan, or NULL (its line shown) when either failed.
**/
IFCONFIG_WIFI_SCAN *CreateScan(VOID) {
  IFCONFIG_WIFI_SCAN *Scan;
  EFI_STATUS          Status;

  Scan = (IFCONFIG_WIFI_SCAN *)AllocateZeroPool(sizeof(IFCONFIG_WIFI_SCAN));
  if (Scan == NULL) {
    ConsolePrint(u"EFI_80211_GET_NETWORKS_TOKEN AllocateZeroPool() failed\n");
    goto Exit;
  }
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, GetNetworksNotify, Scan, &Scan->Token.Event);
  if (EFI_ERROR(Status)) {
    ConsolePrint(u"ERROR: GetNetworksToken Event Creation Failed\n");
    FreePool(Scan);
    Scan = NULL;
  }

Exit:
  return Scan;
}

/** Hand the token to the driver at TPL_CALLBACK and drop back to the
    caller's level before anything waits for the notification. **/
EFI_STATUS StartScan(IN EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *WiFi2, IN IFCONFIG_WIFI_SCAN *Scan) {
  EFI_TPL    OldTpl;
  EFI_STATUS Status;

  OldTpl             = gBS->RaiseTPL(TPL_CALLBACK);
  Scan->Token.Status = EFI_SUCCESS;
  gGetNetworksDone   = FALSE;
  Status             = WiFi2->GetNetworks(WiFi2, &Scan->Token);
  gBS->RestoreTPL(OldTpl);
  return Status;
}

/** Free a scan that the driver no longer holds, with its event and the
    result the driver handed over. **/
VOID FreeScan(IN IFCONFIG_WIFI_SCAN *Scan) {
  gBS->CloseEvent(Scan->Token.Event);
  if (Scan->Token.Result != NULL) {
    FreePool(Scan->Token.Result);
  }
  FreePool(Scan);
}

/**
  Release a scan that the driver no longer holds (its own scan completed,
  or it was never started).  Any other scan is kept, event and all, on
  gKeptWifiScans: the driver may still complete it and write into it.
**/
VOID ReleaseScan(IN IFCONFIG_WIFI_SCAN *Scan, IN BOOLEAN Started) {
  if (Scan == NULL) {
    goto Exit;
  }
  if (!Started || Scan->Completed) {
    FreeScan(Scan);
  } else {
    Scan->Next     = gKeptWifiScans;
    gKeptWifiScans = Scan;
  }

Exit:
  return;
}

/** Create, start and wait for one scan; every failure shows its line. **/
VOID RunScan(IN EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *WiFi2) {
  IFCONFIG_WIFI_SCAN *Scan;
  BOOLEAN             Started;
  EFI_STATUS          Status;

  Started = FALSE;
  Scan    = CreateScan();
  if (Scan == NULL) {
    goto Exit;
  }
  Status = StartScan(WiFi2, Scan);
  if (EFI_ERROR(Status)) {
    ConsolePrint(u"ERROR: GetNetworks() Failed [%d]\n", IfConfigLow32(Status));
    goto Exit;
  }
  ConsolePrint(u"GetNetworks() SUCCESS\n");
  Started = TRUE;
  WaitForScan();

Exit:
  ReleaseScan(Scan, Started);
}

}  // namespace

/** The scan's notification: marks the scans as done, and this scan (the
    context) as completed. **/
VOID EFIAPI GetNetworksNotify(IN EFI_EVENT Event, IN VOID *Context) {
  gGetNetworksDone = TRUE;
  if (Context != NULL) {
    ((IFCONFIG_WIFI_SCAN *)Context)->Completed = TRUE;
  }
}

/** Release the kept scans that have completed; see IfConfigInternal.h.
    Runs below TPL_CALLBACK, so a scan's completion has been noted by its
    notify before it is looked at; a scan not yet noted stays. **/
VOID IfConfigReleaseCompletedScans(VOID) {
  IFCONFIG_WIFI_SCAN **Link;
  IFCONFIG_WIFI_SCAN  *Scan;

  Link = &gKeptWifiScans;
  while (*Link != NULL) {
    Scan = *Link;
    if (Scan->Completed) {
      *Link = Scan->Next;
      FreeScan(Scan);
    } else {
      Link = &Scan->Next;
    }
  }
}

/** Run the Wi-Fi scan of one wireless interface; see IfConfigInternal.h. **/
BOOLEAN IfConfigScanWirelessNetworks(IN EFI_HANDLE NicHandle) {
  CHAR16                                   StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *WiFi2;
  BOOLEAN                                  Opened;
  EFI_STATUS                               Status;

  Status = gBS->OpenProtocol(NicHandle, &gEfiWiFi2ProtocolGuid, (VOID **)&WiFi2, gAppImageHandle, NULL,
                             EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
  Opened = !EFI_ERROR(Status);
  if (!Opened) {
    DebugLog(u"ERROR: EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL failed [%d]\n", IfConfigLow32(Status));
    ConsolePrint(u"ERROR: EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL failed [%ls]\n",
                 IfConfigStatusText(StatusText, Status));
    goto Exit;   // nothing opened; this interface is not reset
  }
  ConsolePrint(u"EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL SUCCESS\n");

  RunScan(WiFi2);
  gBS->CloseProtocol(NicHandle, &gEfiWiFi2ProtocolGuid, gAppImageHandle, NULL);

Exit:
  // Only an interface whose Wi-Fi protocol answered goes on to its reset.
  return Opened;
}
