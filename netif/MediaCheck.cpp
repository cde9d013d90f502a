/** @file
  The media check of the DHCP bring-up: the link state read once, without
  waiting.  An adapter that reports its media state is asked first; one
  that cannot falls back on the Simple Network media detection.
**/
#include "netif/IfConfigInternal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AdapterInformation.h>

namespace {

/**
  Ask the adapter for its media state.
  @retval EFI_SUCCESS     *MediaStatus holds the reported state.
  @retval EFI_UNSUPPORTED the adapter does not report it: fall back.
  @retval other           the state cannot be read.
**/
EFI_STATUS ReadAdapterMediaState(IN EFI_ADAPTER_INFORMATION_PROTOCOL *Aip, OUT EFI_STATUS *MediaStatus) {
  VOID      *Block;
  UINTN      BlockSize;
  EFI_STATUS Status;

  Block     = NULL;
  BlockSize = 0;
  Status    = Aip->GetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, &Block, &BlockSize);
  if (!EFI_ERROR(Status)) {
    if (Block == NULL || BlockSize < sizeof(EFI_ADAPTER_INFO_MEDIA_STATE)) {
      // A report without a state in it says nothing about the link.
      Status = EFI_UNSUPPORTED;
    } else {
      *MediaStatus = ((EFI_ADAPTER_INFO_MEDIA_STATE *)Block)->MediaState;
    }
  }
  if (Block != NULL) {
    gBS->FreePool(Block);
  }
  return Status;
}

/** The fallback: Simple Network media detection on the interface. **/
EFI_STATUS DetectMediaBySnp(IN EFI_HANDLE NicHandle, OUT EFI_STATUS *MediaStatus) {
  BOOLEAN    MediaPresent;
  EFI_STATUS Status;

  MediaPresent = TRUE;
  Status       = NetLibDetectMedia(NicHandle, &MediaPresent);
  if (!EFI_ERROR(Status)) {
    *MediaStatus = MediaPresent ? EFI_SUCCESS : EFI_NO_MEDIA;
  }
  return Status;
}

}  // namespace

/** Read the link state of the interface on NicHandle once. **/
EFI_STATUS IfConfigCheckMedia(IN EFI_HANDLE NicHandle, OUT EFI_STATUS *MediaStatus) {
  EFI_HANDLE                        SnpHandle;
  EFI_ADAPTER_INFORMATION_PROTOCOL *Aip;
  EFI_STATUS                        Status;

  *MediaStatus = EFI_SUCCESS;
  SnpHandle    = NetLibGetSnpHandle(NicHandle, NULL);
  if (SnpHandle == NULL) {
    Status = EFI_INVALID_PARAMETER;
    goto Exit;
  }

  Status = gBS->HandleProtocol(SnpHandle, &gEfiAdapterInformationProtocolGuid, (VOID **)&Aip);
  if (!EFI_ERROR(Status)) {
    Status = ReadAdapterMediaState(Aip, MediaStatus);
    if (Status != EFI_UNSUPPORTED) {
      goto Exit;
    }
  }
  Status = DetectMediaBySnp(NicHandle, MediaStatus);

Exit:
  return Status;
}
