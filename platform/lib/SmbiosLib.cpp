/** @file
  SMBIOS entry points, structure walk and strings, bounded by the lengths
  the tables give.  Structures lie at any byte address: fields are read
  byte by byte.
**/
#include <Library/SmbiosLib.h>

#include <Library/BaseMemoryLib.h>

namespace {

/** TRUE when the Length bytes at Bytes sum to 0 modulo 256. **/
BOOLEAN ChecksumIsZero(IN CONST UINT8 *Bytes, IN UINTN Length)
{
  UINT8 Sum = 0;

  for (UINTN Index = 0; Index < Length; Index++) {
    Sum = (UINT8)(Sum + Bytes[Index]);
  }
  return Sum == 0;
}

/** A little-endian field of Size bytes at Bytes. **/
UINT64 ReadLittleEndian(IN CONST UINT8 *Bytes, IN UINTN Size)
{
  UINT64 Value = 0;

  for (UINTN Index = Size; Index > 0; Index--) {
    Value = (Value << 8) | Bytes[Index - 1];
  }
  return Value;
}

/** The offset just past the double NUL that ends the string set starting
    at Strings; 0 when the table ends first.  An empty set is two NULs. **/
UINTN StringSetEnd(IN CONST SMBIOS_TABLE_VIEW *Table, IN UINTN Strings)
{
  for (UINTN At = Strings; At + 1 < Table->Size; At++) {
    if (Table->Start[At] == 0 && Table->Start[At + 1] == 0) {
      return At + 2;
    }
  }
  return 0;
}

/** Check the structure at Offset and fill *Structure; *Next is where the
    structure after it starts. **/
SMBIOS_CHECK ReadStructureAt(IN CONST SMBIOS_TABLE_VIEW *Table, IN UINTN Offset, OUT SMBIOS_STRUCTURE_VIEW *Structure,
                             OUT UINTN *Next)
{
  UINT8 Length;

  if (Table->Size - Offset < sizeof(SMBIOS_STRUCTURE)) {
    return SmbiosStructureOutsideTable;
  }
  Length = Table->Start[Offset + 1];
  if (Length < sizeof(SMBIOS_STRUCTURE)) {
    return SmbiosStructureTooShort;
  }
  if (Length > Table->Size - Offset) {
    return SmbiosStructureOutsideTable;
  }
  *Next = StringSetEnd(Table, Offset + Length);
  if (*Next == 0) {
    return SmbiosStringsUnterminated;
  }
  Structure->Formatted   = Table->Start + Offset;
  Structure->Length      = Length;
  Structure->Strings     = Table->Start + Offset + Length;
  Structure->StringsSize = *Next - (Offset + Length);
  Structure->Offset      = Offset;
  return SmbiosOk;
}

/** The checks both entry points share: the anchor, the entry point's own
    length (the byte at LengthOffset, at least MinLength) and its checksum. **/
SMBIOS_CHECK CheckEntryPointBytes(IN CONST UINT8 *Bytes, IN CONST CHAR8 *Anchor, IN UINTN AnchorLength,
                                  IN UINTN LengthOffset, IN UINTN MinLength)
{
  UINTN Length;

  if (CompareMem(Bytes, Anchor, AnchorLength) != 0) {
    return SmbiosBadAnchor;
  }
  Length = Bytes[LengthOffset];
  if (Length < MinLength) {
    return SmbiosBadEntryPointLength;
  }
  return ChecksumIsZero(Bytes, Length) ? SmbiosOk : SmbiosBadChecksum;
}

}  // namespace

/** Check a 32-bit entry point; see SmbiosLib.h. **/
SMBIOS_CHECK SmbiosReadEntryPoint(IN CONST VOID *EntryPoint, OUT SMBIOS_TABLE_VIEW *Table)
{
  CONST UINT8 *Bytes = (CONST UINT8 *)EntryPoint;
  SMBIOS_CHECK Check;

  ZeroMem(Table, sizeof(*Table));
  Check = CheckEntryPointBytes(Bytes, "_SM_", 4, OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, EntryPointLength),
                               SMBIOS_2_1_ENTRY_POINT_LENGTH);
  if (Check != SmbiosOk) {
    return Check;
  }
  if (CompareMem(Bytes + SMBIOS_INTERMEDIATE_OFFSET, "_DMI_", 5) != 0 ||
      !ChecksumIsZero(Bytes + SMBIOS_INTERMEDIATE_OFFSET, SMBIOS_INTERMEDIATE_LENGTH)) {
    return SmbiosBadIntermediate;
  }
  Table->MajorVersion = Bytes[OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, MajorVersion)];
  Table->MinorVersion = Bytes[OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, MinorVersion)];
  Table->Size  = (UINTN)ReadLittleEndian(Bytes + OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, TableLength), 2);
  Table->Start = (CONST UINT8 *)(UINTN)ReadLittleEndian(Bytes + OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, TableAddress), 4);
  return (Table->Start == NULL || Table->Size == 0) ? SmbiosNoStructureTable : SmbiosOk;
}

/** Check a 64-bit entry point; see SmbiosLib.h. **/
SMBIOS_CHECK SmbiosRead3EntryPoint(IN CONST VOID *EntryPoint, OUT SMBIOS_TABLE_VIEW *Table)
{
  CONST UINT8 *Bytes = (CONST UINT8 *)EntryPoint;
  SMBIOS_CHECK Check;

  ZeroMem(Table, sizeof(*Table));
  Check = CheckEntryPointBytes(Bytes, "_SM3_", 5, OFFSET_OF(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointLength),
                               sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT));
  if (Check != SmbiosOk) {
    return Check;
  }
  Table->MajorVersion = Bytes[OFFSET_OF(SMBIOS_TABLE_3_0_ENTRY_POINT, MajorVersion)];
  Table->MinorVersion = Bytes[OFFSET_OF(SMBIOS_TABLE_3_0_ENTRY_POINT, MinorVersion)];
  Table->DocRev       = Bytes[OFFSET_OF(SMBIOS_TABLE_3_0_ENTRY_POINT, DocRev)];
  Table->Size  = (UINTN)ReadLittleEndian(Bytes + OFFSET_OF(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize), 4);
  Table->Start = (CONST UINT8 *)(UINTN)ReadLittleEndian(Bytes + OFFSET_OF(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress), 8);
  return (Table->Start == NULL || Table->Size == 0) ? SmbiosNoStructureTable : SmbiosOk;
}

/** Walk to the first structure of Type; see SmbiosLib.h. **/
SMBIOS_CHECK SmbiosFindStructure(IN CONST SMBIOS_TABLE_VIEW *Table, IN UINT8 Type, OUT SMBIOS_STRUCTURE_VIEW *Found)
{
  SMBIOS_STRUCTURE_VIEW Structure;
  SMBIOS_CHECK          Check = SmbiosStructureNotFound;
  UINTN                 Offset = 0;
  UINTN                 Next;

  while (Offset < Table->Size) {
    Check = ReadStructureAt(Table, Offset, &Structure, &Next);
    if (Check != SmbiosOk) {
      break;
    }
    if (Structure.Formatted[0] == Type) {
      *Found = Structure;
      break;
    }
    Check = SmbiosStructureNotFound;
    if (Structure.Formatted[0] == SMBIOS_TYPE_END_OF_TABLE) {
      break;
    }
    Offset = Next;
  }
  return Check;
}

/** The string a field of Structure names; see SmbiosLib.h. **/
SMBIOS_STRING_STATE SmbiosStructureString(IN CONST SMBIOS_STRUCTURE_VIEW *Structure, IN UINTN FieldOffset,
                                          OUT CONST CHAR8 **String, OUT UINTN *Length)
{
  UINT8 Number;
  UINTN At = 0;

  if (FieldOffset >= Structure->Length) {
    return SmbiosFieldNotInStructure;
  }
  Number = Structure->Formatted[FieldOffset];
  if (Number == 0) {
    return SmbiosStringNone;
  }
  // The set ends in an empty string; each earlier string is skipped with
  // its NUL.  At never passes the set's last byte, a NUL.
  for (UINT8 Current = 1; Structure->Strings[At] != 0; Current++) {
    UINTN End = At;

    while (Structure->Strings[End] != 0) {
      End++;
    }
    if (Current == Number) {
      *String = (CONST CHAR8 *)Structure->Strings + At;
      *Length = End - At;
      return SmbiosStringPresent;
    }
    At = End + 1;
  }
  return SmbiosStringMissing;
}
