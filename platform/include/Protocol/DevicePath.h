/** @file
  EFI_DEVICE_PATH_PROTOCOL: the generic node header and the node types the
  application looks at (USB to find the log volume; the others to build
  realistic paths in the simulation).

  Device-path nodes are a byte stream: nodes follow one another at any byte
  address, so every node record here is packed to alignment 1 and the 16-bit
  length is kept as two bytes.
**/
#ifndef PLATFORM_PROTOCOL_DEVICE_PATH_H_
#define PLATFORM_PROTOCOL_DEVICE_PATH_H_

#include <Uefi.h>

#define EFI_DEVICE_PATH_PROTOCOL_GUID \
  { 0x09576E91, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

extern EFI_GUID gEfiDevicePathProtocolGuid;

#pragma pack(push, 1)

/// Header of every node; Length covers the whole node, header included.
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};
typedef EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH;

//
// Node types and sub-types.
//
#define HARDWARE_DEVICE_PATH  0x01
#define   HW_PCI_DP           0x01
#define   HW_VENDOR_DP        0x04

#define ACPI_DEVICE_PATH      0x02
#define   ACPI_DP             0x01

#define MESSAGING_DEVICE_PATH 0x03
#define   MSG_ATAPI_DP        0x01
#define   MSG_SCSI_DP         0x02
#define   MSG_USB_DP          0x05
#define   MSG_MAC_ADDR_DP     0x0B
#define   MSG_IPv4_DP         0x0C
#define   MSG_IPv6_DP         0x0D
#define   MSG_USB_CLASS_DP    0x0F
#define   MSG_SATA_DP         0x12
#define   MSG_NVME_NAMESPACE_DP 0x17
#define   MSG_URI_DP          0x18
#define   MSG_WIFI_DP         0x1C

#define MEDIA_DEVICE_PATH     0x04
#define   MEDIA_HARDDRIVE_DP  0x01
#define   MEDIA_CDROM_DP      0x02
#define   MEDIA_FILEPATH_DP   0x04

#define BBS_DEVICE_PATH       0x05

#define END_DEVICE_PATH_TYPE             0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE   0xFF
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01
#define END_DEVICE_PATH_LENGTH           (sizeof(EFI_DEVICE_PATH_PROTOCOL))

//
// Node records.
//
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
} PCI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
} ACPI_HID_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
} USB_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_MAC_ADDRESS MacAddress;
  UINT8 IfType;
} MAC_ADDR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
} SATA_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  UINT8  Signature[16];
  UINT8  MBRType;
  UINT8  SignatureType;
} HARDDRIVE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  CHAR16 PathName[1];   // NUL-terminated, variable length
} FILEPATH_DEVICE_PATH;

#pragma pack(pop)

static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4 && alignof(EFI_DEVICE_PATH_PROTOCOL) == 1, "node header");
static_assert(sizeof(PCI_DEVICE_PATH) == 6, "PCI node");
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12, "ACPI node");
static_assert(sizeof(USB_DEVICE_PATH) == 6, "USB node");
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37, "MAC node");
static_assert(sizeof(SATA_DEVICE_PATH) == 10, "SATA node");
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42, "hard-drive node");
static_assert(offsetof(FILEPATH_DEVICE_PATH, PathName) == 4, "file-path node");

#endif
