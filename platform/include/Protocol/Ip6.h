/** @file
  IPv6: the service binding that marks a handle as an IPv6 interface, and the
  address and route records shared with EFI_IP6_CONFIG_PROTOCOL.
**/
#ifndef PLATFORM_PROTOCOL_IP6_H_
#define PLATFORM_PROTOCOL_IP6_H_

#include <Uefi.h>
#include <Protocol/ServiceBinding.h>

#define EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID \
  { 0xEC835DD3, 0xFE0F, 0x617B, { 0xA6, 0x21, 0xB3, 0x50, 0xC3, 0xE1, 0x33, 0x88 } }

extern EFI_GUID gEfiIp6ServiceBindingProtocolGuid;

/// One address of an interface and the length of its prefix.
typedef struct {
  EFI_IPv6_ADDRESS Address;
  UINT8            PrefixLength;
} EFI_IP6_ADDRESS_INFO;
static_assert(sizeof(EFI_IP6_ADDRESS_INFO) == 17 && alignof(EFI_IP6_ADDRESS_INFO) == 1, "EFI_IP6_ADDRESS_INFO");

/// One route: a zero gateway marks an on-link prefix, a zero destination
/// of prefix length 0 the default route through Gateway.
typedef struct {
  EFI_IPv6_ADDRESS Gateway;
  EFI_IPv6_ADDRESS Destination;
  UINT8            PrefixLength;
} EFI_IP6_ROUTE_TABLE;
static_assert(sizeof(EFI_IP6_ROUTE_TABLE) == 33 && alignof(EFI_IP6_ROUTE_TABLE) == 1, "EFI_IP6_ROUTE_TABLE");
static_assert(offsetof(EFI_IP6_ROUTE_TABLE, PrefixLength) == 32, "PrefixLength");

#endif
