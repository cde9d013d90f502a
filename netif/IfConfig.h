/** @file
  The interface list: one entry per handle with the IPv4 service binding,
  each owning an IFCONFIG_NIC_DATA record that owns its interface
  information.  Built by discovery, brought up by DHCP, reset at the end.
**/
#ifndef NETIF_IF_CONFIG_H_
#define NETIF_IF_CONFIG_H_

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/Ip6Config.h>
#include "netif/NetworkAdapters.h"

/// Why an IPv6 bring-up found no global address when its wait ended.
typedef enum : UINT32 {
  IP6_FAULT_NONE = 0,          ///< no IPv6 fault (or no IPv6 bring-up)
  IP6_FAULT_NO_ROUTER,         ///< a link-local address only, and no router advertised anything
  IP6_FAULT_LINK_LOCAL_ONLY,   ///< a router advertised, but no global address came
  IP6_FAULT_DUPLICATE          ///< not even the link-local address passed duplicate detection
} IFCONFIG_IP6_FAULT;

/// One interface; allocated as one zero-filled block, DNS addresses behind
/// the fixed fields.
typedef struct {
  EFI_HANDLE                      NicHandle;
  BOOLEAN                         IsWireless;
  EFI_IP4_CONFIG2_PROTOCOL       *Ip4Config2;
  EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo;      ///< owned; may be NULL after a failed refresh
  EFI_IP4_CONFIG2_POLICY          Policy;
  UINTN                           IfInfoSize;
  UINT32                          DhcpDnsCount;   ///< DNS servers read once the address was bound
  EFI_IP6_CONFIG_PROTOCOL        *Ip6Config;      ///< found by an IPv6 bring-up; not owned
  EFI_IPv6_ADDRESS                Ip6Address;     ///< the global address an IPv6 bring-up obtained
  IFCONFIG_IP6_FAULT              Ip6Fault;       ///< why the last IPv6 bring-up got no global address
  UINT32                          DnsCount;       ///< DNS servers read at discovery (behind the record)
  EFI_IPv4_ADDRESS                DnsAddress[];
} IFCONFIG_NIC_DATA;

/// The list head and every entry; the head carries no record.
typedef struct {
  LIST_ENTRY         Link;
  BOOLEAN            Configured;
  IFCONFIG_NIC_DATA *NicData;
} IFCONFIG_PRIVATE_DATA2;

/// Head of the interface list; NULL until the first list is built.
extern IFCONFIG_PRIVATE_DATA2 *PrivateIfConfig;

/// Why the last discovery found no IPv4 interface: what it found when it
/// looked further (adapters, RNG).  Taken is TRUE only after a discovery
/// that gave up for want of IPv4 interfaces, with its adapter survey made.
typedef struct {
  BOOLEAN                Taken;
  NETWORK_ADAPTER_SURVEY Adapters;   ///< as found before the adapters were connected
} IFCONFIG_NO_IPV4_FINDINGS;

/// Set by every IfConfigGetInterfaceInfo2.
extern IFCONFIG_NO_IPV4_FINDINGS gNoIpv4Findings;

/// TRUE while the last bring-up obtained an address.
extern BOOLEAN gNicConfigured;

/// Set by GetNetworksNotify when a Wi-Fi scan completes.
extern volatile BOOLEAN gGetNetworksDone;

/** The interface's name, or NULL when the record has no interface
    information (a failed refresh); "%ls" shows NULL as "<null string>".
    Callers print names through this, never through IfInfo directly. **/
CONST CHAR16 *IfConfigInterfaceName(IN CONST IFCONFIG_NIC_DATA *NicData);

/** The record of the interface the transfer uses: the last entry marked
    Configured, or NULL. **/
CONST IFCONFIG_NIC_DATA *IfConfigConfiguredNicData(VOID);

/// What our own look-up of a name through the interface's DNS servers found.
typedef enum {
  IFCONFIG_NAME_NOT_LOOKED_UP = 0,   ///< not asked, or the look-up could not be made
  IFCONFIG_NAME_RESOLVED,            ///< the DNS server gave an address
  IFCONFIG_NAME_NOT_RESOLVED         ///< the DNS server refused the name or never answered
} IFCONFIG_NAME_LOOKUP;

/** Look Name up through the DNS4 protocol of NicData's interface and its
    DNS servers, waiting at most a few seconds; logs what it found. **/
IFCONFIG_NAME_LOOKUP IfConfigLookUpName(IN CONST IFCONFIG_NIC_DATA *NicData, IN CONST CHAR16 *Name);

/** Append one entry per IPv4 interface to the empty list Head. **/
EFI_STATUS IfConfigGetInterfaceInfo2(IN IFCONFIG_PRIVATE_DATA2 *Head);

/** Show an IPv4 address (log and screen), or log an error for NULL. **/
VOID PrintStationAddress(IN EFI_IPv4_ADDRESS *Address);

/** Read the link state, giving a link that is coming back (after a reset)
    up to 5 s; *MediaStatus is EFI_NO_MEDIA when none came.  Caller names
    the step in the log line of a wait. **/
EFI_STATUS IfConfigWaitForLink(IN EFI_HANDLE NicHandle, IN CONST CHAR16 *Caller, OUT EFI_STATUS *MediaStatus);

/** Check the link, switch to DHCP and wait for an address. **/
EFI_STATUS IfConfigSetDhcpPolicy(IN IFCONFIG_NIC_DATA *NicData);

/** Forget that the last bring-up obtained an address (gNicConfigured), so
    that the next cycle brings an interface up anew. **/
VOID IfConfigForgetBringUp(VOID);

/** Check the link, switch IPv6 to the automatic policy and wait for a
    global address (an image built for IPv6). **/
EFI_STATUS IfConfigSetIp6Policy(IN IFCONFIG_NIC_DATA *NicData);

/** Bring the interface up with the IP version the image was built for. **/
EFI_STATUS IfConfigBringUp(IN IFCONFIG_NIC_DATA *NicData);

/** Show and log the IPv6 addresses, prefixes, routers and DNS servers of
    the interface (the diagnostics of an IPv6 image). **/
VOID IfConfigShowIp6Status(IN IFCONFIG_NIC_DATA *NicData);

/** Show an IPv6 address (log and screen), as PrintStationAddress does. **/
VOID PrintStationAddress6(IN CONST EFI_IPv6_ADDRESS *Address);

/** Reset every interface of the list, printing its diagnostics. **/
VOID PrivateIfConfigResetAll(VOID);

/** Notify function of the Wi-Fi scan token; Context is the scan
    (IFCONFIG_WIFI_SCAN) whose completion it records. **/
VOID EFIAPI GetNetworksNotify(IN EFI_EVENT Event, IN VOID *Context);

#endif
