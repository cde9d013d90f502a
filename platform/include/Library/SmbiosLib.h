/** @file
  Reading the firmware's SMBIOS tables with every bound checked.

  The tables are outside input: an entry point may be damaged, a structure
  may claim more bytes than the table holds, a string set may lack its
  double NUL and a string number may point past the strings.  Every reader
  here stays inside the entry point's own length and the structure table's
  length and answers what it found instead of reading on.
**/
#ifndef PLATFORM_SMBIOS_LIB_H_
#define PLATFORM_SMBIOS_LIB_H_

#include <Uefi.h>
#include <IndustryStandard/SmBios.h>

/// What a reader found.
typedef enum : UINT32 {
  SmbiosOk,
  SmbiosBadAnchor,              ///< "_SM_" / "_SM3_" missing
  SmbiosBadEntryPointLength,    ///< shorter than its record
  SmbiosBadChecksum,            ///< the entry point's bytes do not sum to 0
  SmbiosBadIntermediate,        ///< 2.x: "_DMI_" missing or its checksum wrong
  SmbiosNoStructureTable,       ///< table address or length 0
  SmbiosStructureOutsideTable,  ///< a header or formatted area runs past the table's end
  SmbiosStructureTooShort,      ///< a Length below the 4-byte header
  SmbiosStringsUnterminated,    ///< a string set without its double NUL before the table's end
  SmbiosStructureNotFound       ///< the table ends without a structure of that type
} SMBIOS_CHECK;

/// The structure table an entry point describes.
typedef struct {
  CONST UINT8 *Start;
  UINTN        Size;          ///< 2.x: its length; 3.0: its maximum size (it ends at type 127)
  UINT8        MajorVersion;
  UINT8        MinorVersion;
  UINT8        DocRev;        ///< 3.0 only; 0 for 2.x
} SMBIOS_TABLE_VIEW;

/// One structure inside a table.
typedef struct {
  CONST UINT8 *Formatted;     ///< the header and formatted area
  UINT8        Length;        ///< of the formatted area
  CONST UINT8 *Strings;       ///< the string set
  UINTN        StringsSize;   ///< its bytes, the double NUL included
  UINTN        Offset;        ///< of the structure in the table
} SMBIOS_STRUCTURE_VIEW;

/// What a string field of a structure holds.
typedef enum : UINT32 {
  SmbiosStringPresent,
  SmbiosStringNone,           ///< string number 0: the maker gave none
  SmbiosStringMissing,        ///< a number past the structure's strings
  SmbiosFieldNotInStructure   ///< the field lies past the structure's Length (an older SMBIOS version)
} SMBIOS_STRING_STATE;

/** Check a 32-bit (2.x) entry point and describe its structure table. **/
SMBIOS_CHECK SmbiosReadEntryPoint(IN CONST VOID *EntryPoint, OUT SMBIOS_TABLE_VIEW *Table);

/** Check a 64-bit (3.0) entry point and describe its structure table. **/
SMBIOS_CHECK SmbiosRead3EntryPoint(IN CONST VOID *EntryPoint, OUT SMBIOS_TABLE_VIEW *Table);

/**
  Walk Table to the first structure of Type.  The walk checks each
  structure it passes and stops at the first fault, at the end-of-table
  structure (type 127) or at the table's end.
  @return SmbiosOk with *Found filled, SmbiosStructureNotFound, or the fault.
**/
SMBIOS_CHECK SmbiosFindStructure(IN CONST SMBIOS_TABLE_VIEW *Table, IN UINT8 Type, OUT SMBIOS_STRUCTURE_VIEW *Found);

/** The string whose number is the byte at FieldOffset of Structure: on
    SmbiosStringPresent *String points at it (not NUL-terminated in the
    sense of a C string one may run past: use *Length). **/
SMBIOS_STRING_STATE SmbiosStructureString(IN CONST SMBIOS_STRUCTURE_VIEW *Structure, IN UINTN FieldOffset,
                                          OUT CONST CHAR8 **String, OUT UINTN *Length);

#endif
