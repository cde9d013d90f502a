/** @file
  EFI_DNS4_PROTOCOL and its service binding, as the UEFI specification lays
  them out: the firmware's DNS client for IPv4, used to look a host name up
  through the interface's DNS servers.  Only the members the application
  calls are typed; the others keep their places as plain pointers.
**/
#ifndef PLATFORM_PROTOCOL_DNS4_H_
#define PLATFORM_PROTOCOL_DNS4_H_

#include <Uefi.h>
#include <Protocol/Ip4Config2.h>

#define EFI_DNS4_SERVICE_BINDING_PROTOCOL_GUID \
  { 0xB625B186, 0xE063, 0x44F7, { 0x89, 0x05, 0x6A, 0x74, 0xDC, 0x6F, 0x52, 0xB4 } }
#define EFI_DNS4_PROTOCOL_GUID \
  { 0xAE3D28CC, 0xE05B, 0x4FA1, { 0xA0, 0x11, 0x7E, 0xB5, 0x5A, 0x3F, 0x14, 0x01 } }

extern EFI_GUID gEfiDns4ServiceBindingProtocolGuid;
extern EFI_GUID gEfiDns4ProtocolGuid;

struct EFI_DNS4_PROTOCOL;
typedef struct EFI_DNS4_PROTOCOL EFI_DNS4_PROTOCOL;

/// The UDP protocol number for EFI_DNS4_CONFIG_DATA.Protocol.
#define EFI_DNS4_PROTOCOL_UDP 17

typedef struct {
  UINTN             DnsServerListCount;
  EFI_IPv4_ADDRESS *DnsServerList;
  BOOLEAN           UseDefaultSetting;   ///< the interface's own address and mask
  BOOLEAN           EnableDnsCache;
  UINT8             Protocol;            ///< EFI_DNS4_PROTOCOL_UDP
  EFI_IPv4_ADDRESS  StationIp;
  EFI_IPv4_ADDRESS  SubnetMask;
  UINT16            LocalPort;
  UINT32            RetryCount;          ///< 0: the driver's default
  UINT32            RetryInterval;       ///< seconds; 0: the driver's default
} EFI_DNS4_CONFIG_DATA;
static_assert(sizeof(EFI_DNS4_CONFIG_DATA) == 40, "EFI_DNS4_CONFIG_DATA");

/// The answer of HostNameToIp; the driver allocates it and its IpList, the
/// caller frees both.
typedef struct {
  UINT32            IpCount;
  EFI_IPv4_ADDRESS *IpList;
} DNS_HOST_TO_ADDR_DATA;

typedef struct {
  EFI_EVENT  Event;
  EFI_STATUS Status;
  UINT32     RetryCount;
  UINT32     RetryInterval;
  union {
    DNS_HOST_TO_ADDR_DATA *H2AData;
    VOID                  *A2HData;
    VOID                  *GLookupData;
  } RspData;
} EFI_DNS4_COMPLETION_TOKEN;
static_assert(sizeof(EFI_DNS4_COMPLETION_TOKEN) == 32, "EFI_DNS4_COMPLETION_TOKEN");

/// NULL resets the instance.
typedef EFI_STATUS (EFIAPI *EFI_DNS4_CONFIGURE)(IN EFI_DNS4_PROTOCOL *This, IN EFI_DNS4_CONFIG_DATA *DnsConfigData);
typedef EFI_STATUS (EFIAPI *EFI_DNS4_HOST_NAME_TO_IP)(IN EFI_DNS4_PROTOCOL *This, IN CHAR16 *HostName,
                                                      IN EFI_DNS4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_DNS4_POLL)(IN EFI_DNS4_PROTOCOL *This);
/// NULL cancels every pending token.
typedef EFI_STATUS (EFIAPI *EFI_DNS4_CANCEL)(IN EFI_DNS4_PROTOCOL *This, IN EFI_DNS4_COMPLETION_TOKEN *Token);

struct EFI_DNS4_PROTOCOL {
  VOID                    *GetModeData;
  EFI_DNS4_CONFIGURE       Configure;
  EFI_DNS4_HOST_NAME_TO_IP HostNameToIp;
  VOID                    *IpToHostName;
  VOID                    *GeneralLookUp;
  VOID                    *UpdateDnsCache;
  EFI_DNS4_POLL            Poll;
  EFI_DNS4_CANCEL          Cancel;
};
static_assert(sizeof(EFI_DNS4_PROTOCOL) == 64, "EFI_DNS4_PROTOCOL");

#endif
