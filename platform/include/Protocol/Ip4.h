/** @file
  IPv4: the service binding that marks a handle as an IPv4 interface, and the
  route-table entry shared with EFI_IP4_CONFIG2_PROTOCOL.
**/
#ifndef PLATFORM_PROTOCOL_IP4_H_
#define PLATFORM_PROTOCOL_IP4_H_

#include <Uefi.h>
#include <Protocol/ServiceBinding.h>

#define EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID \
  { 0xC51711E7, 0xB4BF, 0x404A, { 0xBF, 0xB8, 0x0A, 0x04, 0x8E, 0xF1, 0xFF, 0xE4 } }

extern EFI_GUID gEfiIp4ServiceBindingProtocolGuid;

typedef struct {
  EFI_IPv4_ADDRESS SubnetAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS GatewayAddress;
} EFI_IP4_ROUTE_TABLE;
static_assert(sizeof(EFI_IP4_ROUTE_TABLE) == 12 && alignof(EFI_IP4_ROUTE_TABLE) == 1, "EFI_IP4_ROUTE_TABLE");

#endif
