/** @file
  EFI_IP4_CONFIG2_PROTOCOL: the IPv4 configuration of an interface (policy,
  interface information with the station address, DNS servers).
**/
#ifndef PLATFORM_PROTOCOL_IP4_CONFIG2_H_
#define PLATFORM_PROTOCOL_IP4_CONFIG2_H_

#include <Uefi.h>
#include <Protocol/Ip4.h>

#define EFI_IP4_CONFIG2_PROTOCOL_GUID \
  { 0x5B446ED1, 0xE30B, 0x4FAA, { 0x87, 0x1A, 0x36, 0x54, 0xEC, 0xA3, 0x60, 0x80 } }

extern EFI_GUID gEfiIp4Config2ProtocolGuid;

struct EFI_IP4_CONFIG2_PROTOCOL;
typedef struct EFI_IP4_CONFIG2_PROTOCOL EFI_IP4_CONFIG2_PROTOCOL;

// Selects how the untyped Data buffer of GetData and SetData is read: one EFI_IP4_CONFIG2_POLICY
// for the policy, an array of EFI_IPv4_ADDRESS for gateways and DNS servers, and the records below
// for the others.
typedef enum : UINT32 {
  Ip4Config2DataTypeInterfaceInfo,
  Ip4Config2DataTypePolicy,
  Ip4Config2DataTypeManualAddress,
  Ip4Config2DataTypeGateway,
  Ip4Config2DataTypeDnsServer,
  Ip4Config2DataTypeMaximum
} EFI_IP4_CONFIG2_DATA_TYPE;
static_assert(sizeof(EFI_IP4_CONFIG2_DATA_TYPE) == 4 && Ip4Config2DataTypeDnsServer == 4, "data type");

// The value itself is the data block, so DataSize for the policy is exactly 4; a narrower enum
// would be refused or read past its end.
typedef enum : UINT32 {
  Ip4Config2PolicyStatic,
  Ip4Config2PolicyDhcp,
  Ip4Config2PolicyMax
} EFI_IP4_CONFIG2_POLICY;
static_assert(sizeof(EFI_IP4_CONFIG2_POLICY) == 4 && Ip4Config2PolicyDhcp == 1, "policy is 4-byte data");

// Counted in characters: 32 of two bytes each place IfType at offset 64.
#define EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE 32

/// The firmware appends RouteTableSize route entries to the record in the
/// caller's buffer and points RouteTable at them, so the size it asks for
/// grows when DHCP brings routes.
typedef struct {
  CHAR16               Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE];
  UINT8                IfType;
  // Number of bytes of HwAddress that count; the field has room for 32, while an Ethernet address
  // uses 6.
  UINT32               HwAddressSize;
  EFI_MAC_ADDRESS      HwAddress;
  EFI_IPv4_ADDRESS     StationAddress;
  EFI_IPv4_ADDRESS     SubnetMask;
  // Counts entries and not bytes. With two routes the buffer holds 128 + 2 * 12 = 152 bytes, so a
  // buffer of just sizeof the record is too small.
  UINT32               RouteTableSize;
  // Points into the buffer that GetData filled. After copying the record elsewhere it still refers
  // to the old buffer, which must not be freed while the routes are in use.
  EFI_IP4_ROUTE_TABLE *RouteTable;
} EFI_IP4_CONFIG2_INTERFACE_INFO;
static_assert(sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) == 128, "EFI_IP4_CONFIG2_INTERFACE_INFO");
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, IfType) == 64, "IfType");
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddressSize) == 68, "IfType padding");
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddress) == 72, "HwAddress");
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, StationAddress) == 104, "StationAddress");
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, SubnetMask) == 108, "SubnetMask");
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, RouteTableSize) == 112, "RouteTableSize");
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, RouteTable) == 120, "RouteTableSize padding");

// Passed as an array, so DataSize is a multiple of 8.
typedef struct {
  EFI_IPv4_ADDRESS Address;
  EFI_IPv4_ADDRESS SubnetMask;
} EFI_IP4_CONFIG2_MANUAL_ADDRESS;
static_assert(sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS) == 8, "EFI_IP4_CONFIG2_MANUAL_ADDRESS");

// A manual address, gateway or DNS list is accepted only under the static policy, so set the
// policy first. EFI_NOT_READY means the change has begun and its end is reported through a
// registered event.
typedef EFI_STATUS (EFIAPI *EFI_IP4_CONFIG2_SET_DATA)(IN EFI_IP4_CONFIG2_PROTOCOL *This,
                                                      IN EFI_IP4_CONFIG2_DATA_TYPE DataType, IN UINTN DataSize,
                                                      IN VOID *Data);
// DataSize is the capacity going in and the size needed coming out. On EFI_BUFFER_TOO_SMALL
// allocate that much and ask again, in a loop, as the size may have grown between the calls.
typedef EFI_STATUS (EFIAPI *EFI_IP4_CONFIG2_GET_DATA)(IN EFI_IP4_CONFIG2_PROTOCOL *This,
                                                      IN EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                      IN OUT UINTN *DataSize, IN VOID *Data OPTIONAL);
// The event is signalled when data of this type changes; unregister it before closing it, so that
// the driver does not keep a dead event.
typedef EFI_STATUS (EFIAPI *EFI_IP4_CONFIG2_REGISTER_NOTIFY)(IN EFI_IP4_CONFIG2_PROTOCOL *This,
                                                             IN EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                             IN EFI_EVENT Event);
typedef EFI_STATUS (EFIAPI *EFI_IP4_CONFIG2_UNREGISTER_NOTIFY)(IN EFI_IP4_CONFIG2_PROTOCOL *This,
                                                               IN EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                               IN EFI_EVENT Event);

struct EFI_IP4_CONFIG2_PROTOCOL {
  EFI_IP4_CONFIG2_SET_DATA          SetData;
  EFI_IP4_CONFIG2_GET_DATA          GetData;
  EFI_IP4_CONFIG2_REGISTER_NOTIFY   RegisterDataNotify;
  EFI_IP4_CONFIG2_UNREGISTER_NOTIFY UnregisterDataNotify;
};
static_assert(sizeof(EFI_IP4_CONFIG2_PROTOCOL) == 32, "EFI_IP4_CONFIG2_PROTOCOL");

#endif
