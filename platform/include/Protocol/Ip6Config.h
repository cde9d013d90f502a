/** @file
  EFI_IP6_CONFIG_PROTOCOL: the IPv6 configuration of an interface (policy,
  interface information with its addresses and routes, DNS servers).
**/
#ifndef PLATFORM_PROTOCOL_IP6_CONFIG_H_
#define PLATFORM_PROTOCOL_IP6_CONFIG_H_

#include <Uefi.h>
#include <Protocol/Ip6.h>

#define EFI_IP6_CONFIG_PROTOCOL_GUID \
  { 0x937FE521, 0x95AE, 0x4D1A, { 0x89, 0x29, 0x48, 0xBC, 0xD9, 0x0A, 0xD3, 0x1A } }

extern EFI_GUID gEfiIp6ConfigProtocolGuid;

struct EFI_IP6_CONFIG_PROTOCOL;
typedef struct EFI_IP6_CONFIG_PROTOCOL EFI_IP6_CONFIG_PROTOCOL;

typedef enum : UINT32 {
  Ip6ConfigDataTypeInterfaceInfo,
  Ip6ConfigDataTypeAltInterfaceId,
  Ip6ConfigDataTypePolicy,
  Ip6ConfigDataTypeDupAddrDetectTransmits,
  Ip6ConfigDataTypeManualAddress,
  Ip6ConfigDataTypeGateway,
  Ip6ConfigDataTypeDnsServer,
  Ip6ConfigDataTypeMaximum
} EFI_IP6_CONFIG_DATA_TYPE;
static_assert(sizeof(EFI_IP6_CONFIG_DATA_TYPE) == 4 && Ip6ConfigDataTypePolicy == 2, "data type");
static_assert(Ip6ConfigDataTypeDnsServer == 6, "DNS servers");

/// Manual: only the addresses set by hand.  Automatic: router
/// advertisements (SLAAC) and DHCPv6, as the routers' flags ask.
typedef enum : UINT32 {
  Ip6ConfigPolicyManual,
  Ip6ConfigPolicyAutomatic
} EFI_IP6_CONFIG_POLICY;
static_assert(sizeof(EFI_IP6_CONFIG_POLICY) == 4 && Ip6ConfigPolicyAutomatic == 1, "policy is 4-byte data");

#define EFI_IP6_CONFIG_INTERFACE_INFO_NAME_SIZE 32

/// The firmware puts the AddressInfoCount addresses and RouteCount routes
/// behind the record in the caller's buffer and points at them, so the size
/// it asks for grows as addresses and routes are learned.
typedef struct {
  CHAR16                Name[EFI_IP6_CONFIG_INTERFACE_INFO_NAME_SIZE];
  UINT8                 IfType;
  UINT32                HwAddressSize;
  EFI_MAC_ADDRESS       HwAddress;
  UINT32                AddressInfoCount;
  EFI_IP6_ADDRESS_INFO *AddressInfo;
  UINT32                RouteCount;
  EFI_IP6_ROUTE_TABLE  *RouteTable;
} EFI_IP6_CONFIG_INTERFACE_INFO;
static_assert(sizeof(EFI_IP6_CONFIG_INTERFACE_INFO) == 136, "EFI_IP6_CONFIG_INTERFACE_INFO");
static_assert(offsetof(EFI_IP6_CONFIG_INTERFACE_INFO, IfType) == 64, "IfType");
static_assert(offsetof(EFI_IP6_CONFIG_INTERFACE_INFO, HwAddressSize) == 68, "IfType padding");
static_assert(offsetof(EFI_IP6_CONFIG_INTERFACE_INFO, HwAddress) == 72, "HwAddress");
static_assert(offsetof(EFI_IP6_CONFIG_INTERFACE_INFO, AddressInfoCount) == 104, "AddressInfoCount");
static_assert(offsetof(EFI_IP6_CONFIG_INTERFACE_INFO, AddressInfo) == 112, "AddressInfoCount padding");
static_assert(offsetof(EFI_IP6_CONFIG_INTERFACE_INFO, RouteCount) == 120, "RouteCount");
static_assert(offsetof(EFI_IP6_CONFIG_INTERFACE_INFO, RouteTable) == 128, "RouteCount padding");

typedef struct {
  UINT8 Id[8];
} EFI_IP6_CONFIG_INTERFACE_ID;

typedef struct {
  UINT32 DupAddrDetectTransmits;
} EFI_IP6_CONFIG_DUP_ADDR_DETECT_TRANSMITS;

typedef struct {
  EFI_IPv6_ADDRESS Address;
  BOOLEAN          IsAnycast;
  UINT8            PrefixLength;
} EFI_IP6_CONFIG_MANUAL_ADDRESS;
static_assert(sizeof(EFI_IP6_CONFIG_MANUAL_ADDRESS) == 18, "EFI_IP6_CONFIG_MANUAL_ADDRESS");

typedef EFI_STATUS (EFIAPI *EFI_IP6_CONFIG_SET_DATA)(IN EFI_IP6_CONFIG_PROTOCOL *This,
                                                     IN EFI_IP6_CONFIG_DATA_TYPE DataType, IN UINTN DataSize,
                                                     IN VOID *Data);
typedef EFI_STATUS (EFIAPI *EFI_IP6_CONFIG_GET_DATA)(IN EFI_IP6_CONFIG_PROTOCOL *This,
                                                     IN EFI_IP6_CONFIG_DATA_TYPE DataType, IN OUT UINTN *DataSize,
                                                     IN VOID *Data OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_IP6_CONFIG_REGISTER_NOTIFY)(IN EFI_IP6_CONFIG_PROTOCOL *This,
                                                            IN EFI_IP6_CONFIG_DATA_TYPE DataType, IN EFI_EVENT Event);
typedef EFI_STATUS (EFIAPI *EFI_IP6_CONFIG_UNREGISTER_NOTIFY)(IN EFI_IP6_CONFIG_PROTOCOL *This,
                                                              IN EFI_IP6_CONFIG_DATA_TYPE DataType,
                                                              IN EFI_EVENT Event);

struct EFI_IP6_CONFIG_PROTOCOL {
  EFI_IP6_CONFIG_SET_DATA          SetData;
  EFI_IP6_CONFIG_GET_DATA          GetData;
  EFI_IP6_CONFIG_REGISTER_NOTIFY   RegisterDataNotify;
  EFI_IP6_CONFIG_UNREGISTER_NOTIFY UnregisterDataNotify;
};
static_assert(sizeof(EFI_IP6_CONFIG_PROTOCOL) == 32, "EFI_IP6_CONFIG_PROTOCOL");

#endif
