/** @file
  GetNetworkInterface and PrivateIfConfigCleanup: a fresh interface list for
  the bring-up.  The list outlives the test cycle (the next cycle, the
  transfer and the final reset use it), so the old one is released only
  here, right before its replacement is built.
**/
#include "sequence/InterfaceList.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

#include "output/ConsolePrint.h"
#include "output/DebugLog.h"

/** Free one entry together with the record and interface information it owns. **/
static VOID FreeInterfaceEntry(IN IFCONFIG_PRIVATE_DATA2 *Entry)
{
  IFCONFIG_NIC_DATA *NicData = Entry->NicData;

  if (NicData != NULL) {
    if (NicData->IfInfo != NULL) {
      FreePool(NicData->IfInfo);
    }
    FreePool(NicData);
  }
  FreePool(Entry);
}

VOID PrivateIfConfigCleanup(IN IFCONFIG_PRIVATE_DATA2 *OldHead)
{
  if (!IsListEmpty(&OldHead->Link)) {
    DebugLog(u"PrivateIfConfigCleanup()\n");
    // Unlink before freeing, first entry first, so the head always holds a
    // well-formed (shrinking) list.
    while (!IsListEmpty(&OldHead->Link)) {
      LIST_ENTRY *First = GetFirstNode(&OldHead->Link);
      RemoveEntryList(First);
      FreeInterfaceEntry(BASE_CR(First, IFCONFIG_PRIVATE_DATA2, Link));
    }
  }
  FreePool(OldHead);
}

/** Make PrivateIfConfig a new, empty list head; NULL when no pool is left. **/
static IFCONFIG_PRIVATE_DATA2 *NewInterfaceListHead(VOID)
{
  IFCONFIG_PRIVATE_DATA2 *Head = (IFCONFIG_PRIVATE_DATA2 *)AllocateZeroPool(sizeof(IFCONFIG_PRIVATE_DATA2));

  if (Head != NULL) {
    InitializeListHead(&Head->Link);
    Head->Configured = FALSE;
    Head->NicData    = NULL;
  }
  return Head;
}

EFI_STATUS GetNetworkInterface(VOID)
{
  EFI_STATUS Status;

  ConsolePrint(u"Initializing Network...\n");
  DebugLog(u"GetNetworkInterface() start\n");
  // What an earlier discovery found must not explain a list not built now.
  ZeroMem(&gNoIpv4Findings, sizeof(gNoIpv4Findings));

  if (PrivateIfConfig != NULL) {
    DebugLog(u"GetNetworkInterface(): Old PrivateIfConfig not NULL\n");
    PrivateIfConfigCleanup(PrivateIfConfig);
    PrivateIfConfig = NULL;
  }

  DebugLog(u"GetNetworkInterface(): PrivateIfConfig init\n");
  PrivateIfConfig = NewInterfaceListHead();
  if (PrivateIfConfig == NULL) {
    DebugLog(u"GetNetworkInterface(): ERROR: Could not allocate pool resources\n");
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    Status = IfConfigGetInterfaceInfo2(PrivateIfConfig);
  }

  DebugLog(u"GetNetworkInterface(): IfConfig() status [%d]\n", (INT32)Status);
  return Status;
}
