/** @file
  Helpers shared by the files of the network-interface module; not for
  other modules.
**/
#ifndef NETIF_IF_CONFIG_INTERNAL_H_
#define NETIF_IF_CONFIG_INTERNAL_H_

#include <Uefi.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/WiFi2.h>
#include "netif/IfConfig.h"
#include "output/ConsolePrint.h"
#include "output/DebugLog.h"
#include "output/LogAndShow.h"

/// Characters of the buffer that holds a status name for a screen line.
#define IFCONFIG_STATUS_TEXT_LENGTH 200

/// Interfaces whose switch to DHCP this run remembers (more are forgotten:
/// their retries then keep what the firmware holds, as a first bring-up does).
#define IFCONFIG_REMEMBERED_INTERFACES 16

/// The handles of the interfaces this run has switched to DHCP: the list is
/// built anew after a reset, the handles stay.  NULL marks a free place.
extern EFI_HANDLE gDhcpSetByThisRun[IFCONFIG_REMEMBERED_INTERFACES];

/** Copy the name of Status into Buffer (IFCONFIG_STATUS_TEXT_LENGTH
    characters) and return Buffer, ready for a "%s" of a screen line. **/
CHAR16 *IfConfigStatusText(OUT CHAR16 *Buffer, IN EFI_STATUS Status);

/** The low 32 bits of a status or counter as the signed value "%d" shows. **/
inline INT32 IfConfigLow32(IN UINT64 Value) {
  return (INT32)(UINT32)Value;
}

/** TRUE when any of the four bytes of Address is not 0. **/
BOOLEAN IfConfigHasAddress(IN CONST EFI_IPv4_ADDRESS *Address);

/**
  Allocate a zero-filled buffer for interface information of Size bytes.
  Never smaller than the fixed record, so that the fields the module reads
  stay inside the buffer even when a firmware asks for less.
  @return the buffer, or NULL when the pool is exhausted.
**/
EFI_IP4_CONFIG2_INTERFACE_INFO *IfConfigAllocateInterfaceInfo(IN UINTN Size);

/// One Wi-Fi scan: the token handed to the driver and whether this token's
/// own scan has completed.  One pool block, so the flag lives exactly as
/// long as the token the driver may still write into.
typedef struct IFCONFIG_WIFI_SCAN {
  EFI_80211_GET_NETWORKS_TOKEN Token;
  volatile BOOLEAN             Completed;   ///< set by GetNetworksNotify
  struct IFCONFIG_WIFI_SCAN   *Next;        ///< the next kept scan (gKeptWifiScans)
} IFCONFIG_WIFI_SCAN;

/// Scans kept because their wait ended before their driver completed
/// them, newest first; NULL when there is none.
extern IFCONFIG_WIFI_SCAN *gKeptWifiScans;

/**
  Release every kept scan whose own scan has completed since, with its
  event and the result its driver handed over; a scan still pending stays
  kept.  Called at each interface reset.
**/
VOID IfConfigReleaseCompletedScans(VOID);

/**
  Run the Wi-Fi scan of one wireless interface, showing its lines.
  @return TRUE when the controller reset is to follow, FALSE when the
          Wi-Fi protocol could not be opened.
**/
BOOLEAN IfConfigScanWirelessNetworks(IN EFI_HANDLE NicHandle);

/// One second in the 100-nanosecond units of SetTimer.
#define IFCONFIG_ONE_SECOND 10000000

/**
  The media check of a bring-up: the link state, with up to 5 s for a link
  that is coming back.  Caller names the bring-up in the lines.
  @return EFI_SUCCESS when there is a link (any state but EFI_NO_MEDIA),
          EFI_NO_MEDIA when none came, or the failure to read it.
**/
EFI_STATUS IfConfigCheckLink(IN IFCONFIG_NIC_DATA *NicData, IN CONST CHAR16 *Caller);

/// Characters of the copy of an interface's name.
#define IFCONFIG_NAME_LENGTH EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE

/** Copy the interface's name into Name (IFCONFIG_NAME_LENGTH characters),
    since the buffer behind IfInfo may be replaced on the way; Name, or NULL
    when the record has no interface information. **/
CONST CHAR16 *IfConfigCopyShownName(IN CONST IFCONFIG_NIC_DATA *NicData, OUT CHAR16 *Name);

/** The countdown line of one pass of an address wait (screen only); Family
    is "IP" or "IPv6". **/
VOID IfConfigShowCountdown(IN CONST CHAR16 *Kind, IN CONST CHAR16 *Name, IN CONST CHAR16 *Family, IN UINTN Tries);

/** Block for one second on Timer while the firmware's drivers run. **/
VOID IfConfigWaitOneSecond(IN EFI_EVENT Timer);
/**
  Discovery found no IPv4 interface: survey the adapters and the RNG into
  *Survey, log and show them, and connect each adapter's controller
  (recursively), since a PC set to fast boot may leave them unconnected.
  @param SurveyTaken  TRUE when the survey could be made.
  @return TRUE when an adapter was connected and IPv4 may now exist.
**/
BOOLEAN IfConfigLookFurther(OUT NETWORK_ADAPTER_SURVEY *Survey, OUT BOOLEAN *SurveyTaken);

/** Log the 26 traffic counters of Statistics, one line each. **/
VOID IfConfigLogStatistics(IN CONST EFI_NETWORK_STATISTICS *Statistics);

#endif
