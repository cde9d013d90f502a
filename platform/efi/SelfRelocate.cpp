/** @file
  Self-relocation of the EFI image: see SelfRelocate.h.
**/
#include "platform/efi/SelfRelocate.h"

// Dynamic section tags and relocation types of the x86-64 ELF ABI.
static constexpr INT64  kDtNull         = 0;
static constexpr INT64  kDtPltRelSize   = 2;
static constexpr INT64  kDtRela         = 7;
static constexpr INT64  kDtRelaSize     = 8;
static constexpr INT64  kDtRelaEntry    = 9;
static constexpr INT64  kDtRelSize      = 18;
static constexpr UINT32 kRelocNone      = 0;
static constexpr UINT32 kRelocRelative  = 8;

/// The relocation table found in the dynamic section.
typedef struct {
  UINT64  TableOffset;
  UINT64  TableSize;
  UINT64  EntrySize;
  BOOLEAN HasOtherTables;
} RELA_TABLE_INFO;

/** Collect the .rela table's place and size from the dynamic section. **/
static VOID ReadDynamicSection(IN CONST ELF64_DYN *Dynamic, OUT RELA_TABLE_INFO *Info)
{
  Info->TableOffset    = 0;
  Info->TableSize      = 0;
  Info->EntrySize      = 0;
  Info->HasOtherTables = FALSE;

  for (CONST ELF64_DYN *Entry = Dynamic; Entry->Tag != kDtNull; Entry++) {
    switch (Entry->Tag) {
      case kDtRela:      Info->TableOffset = Entry->Value; break;
      case kDtRelaSize:  Info->TableSize = Entry->Value; break;
      case kDtRelaEntry: Info->EntrySize = Entry->Value; break;
      // Relocations without addend or for a PLT would be left unapplied.
      case kDtRelSize:
      case kDtPltRelSize:
        if (Entry->Value != 0) {
          Info->HasOtherTables = TRUE;
        }
        break;
      default:
        break;
    }
  }
}

/** TRUE when every record of the table is one this code applies. **/
static BOOLEAN AllRelative(IN CONST ELF64_RELA *Table, IN UINT64 Count)
{
  BOOLEAN Result = TRUE;

  for (UINT64 Index = 0; Index < Count && Result; Index++) {
    UINT32 Type = (UINT32)Table[Index].Info;
    Result = (Type == kRelocRelative || Type == kRelocNone) ? TRUE : FALSE;
  }
  return Result;
}

/** Apply the R_X86_64_RELATIVE records of the table: each slot gets the
    load address plus its addend. **/
static VOID ApplyRelative(IN UINT8 *ImageBase, IN CONST ELF64_RELA *Table, IN UINT64 Count)
{
  for (UINT64 Index = 0; Index < Count; Index++) {
    if ((UINT32)Table[Index].Info == kRelocRelative) {
      *(UINT64 *)(ImageBase + Table[Index].Offset) = (UINT64)ImageBase + (UINT64)Table[Index].Addend;
    }
  }
}

/** Apply the image's relative relocations; see SelfRelocate.h. **/
EFI_STATUS SelfRelocate(IN UINT8 *ImageBase, IN CONST ELF64_DYN *Dynamic)
{
  EFI_STATUS        Status = EFI_SUCCESS;
  RELA_TABLE_INFO   Info;
  CONST ELF64_RELA *Table;
  UINT64            Count;

  ReadDynamicSection(Dynamic, &Info);
  if (Info.HasOtherTables) {
    Status = EFI_LOAD_ERROR;
    goto Exit;
  }
  if (Info.TableSize == 0) {
    goto Exit;
  }
  if (Info.EntrySize != sizeof(ELF64_RELA) || Info.TableSize % sizeof(ELF64_RELA) != 0) {
    Status = EFI_LOAD_ERROR;
    goto Exit;
  }

  Table = (CONST ELF64_RELA *)(ImageBase + Info.TableOffset);
  Count = Info.TableSize / sizeof(ELF64_RELA);
  // Check first, so a rejected image is not left half relocated.
  if (!AllRelative(Table, Count)) {
    Status = EFI_LOAD_ERROR;
    goto Exit;
  }
  ApplyRelative(ImageBase, Table, Count);

Exit:
  return Status;
}
