/** @file
  The PC's network adapters, as the network module's survey finds them
  (one per Simple Network protocol), each with its MAC address, the PCI
  vendor:device of the controller it hangs on and the name of the driver
  that made it.

  The controller is the handle whose device path is the adapter's without
  its last node (the MAC node); the driver is the one that opened a
  protocol of that controller on behalf of the adapter
  (BY_CHILD_CONTROLLER), as every UEFI bus or device driver records the
  children it makes.
**/
#include "identity/IdentityInternal.h"
#include "netif/NetworkAdapters.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DevicePath.h>
#include <Protocol/PciIo.h>
#include <Protocol/SimpleNetwork.h>

namespace {

/// Languages asked of Component Name 2 first: RFC 4646 English.
CHAR8 mEnglish[] = "en";

/// Room for a language code from SupportedLanguages.
constexpr UINTN kLanguageSize = 16;

/** The last node before the end of Path, or NULL for an empty or broken
    path (a node length below the header's). **/
CONST EFI_DEVICE_PATH_PROTOCOL *LastNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path)
{
  CONST EFI_DEVICE_PATH_PROTOCOL *Last = NULL;

  while (Path != NULL && !IsDevicePathEndType(Path)) {
    if (DevicePathNodeLength(Path) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return NULL;
    }
    Last = Path;
    Path = NextDevicePathNode(Path);
  }
  return Last;
}

/** The handle whose device path is the adapter's without its last node;
    NULL when the adapter's path has no node before its own or no handle
    has exactly that path. **/
EFI_HANDLE FindController(IN EFI_HANDLE Adapter)
{
  CONST EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Adapter);
  CONST EFI_DEVICE_PATH_PROTOCOL *Last = LastNode(Path);
  UINTN                           PrefixSize;
  EFI_DEVICE_PATH_PROTOCOL       *Prefix;
  EFI_DEVICE_PATH_PROTOCOL       *Remaining;
  EFI_HANDLE                      Controller = NULL;

  if (Last == NULL || Last == Path) {
    goto Exit;
  }
  PrefixSize = (UINTN)((CONST UINT8 *)Last - (CONST UINT8 *)Path);
  Prefix = (EFI_DEVICE_PATH_PROTOCOL *)AllocatePool(PrefixSize + END_DEVICE_PATH_LENGTH);
  if (Prefix == NULL) {
    goto Exit;
  }
  CopyMem(Prefix, Path, PrefixSize);
  SetDevicePathEndNode((UINT8 *)Prefix + PrefixSize);

  Remaining = Prefix;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Controller)) ||
      !IsDevicePathEnd(Remaining)) {
    Controller = NULL;
  }
  FreePool(Prefix);

Exit:
  return Controller;
}

/** Log the adapter's current MAC address. **/
VOID LogAdapterMac(IN UINTN Number, IN CONST NETWORK_ADAPTER *Adapter)
{
  CHAR16 Mac[NETWORK_MAC_TEXT_SIZE];

  DebugLog(IDENTITY_INFO u"Adapter %u MAC: %s\n", (UINT32)Number, FormatAdapterMac(Mac, ARRAY_SIZE(Mac), Adapter));
}

/** Log vendor:device of the controller when it is a PCI function; "none"
    when the adapter does not sit directly on one (a USB adapter, say). **/
VOID LogAdapterPci(IN UINTN Number, IN EFI_HANDLE Controller)
{
  EFI_PCI_IO_PROTOCOL *PciIo = NULL;
  UINT16               Ids[2] = { 0, 0 };
  EFI_STATUS           Status;

  if (Controller == NULL || EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiPciIoProtocolGuid, (VOID **)&PciIo)) ||
      PciIo == NULL) {
    DebugLog(IDENTITY_INFO u"Adapter %u PCI: none\n", (UINT32)Number);
    return;
  }
  Status = PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, PCI_VENDOR_ID_OFFSET, ARRAY_SIZE(Ids), Ids);
  if (EFI_ERROR(Status)) {
    DebugLog(IDENTITY_ERROR u"Adapter %u: PCI configuration read failed [%d]\n", (UINT32)Number,
             IdentityLow32(Status));
    DebugLog(IDENTITY_INFO u"Adapter %u PCI: unknown\n", (UINT32)Number);
    return;
  }
  DebugLog(IDENTITY_INFO u"Adapter %u PCI: %04x:%04x\n", (UINT32)Number, Ids[0], Ids[1]);
}

/** The driver that opened Protocol of Controller for Adapter; NULL if none. **/
EFI_HANDLE ChildOpener(IN EFI_HANDLE Controller, IN EFI_GUID *Protocol, IN EFI_HANDLE Adapter)
{
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
  UINTN                                Count   = 0;
  EFI_HANDLE                           Driver  = NULL;

  if (EFI_ERROR(gBS->OpenProtocolInformation(Controller, Protocol, &Entries, &Count))) {
    goto Exit;
  }
  for (UINTN Index = 0; Index < Count && Driver == NULL; Index++) {
    if ((Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
        Entries[Index].ControllerHandle == Adapter) {
      Driver = Entries[Index].AgentHandle;
    }
  }
  FreePool(Entries);

Exit:
  return Driver;
}

/** The driver that made Adapter as a child of Controller; NULL if none says so. **/
EFI_HANDLE FindAdapterDriver(IN EFI_HANDLE Controller, IN EFI_HANDLE Adapter)
{
  EFI_GUID  **Protocols = NULL;
  UINTN       Count     = 0;
  EFI_HANDLE  Driver    = NULL;

  if (Controller == NULL || EFI_ERROR(gBS->ProtocolsPerHandle(Controller, &Protocols, &Count))) {
    goto Exit;
  }
  for (UINTN Index = 0; Index < Count && Driver == NULL; Index++) {
    Driver = ChildOpener(Controller, Protocols[Index], Adapter);
  }
  FreePool(Protocols);

Exit:
  return Driver;
}

/** The first language of a Component Name 2 list ("en-US;fr" gives "en-US"). **/
VOID FirstLanguage(IN CONST CHAR8 *Languages, OUT CHAR8 *Language)
{
  UINTN Index = 0;

  for (; Languages != NULL && Languages[Index] != 0 && Languages[Index] != ';' && Index < kLanguageSize - 1;
       Index++) {
    Language[Index] = Languages[Index];
  }
  Language[Index] = 0;
}

/** The driver's name in English, else in its first language; NULL if it
    has no Component Name 2 or gives no name. **/
CONST CHAR16 *DriverName(IN EFI_HANDLE Driver)
{
  EFI_COMPONENT_NAME2_PROTOCOL *ComponentName = NULL;
  CHAR8                         Language[kLanguageSize];
  CHAR16                       *Name = NULL;

  if (Driver == NULL ||
      EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiComponentName2ProtocolGuid, (VOID **)&ComponentName)) ||
      ComponentName == NULL) {
    return NULL;
  }
  if (EFI_ERROR(ComponentName->GetDriverName(ComponentName, mEnglish, &Name))) {
    FirstLanguage(ComponentName->SupportedLanguages, Language);
    if (Language[0] == 0 || EFI_ERROR(ComponentName->GetDriverName(ComponentName, Language, &Name))) {
      Name = NULL;
    }
  }
  return Name;
}

/** Log the name of the driver that made the adapter, or "unknown". **/
VOID LogAdapterDriver(IN UINTN Number, IN EFI_HANDLE Controller, IN EFI_HANDLE Adapter)
{
  CHAR8 Name[IDENTITY_VALUE_SIZE];

  IdentityCopyUnicode(Name, DriverName(FindAdapterDriver(Controller, Adapter)));
  DebugLog(IDENTITY_INFO u"Adapter %u driver: %a\n", (UINT32)Number, Name);
}

}  // namespace

/** Each adapter, then how many; see IdentityInternal.h. **/
VOID LogNetworkAdapters(VOID)
{
  NETWORK_ADAPTER_SURVEY Survey;
  EFI_STATUS             Status;

  Status = SurveyNetworkAdapters(&Survey);
  if (EFI_ERROR(Status)) {
    DebugLog(IDENTITY_ERROR u"LocateHandleBuffer() Simple Network failed [%d]\n", IdentityLow32(Status));
  }
  // A survey keeps the first NETWORK_ADAPTER_MAX adapters; the count says how many there are.
  for (UINTN Index = 0; Index < Survey.Count && Index < NETWORK_ADAPTER_MAX; Index++) {
    CONST NETWORK_ADAPTER *Adapter    = &Survey.Adapter[Index];
    EFI_HANDLE             Controller = FindController(Adapter->Handle);

    LogAdapterMac(Index + 1, Adapter);
    LogAdapterPci(Index + 1, Controller);
    LogAdapterDriver(Index + 1, Controller, Adapter->Handle);
  }
  DebugLog(IDENTITY_INFO u"Adapters: %u\n", (UINT32)Survey.Count);
}
