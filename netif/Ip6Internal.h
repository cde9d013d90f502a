/** @file
  Helpers of the IPv6 bring-up and its diagnostics, shared by the files of
  the network-interface module; not for other modules.
**/
#ifndef NETIF_IP6_INTERNAL_H_
#define NETIF_IP6_INTERNAL_H_

#include <Uefi.h>
#include <Protocol/Ip6Config.h>
#include "netif/IfConfigInternal.h"

/// Characters of the text of an IPv6 address, terminator included
/// (eight groups of four hex digits and seven colons).
#define IFCONFIG_IP6_TEXT_LENGTH 40

/** Write Address into Text (IFCONFIG_IP6_TEXT_LENGTH characters) in its
    shortest form: lower-case hex, no leading zeros, the longest run of
    two or more zero groups as "::".  Returns Text, for a "%s". **/
CHAR16 *IfConfigIp6ToText(OUT CHAR16 *Text, IN CONST EFI_IPv6_ADDRESS *Address);

/** TRUE for the unspecified address ::. **/
BOOLEAN IfConfigIp6IsZero(IN CONST EFI_IPv6_ADDRESS *Address);

/** TRUE for a link-local address (fe80::/10), which reaches only the link. **/
BOOLEAN IfConfigIp6IsLinkLocal(IN CONST EFI_IPv6_ADDRESS *Address);

/** The first address of Info that reaches beyond the link, or NULL. **/
CONST EFI_IP6_ADDRESS_INFO *IfConfigIp6GlobalAddress(IN CONST EFI_IP6_CONFIG_INTERFACE_INFO *Info);

/** TRUE when Info holds what only a router advertisement brings: a route
    through a router, or an on-link prefix beyond the link-local one. **/
BOOLEAN IfConfigIp6RouterSeen(IN CONST EFI_IP6_CONFIG_INTERFACE_INFO *Info);

/**
  Find the IPv6 configuration protocol on the interface's handle and keep it
  in the record.  Caller names the operation in the failure line.
**/
EFI_STATUS IfConfigOpenIp6Config(IN IFCONFIG_NIC_DATA *NicData, IN CONST CHAR16 *Caller);

/**
  Read the interface information into *Info, a pool buffer of *Size bytes
  that is replaced by a larger one whenever the information has grown
  (*Info NULL and *Size 0 to begin with).  The caller frees *Info.
  @retval EFI_OUT_OF_RESOURCES  no buffer of the size asked for (*Info NULL).
  @retval other                 the status of GetData.
**/
EFI_STATUS IfConfigReadIp6Info(IN EFI_IP6_CONFIG_PROTOCOL *Ip6Config, IN OUT EFI_IP6_CONFIG_INTERFACE_INFO **Info,
                               IN OUT UINTN *Size);

/**
  Read the DNS servers the interface learned into *Servers, a pool array of
  *Count addresses the caller frees (NULL and 0 when there is none).
  @retval EFI_NOT_FOUND  the interface has no DNS server.
**/
EFI_STATUS IfConfigReadIp6DnsServers(IN EFI_IP6_CONFIG_PROTOCOL *Ip6Config, OUT EFI_IPv6_ADDRESS **Servers,
                                     OUT UINTN *Count);

#endif
