/** @file
  The one definition of every protocol and information-type GUID the
  application names.
**/
#include <Uefi.h>
#include <Guid/FileInfo.h>
#include <Guid/GlobalVariable.h>
#include <Guid/SmBios.h>
#include <Protocol/AdapterInformation.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DevicePath.h>
#include <Protocol/Dns4.h>
#include <Protocol/Http.h>
#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/Ip6.h>
#include <Protocol/Ip6Config.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PciIo.h>
#include <Protocol/Rng.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/WiFi2.h>

EFI_GUID gEfiSimpleNetworkProtocolGuid      = EFI_SIMPLE_NETWORK_PROTOCOL_GUID;
EFI_GUID gEfiIp4ServiceBindingProtocolGuid  = EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gEfiIp4Config2ProtocolGuid         = EFI_IP4_CONFIG2_PROTOCOL_GUID;
EFI_GUID gEfiIp6ServiceBindingProtocolGuid  = EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gEfiIp6ConfigProtocolGuid          = EFI_IP6_CONFIG_PROTOCOL_GUID;
EFI_GUID gEfiHttpServiceBindingProtocolGuid = EFI_HTTP_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gEfiHttpProtocolGuid               = EFI_HTTP_PROTOCOL_GUID;
EFI_GUID gEfiLoadedImageProtocolGuid        = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gEfiSimpleFileSystemProtocolGuid   = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gEfiDevicePathProtocolGuid         = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gEfiAdapterInformationProtocolGuid = EFI_ADAPTER_INFORMATION_PROTOCOL_GUID;
EFI_GUID gEfiAdapterInfoMediaStateGuid      = EFI_ADAPTER_INFO_MEDIA_STATE_GUID;
EFI_GUID gEfiWiFi2ProtocolGuid              = EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL_GUID;
EFI_GUID gEfiDns4ServiceBindingProtocolGuid = EFI_DNS4_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gEfiDns4ProtocolGuid               = EFI_DNS4_PROTOCOL_GUID;
EFI_GUID gEfiRngProtocolGuid                = EFI_RNG_PROTOCOL_GUID;
EFI_GUID gEfiFileInfoGuid                   = EFI_FILE_INFO_ID;
EFI_GUID gEfiGlobalVariableGuid             = EFI_GLOBAL_VARIABLE;
EFI_GUID gEfiSmbiosTableGuid                = SMBIOS_TABLE_GUID;
EFI_GUID gEfiSmbios3TableGuid               = SMBIOS3_TABLE_GUID;
EFI_GUID gEfiPciIoProtocolGuid              = EFI_PCI_IO_PROTOCOL_GUID;
EFI_GUID gEfiComponentName2ProtocolGuid     = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
