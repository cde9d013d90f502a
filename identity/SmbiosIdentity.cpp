/** @file
  The PC's maker, model and BIOS from SMBIOS: both entry points as the
  configuration table offers them (the 64-bit one of SMBIOS 3.0 and the
  32-bit one of SMBIOS 2.x; OVMF puts the table's version in both), then
  the BIOS information (type 0) and system information (type 1) of the
  table the first sound entry point describes, the 64-bit one first.

  Every fact gets its line even when the table is missing or damaged
  ("unknown"); the fault gets an ERROR line of its own.
**/
#include "identity/IdentityInternal.h"

#include <Guid/SmBios.h>
#include <Library/BaseMemoryLib.h>
#include <Library/SmbiosLib.h>
#include <Library/UefiLib.h>

namespace {

/** The log's words for what a check found. **/
CONST CHAR16 *SmbiosCheckText(IN SMBIOS_CHECK Check)
{
  switch (Check) {
    case SmbiosBadAnchor:             return u"anchor string missing";
    case SmbiosBadEntryPointLength:   return u"entry point shorter than its record";
    case SmbiosBadChecksum:           return u"checksum wrong";
    case SmbiosBadIntermediate:       return u"intermediate anchor or checksum wrong";
    case SmbiosNoStructureTable:      return u"no structure table";
    case SmbiosStructureOutsideTable: return u"a structure runs past the table's end";
    case SmbiosStructureTooShort:     return u"a structure is shorter than its header";
    case SmbiosStringsUnterminated:   return u"a string set lacks its double NUL";
    case SmbiosStructureNotFound:     return u"not in the table";
    default:                          return u"sound";
  }
}

/** Check one entry point from the configuration table, if *Present, and
    log it; TRUE when *Table may be read. **/
BOOLEAN ReadEntryPoint(IN EFI_GUID *Guid, IN BOOLEAN Is64Bit, OUT SMBIOS_TABLE_VIEW *Table, OUT BOOLEAN *Present)
{
  CONST CHAR16 *Name = Is64Bit ? u"64-bit" : u"32-bit";
  VOID         *EntryPoint;
  SMBIOS_CHECK  Check;

  *Present = !EFI_ERROR(EfiGetSystemConfigurationTable(Guid, &EntryPoint)) && EntryPoint != NULL;
  if (!*Present) {
    return FALSE;
  }
  Check = Is64Bit ? SmbiosRead3EntryPoint(EntryPoint, Table) : SmbiosReadEntryPoint(EntryPoint, Table);
  if (Check != SmbiosOk) {
    DebugLog(IDENTITY_ERROR u"SMBIOS %s entry point: %s\n", Name, SmbiosCheckText(Check));
  } else if (Is64Bit) {
    DebugLog(IDENTITY_INFO u"SMBIOS %s entry point: version %u.%u.%u, table of at most %u bytes\n", Name,
             Table->MajorVersion, Table->MinorVersion, Table->DocRev, (UINT32)Table->Size);
  } else {
    DebugLog(IDENTITY_INFO u"SMBIOS %s entry point: version %u.%u, table of %u bytes\n", Name,
             Table->MajorVersion, Table->MinorVersion, (UINT32)Table->Size);
  }
  return Check == SmbiosOk;
}

/** The structure table to read, or NULL when no entry point is sound. **/
CONST SMBIOS_TABLE_VIEW *ChooseTable(OUT SMBIOS_TABLE_VIEW *Table3, OUT SMBIOS_TABLE_VIEW *Table2)
{
  BOOLEAN Present3;
  BOOLEAN Present2;
  BOOLEAN Sound3 = ReadEntryPoint(&gEfiSmbios3TableGuid, TRUE, Table3, &Present3);
  BOOLEAN Sound2 = ReadEntryPoint(&gEfiSmbiosTableGuid, FALSE, Table2, &Present2);

  if (!Present3 && !Present2) {
    DebugLog(IDENTITY_ERROR u"SMBIOS: no entry point in the configuration table\n");
  }
  return Sound3 ? Table3 : (Sound2 ? Table2 : NULL);
}

/** Find the structure of Type for its facts; NULL (and an ERROR line when
    a table exists) when there is none to read. **/
CONST SMBIOS_STRUCTURE_VIEW *FindForFacts(IN CONST SMBIOS_TABLE_VIEW *Table, IN UINT8 Type, IN CONST CHAR16 *What,
                                          OUT SMBIOS_STRUCTURE_VIEW *Structure)
{
  SMBIOS_CHECK Check;

  if (Table == NULL) {
    return NULL;
  }
  Check = SmbiosFindStructure(Table, Type, Structure);
  if (Check != SmbiosOk) {
    DebugLog(IDENTITY_ERROR u"SMBIOS type %u (%s): %s\n", Type, What, SmbiosCheckText(Check));
    return NULL;
  }
  return Structure;
}

/** Value gets the string of a field: the string itself, or in parentheses
    why there is none; "unknown" without a structure. **/
VOID ReadStringField(IN CONST SMBIOS_STRUCTURE_VIEW *Structure, IN UINTN FieldOffset, OUT CHAR8 *Value)
{
  CONST CHAR8 *String = NULL;
  UINTN        Length = 0;

  if (Structure == NULL) {
    IdentityCopyAscii(Value, IDENTITY_UNKNOWN, sizeof(IDENTITY_UNKNOWN) - 1);
    return;
  }
  switch (SmbiosStructureString(Structure, FieldOffset, &String, &Length)) {
    case SmbiosStringPresent:
      IdentityCopyAscii(Value, String, Length);
      break;
    case SmbiosStringNone:
      IdentityCopyAscii(Value, "(none)", 6);
      break;
    case SmbiosStringMissing:
      IdentityCopyAscii(Value, "(missing string)", 16);
      break;
    default:
      IdentityCopyAscii(Value, "(not in table)", 14);
      break;
  }
}

/** Log one string fact; Value keeps it for the caller. **/
VOID LogStringField(IN CONST CHAR16 *Label, IN CONST SMBIOS_STRUCTURE_VIEW *Structure, IN UINTN FieldOffset,
                    OUT CHAR8 *Value)
{
  ReadStringField(Structure, FieldOffset, Value);
  DebugLog(IDENTITY_INFO u"%s: %a\n", Label, Value);
}

/** Log the system UUID.  Since SMBIOS 2.6 its byte order is an EFI_GUID's. **/
VOID LogSystemUuid(IN CONST SMBIOS_STRUCTURE_VIEW *Structure)
{
  EFI_GUID Uuid;

  if (Structure == NULL) {
    DebugLog(IDENTITY_INFO u"System UUID: unknown\n");
  } else if (Structure->Length < SMBIOS_TYPE1_UUID_OFFSET + SMBIOS_TYPE1_UUID_LENGTH) {
    DebugLog(IDENTITY_INFO u"System UUID: (not in table)\n");
  } else {
    CopyMem(&Uuid, Structure->Formatted + SMBIOS_TYPE1_UUID_OFFSET, sizeof(Uuid));
    DebugLog(IDENTITY_INFO u"System UUID: %g\n", &Uuid);
  }
}

}  // namespace

/** The SMBIOS facts; see IdentityInternal.h. **/
VOID LogSmbiosIdentity(OUT PC_IDENTITY_SUMMARY *Summary)
{
  SMBIOS_TABLE_VIEW            Table3;
  SMBIOS_TABLE_VIEW            Table2;
  SMBIOS_STRUCTURE_VIEW        Found;
  CONST SMBIOS_TABLE_VIEW     *Table;
  CONST SMBIOS_STRUCTURE_VIEW *Structure;
  CHAR8                        Value[IDENTITY_VALUE_SIZE];

  Table = ChooseTable(&Table3, &Table2);

  Structure = FindForFacts(Table, SMBIOS_TYPE_BIOS_INFORMATION, u"BIOS information", &Found);
  LogStringField(u"BIOS vendor", Structure, SMBIOS_TYPE0_VENDOR_OFFSET, Value);
  LogStringField(u"BIOS version", Structure, SMBIOS_TYPE0_BIOS_VERSION_OFFSET, Summary->BiosVersion);
  LogStringField(u"BIOS release date", Structure, SMBIOS_TYPE0_RELEASE_DATE_OFFSET, Value);

  Structure = FindForFacts(Table, SMBIOS_TYPE_SYSTEM_INFORMATION, u"system information", &Found);
  LogStringField(u"System manufacturer", Structure, SMBIOS_TYPE1_MANUFACTURER_OFFSET, Summary->Manufacturer);
  LogStringField(u"System product name", Structure, SMBIOS_TYPE1_PRODUCT_NAME_OFFSET, Summary->ProductName);
  LogStringField(u"System serial number", Structure, SMBIOS_TYPE1_SERIAL_NUMBER_OFFSET, Value);
  LogSystemUuid(Structure);
}
