/** @file
  The globals of the interface list and the small helpers every file of the
  module shares.
**/
#include "netif/IfConfigInternal.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include "output/StatusText.h"

IFCONFIG_PRIVATE_DATA2 *PrivateIfConfig = NULL;
BOOLEAN                 gNicConfigured  = FALSE;
IFCONFIG_NO_IPV4_FINDINGS gNoIpv4Findings = {};
volatile BOOLEAN        gGetNetworksDone = FALSE;
EFI_HANDLE              gDhcpSetByThisRun[IFCONFIG_REMEMBERED_INTERFACES];

/** The interface's name, or NULL when its record has lost its interface
    information; "%ls" shows NULL as "<null string>". **/
CONST CHAR16 *IfConfigInterfaceName(IN CONST IFCONFIG_NIC_DATA *NicData) {
  return (NicData == NULL || NicData->IfInfo == NULL) ? NULL : NicData->IfInfo->Name;
}

/** The record of the last entry marked Configured (the one the transfer
    takes), or NULL: no list, no such entry, or an entry without a record. **/
CONST IFCONFIG_NIC_DATA *IfConfigConfiguredNicData(VOID) {
  CONST IFCONFIG_NIC_DATA *NicData = NULL;

  if (PrivateIfConfig != NULL) {
    for (LIST_ENTRY *Link = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, Link);
         Link = GetNextNode(&PrivateIfConfig->Link, Link)) {
      IFCONFIG_PRIVATE_DATA2 *Entry = BASE_CR(Link, IFCONFIG_PRIVATE_DATA2, Link);
      if (Entry->Configured) {
        NicData = Entry->NicData;
      }
    }
  }
  return NicData;
}

/** Copy the name of Status into Buffer and return Buffer. **/
CHAR16 *IfConfigStatusText(OUT CHAR16 *Buffer, IN EFI_STATUS Status) {
  StrnCpyS(Buffer, IFCONFIG_STATUS_TEXT_LENGTH, StatusToName(Status), IFCONFIG_STATUS_TEXT_LENGTH);
  return Buffer;
}

/** TRUE when any of the four bytes of Address is not 0. **/
BOOLEAN IfConfigHasAddress(IN CONST EFI_IPv4_ADDRESS *Address) {
  return (Address->Addr[0] | Address->Addr[1] | Address->Addr[2] | Address->Addr[3]) != 0;
}

/** Zero-filled interface-information buffer of at least the fixed record. **/
EFI_IP4_CONFIG2_INTERFACE_INFO *IfConfigAllocateInterfaceInfo(IN UINTN Size) {
  if (Size < sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO)) {
    Size = sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO);
  }
  return (EFI_IP4_CONFIG2_INTERFACE_INFO *)AllocateZeroPool(Size);
}

/** Forget the last bring-up's address: the next cycle brings one up anew. **/
VOID IfConfigForgetBringUp(VOID) {
  gNicConfigured = FALSE;
}
