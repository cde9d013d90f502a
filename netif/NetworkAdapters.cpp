/** @file
  SurveyNetworkAdapters: the Simple Network adapters and the RNG protocol,
  looked up without writing a line.
**/
#include "netif/NetworkAdapters.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Rng.h>

namespace {

/** TRUE when Snp is the protocol of one of the adapters kept so far. **/
BOOLEAN AlreadyKept(IN CONST NETWORK_ADAPTER_SURVEY *Survey, IN CONST EFI_SIMPLE_NETWORK_PROTOCOL *Snp) {
  BOOLEAN Kept = FALSE;

  for (UINTN Index = 0; Index < Survey->Count && Index < NETWORK_ADAPTER_MAX; Index++) {
    Kept = Kept || Survey->Adapter[Index].Snp == Snp;
  }
  return Kept;
}

/** Fill Adapter from the handle and its protocol; the address only when the
    protocol has a mode to read it from. **/
VOID KeepAdapter(OUT NETWORK_ADAPTER *Adapter, IN EFI_HANDLE Handle, IN EFI_SIMPLE_NETWORK_PROTOCOL *Snp) {
  ZeroMem(Adapter, sizeof(*Adapter));
  Adapter->Handle = Handle;
  Adapter->Snp    = Snp;
  if (Snp->Mode != NULL) {
    Adapter->HwAddressSize = Snp->Mode->HwAddressSize;
    if (Adapter->HwAddressSize > sizeof(EFI_MAC_ADDRESS)) {
      Adapter->HwAddressSize = sizeof(EFI_MAC_ADDRESS);   // a mode the firmware filled wrongly
    }
    CopyMem(&Adapter->MacAddress, &Snp->Mode->CurrentAddress, sizeof(EFI_MAC_ADDRESS));
  }
}

/** Count the adapter behind Handle unless its protocol was seen already. **/
VOID AddHandle(IN OUT NETWORK_ADAPTER_SURVEY *Survey, IN EFI_HANDLE Handle) {
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;

  if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Snp)) && Snp != NULL &&
      !AlreadyKept(Survey, Snp)) {
    if (Survey->Count < NETWORK_ADAPTER_MAX) {
      KeepAdapter(&Survey->Adapter[Survey->Count], Handle, Snp);
    }
    Survey->Count++;
  }
}

/** One hexadecimal digit. **/
CHAR16 HexDigit(IN UINT8 Value) {
  return (CHAR16)(Value < 10 ? u'0' + Value : u'a' + (Value - 10));
}

}  // namespace

BOOLEAN NetworkHasRng(VOID) {
  VOID *Rng = NULL;

  return (!EFI_ERROR(gBS->LocateProtocol(&gEfiRngProtocolGuid, NULL, &Rng)) && Rng != NULL) ? TRUE : FALSE;
}

EFI_STATUS SurveyNetworkAdapters(OUT NETWORK_ADAPTER_SURVEY *Survey) {
  EFI_HANDLE *Handles = NULL;
  UINTN       HandleCount = 0;
  EFI_STATUS  Status;

  ZeroMem(Survey, sizeof(*Survey));
  Survey->HasRng = NetworkHasRng();
  Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleNetworkProtocolGuid, NULL, &HandleCount, &Handles);
  if (Status == EFI_NOT_FOUND) {
    Status = EFI_SUCCESS;   // no adapter at all is an answer, not a failure
    goto Exit;
  }
  if (EFI_ERROR(Status) || Handles == NULL) {
    goto Exit;
  }
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    AddHandle(Survey, Handles[Index]);
  }

Exit:
  if (Handles != NULL) {
    FreePool(Handles);
  }
  return Status;
}

CHAR16 *FormatAdapterMac(OUT CHAR16 *Buffer, IN UINTN Size, IN CONST NETWORK_ADAPTER *Adapter) {
  UINTN Out = 0;

  if (Size > 0 && Adapter->HwAddressSize == 0) {
    StrnCpyS(Buffer, Size, u"unknown", Size - 1);
  } else if (Size > 0) {
    // Each byte is two digits after a colon (none before the first); a
    // buffer too small for the whole address keeps the bytes that fit.
    for (UINTN Index = 0; Index < Adapter->HwAddressSize && Out + (Index > 0 ? 3 : 2) < Size; Index++) {
      if (Index > 0) {
        Buffer[Out++] = u':';
      }
      Buffer[Out++] = HexDigit((UINT8)(Adapter->MacAddress.Addr[Index] >> 4));
      Buffer[Out++] = HexDigit((UINT8)(Adapter->MacAddress.Addr[Index] & 0x0F));
    }
    Buffer[Out] = 0;
  }
  return Buffer;
}
