/** @file
  The Wi-Fi scan of the NIC diagnostics: a network scan started through the
  Wi-Fi connection protocol as a check that the wireless driver answers.
  Its results are never read.

  The scan is started at TPL_CALLBACK, the level of its own notification.
  Firmware delivers such a notification only when the priority drops below
  that level (never during Stall), so the priority goes back to the
  caller's level just before the wait: a scan that completes during the
  wait, or has completed already, is then seen.
**/
#include "context/RunContext.h"
#include "netif/IfConfigInternal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/WiFi2.h>

namespace {

/// Pauses of the wait, and the length of one pause in microseconds.
constexpr UINTN kScanPauses       = 50;
constexpr UINTN kScanPauseMicrosec = 100000;

/// Where one scan stands when it ends.
enum SCAN_OUTCOME : UINT32 {
  ScanNotStarted,
  ScanCompleted,
  ScanTimedOut
};

/** Wait up to 50 pauses for the scan's notification; report the outcome. **/
SCAN_OUTCOME WaitForScan(VOID) {
  UINTN        Count;
  SCAN_OUTCOME Outcome;

  Count = 0;
  while (!gGetNetworksDone && Count < kScanPauses) {
    gBS->Stall(kScanPauseMicrosec);
    Count++;
  }
  // Compared after the loop: a flag first seen after the last pause is
  // still a time-out.
  if (Count >= kScanPauses) {
    ConsolePrint(u"ERROR: GetNetworks timeout\n");
    Outcome = ScanTimedOut;
  } else {
    ConsolePrint(u"GetNetworks SUCCESS [%d]\n", IfConfigLow32(Count));
    Outcome = ScanCompleted;
  }
  return Outcome;
}

/**
  Allocate the token, create its event and start the scan, then wait.
  *Token is set as soon as it exists.  *TplRestored is set when the
  priority went back to OldTpl for the wait.
**/
SCAN_OUTCOME StartAndWaitForScan(IN EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *WiFi2, IN EFI_TPL OldTpl,
                                 OUT EFI_80211_GET_NETWORKS_TOKEN **Token, OUT BOOLEAN *TplRestored) {
  SCAN_OUTCOME Outcome;
  EFI_STATUS   Status;

  Outcome = ScanNotStarted;
  *Token  = (EFI_80211_GET_NETWORKS_TOKEN *)AllocateZeroPool(sizeof(EFI_80211_GET_NETWORKS_TOKEN));
  if (*Token == NULL) {
    ConsolePrint(u"EFI_80211_GET_NETWORKS_TOKEN AllocateZeroPool() failed\n");
    goto Exit;
  }
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, GetNetworksNotify, NULL, &(*Token)->Event);
  if (EFI_ERROR(Status)) {
    (*Token)->Event = NULL;
    ConsolePrint(u"ERROR: GetNetworksToken Event Creation Failed\n");
    goto Exit;
  }

  (*Token)->Status = EFI_SUCCESS;
  gGetNetworksDone = FALSE;
  Status = WiFi2->GetNetworks(WiFi2, *Token);
  if (EFI_ERROR(Status)) {
    ConsolePrint(u"ERROR: GetNetworks() Failed [%d]\n", IfConfigLow32(Status));
    goto Exit;
  }
  ConsolePrint(u"GetNetworks() SUCCESS\n");

  gBS->RestoreTPL(OldTpl);
  *TplRestored = TRUE;
  Outcome      = WaitForScan();

Exit:
  return Outcome;
}

/**
  Release a token whose scan is over or never started, with its event and
  the result the driver handed over.  A token whose scan timed out is kept,
  event and all: the driver may still complete it and write into it.
**/
VOID ReleaseToken(IN EFI_80211_GET_NETWORKS_TOKEN *Token, IN SCAN_OUTCOME Outcome) {
  if (Token != NULL && Outcome != ScanTimedOut) {
    if (Token->Event != NULL) {
      gBS->CloseEvent(Token->Event);
    }
    if (Token->Result != NULL) {
      FreePool(Token->Result);
    }
    FreePool(Token);
  }
}

}  // namespace

/** The scan's notification: only marks the scan as done. **/
VOID EFIAPI GetNetworksNotify(IN EFI_EVENT Event, IN VOID *Context) {
  gGetNetworksDone = TRUE;
}

/** Run the Wi-Fi scan of one wireless interface; see IfConfigInternal.h. **/
BOOLEAN IfConfigScanWirelessNetworks(IN EFI_HANDLE NicHandle, IN EFI_TPL OldTpl) {
  CHAR16                                   StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *WiFi2;
  EFI_80211_GET_NETWORKS_TOKEN            *Token;
  SCAN_OUTCOME                             Outcome;
  BOOLEAN                                  TplRestored;
  BOOLEAN                                  Opened;
  EFI_STATUS                               Status;

  Token       = NULL;
  Outcome     = ScanNotStarted;
  TplRestored = FALSE;
  Opened      = FALSE;
  Status = gBS->OpenProtocol(NicHandle, &gEfiWiFi2ProtocolGuid, (VOID **)&WiFi2, gAppImageHandle, NULL,
                             EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
  if (EFI_ERROR(Status)) {
    DebugLog(u"ERROR: EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL failed [%d]\n", IfConfigLow32(Status));
    ConsolePrint(u"ERROR: EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL failed [%ls]\n",
                 IfConfigStatusText(StatusText, Status));
    goto RestoreTpl;   // nothing opened; this interface is not reset
  }
  ConsolePrint(u"EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL SUCCESS\n");

  Opened  = TRUE;
  Outcome = StartAndWaitForScan(WiFi2, OldTpl, &Token, &TplRestored);

RestoreTpl:
  if (!TplRestored) {
    gBS->RestoreTPL(OldTpl);
  }
  if (Opened) {
    gBS->CloseProtocol(NicHandle, &gEfiWiFi2ProtocolGuid, gAppImageHandle, NULL);
    ReleaseToken(Token, Outcome);
  }
  // Only an interface whose Wi-Fi protocol answered goes on to its reset.
  return Opened;
}
