/** @file
  SMBIOS records, written from the SMBIOS reference specification: the two
  entry points and the structure header, and the fields of the BIOS
  information (type 0) and system information (type 1) structures that the
  application reads.

  Everything here is firmware data at any byte address: the records are
  packed, and the structure fields are given as offsets into a structure's
  formatted area, to be read only after the structure's own Length has been
  checked to cover them.
**/
#ifndef PLATFORM_INDUSTRY_STANDARD_SMBIOS_H_
#define PLATFORM_INDUSTRY_STANDARD_SMBIOS_H_

#include <Uefi.h>

#pragma pack(push, 1)

/// The 32-bit entry point (SMBIOS 2.1 to 2.8), anchor "_SM_", with the
/// intermediate "_DMI_" part that has a checksum of its own.
typedef struct {
  UINT8  AnchorString[4];
  UINT8  EntryPointStructureChecksum;
  UINT8  EntryPointLength;
  UINT8  MajorVersion;
  UINT8  MinorVersion;
  UINT16 MaxStructureSize;
  UINT8  EntryPointRevision;
  UINT8  FormattedArea[5];
  UINT8  IntermediateAnchorString[5];
  UINT8  IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8  SmbiosBcdRevision;
} SMBIOS_TABLE_ENTRY_POINT;

/// The 64-bit entry point (SMBIOS 3.0 and later), anchor "_SM3_".
/// TableMaximumSize bounds the structure table; its end is the type 127
/// structure.
typedef struct {
  UINT8  AnchorString[5];
  UINT8  EntryPointStructureChecksum;
  UINT8  EntryPointLength;
  UINT8  MajorVersion;
  UINT8  MinorVersion;
  UINT8  DocRev;
  UINT8  EntryPointRevision;
  UINT8  Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
} SMBIOS_TABLE_3_0_ENTRY_POINT;

/// Header of every structure.  Length covers the formatted area (header
/// included); the string set follows it and ends in a double NUL.
typedef struct {
  UINT8  Type;
  UINT8  Length;
  UINT16 Handle;
} SMBIOS_STRUCTURE;

#pragma pack(pop)

static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 0x1F, "SMBIOS 2.x entry point");
static_assert(offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString) == 0x10, "_DMI_ anchor");
static_assert(offsetof(SMBIOS_TABLE_ENTRY_POINT, TableLength) == 0x16, "table length");
static_assert(offsetof(SMBIOS_TABLE_ENTRY_POINT, TableAddress) == 0x18, "table address");
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 0x18, "SMBIOS 3.0 entry point");
static_assert(offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize) == 0x0C, "table maximum size");
static_assert(offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 0x10, "table address");
static_assert(sizeof(SMBIOS_STRUCTURE) == 4, "structure header");

/// The intermediate part of the 2.x entry point: from its anchor to the end.
#define SMBIOS_INTERMEDIATE_OFFSET 0x10
#define SMBIOS_INTERMEDIATE_LENGTH 0x0F
/// SMBIOS 2.1 documents an entry point length of 0x1E for the same record.
#define SMBIOS_2_1_ENTRY_POINT_LENGTH 0x1E

//
// Structure types.
//
#define SMBIOS_TYPE_BIOS_INFORMATION   0
#define SMBIOS_TYPE_SYSTEM_INFORMATION 1
#define SMBIOS_TYPE_END_OF_TABLE       127

//
// Type 0, BIOS information: string numbers (0 = no string).
//
#define SMBIOS_TYPE0_VENDOR_OFFSET       0x04
#define SMBIOS_TYPE0_BIOS_VERSION_OFFSET 0x05
#define SMBIOS_TYPE0_RELEASE_DATE_OFFSET 0x08

//
// Type 1, system information: string numbers, then (SMBIOS 2.1 and later)
// the 16-byte UUID.  Since SMBIOS 2.6 its first three fields are stored
// little-endian, the byte order of an EFI_GUID.
//
#define SMBIOS_TYPE1_MANUFACTURER_OFFSET  0x04
#define SMBIOS_TYPE1_PRODUCT_NAME_OFFSET  0x05
#define SMBIOS_TYPE1_VERSION_OFFSET       0x06
#define SMBIOS_TYPE1_SERIAL_NUMBER_OFFSET 0x07
#define SMBIOS_TYPE1_UUID_OFFSET          0x08
#define SMBIOS_TYPE1_UUID_LENGTH          16

#endif
