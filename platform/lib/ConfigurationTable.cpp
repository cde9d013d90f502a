/** @file
  EfiGetSystemConfigurationTable: one entry of the system table's list of
  configuration tables (SMBIOS, ACPI, ...), found by its GUID.
**/
#include <Library/UefiLib.h>

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

/** The configuration table published under TableGuid; see UefiLib.h. **/
EFI_STATUS EfiGetSystemConfigurationTable(IN CONST EFI_GUID *TableGuid, OUT VOID **Table)
{
  EFI_STATUS Status = EFI_NOT_FOUND;

  *Table = NULL;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareMem(&gST->ConfigurationTable[Index].VendorGuid, TableGuid, sizeof(EFI_GUID)) == 0) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      Status = EFI_SUCCESS;
      break;
    }
  }
  return Status;
}
