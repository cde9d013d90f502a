/** @file
  The Simple Network handle of a service handle, and the link state of an
  interface from the adapter information protocol or Simple Network.
**/
#include <Library/NetLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AdapterInformation.h>
#include <Protocol/DevicePath.h>

/** The Simple Network handle found along the device path of ServiceHandle,
    its protocol in *SnpInstance; NULL when there is none. */
static EFI_HANDLE FindSnpAlongDevicePath(IN EFI_HANDLE ServiceHandle, OUT EFI_SIMPLE_NETWORK_PROTOCOL **SnpInstance)
{
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  EFI_HANDLE                SnpHandle  = NULL;

  if (gBS->HandleProtocol(ServiceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&DevicePath) != EFI_SUCCESS ||
      gBS->LocateDevicePath(&gEfiSimpleNetworkProtocolGuid, &DevicePath, &SnpHandle) != EFI_SUCCESS ||
      SnpHandle == NULL ||
      gBS->HandleProtocol(SnpHandle, &gEfiSimpleNetworkProtocolGuid, (VOID **)SnpInstance) != EFI_SUCCESS) {
    SnpHandle = NULL;
  }
  return SnpHandle;
}

/** The Simple Network handle for ServiceHandle: the handle itself, or the
    Simple Network handle found along its device path. */
EFI_HANDLE NetLibGetSnpHandle(IN EFI_HANDLE ServiceHandle, OUT EFI_SIMPLE_NETWORK_PROTOCOL **Snp OPTIONAL)
{
  EFI_SIMPLE_NETWORK_PROTOCOL *SnpInstance = NULL;
  EFI_HANDLE                   SnpHandle   = ServiceHandle;

  if (gBS->HandleProtocol(ServiceHandle, &gEfiSimpleNetworkProtocolGuid, (VOID **)&SnpInstance) != EFI_SUCCESS) {
    // A child handle (IPv4, HTTP, ...) reaches its NIC through its device path.
    SnpHandle = FindSnpAlongDevicePath(ServiceHandle, &SnpInstance);
  }
  if (SnpHandle != NULL && Snp != NULL) {
    *Snp = SnpInstance;
  }
  return SnpHandle;
}

/** Link state through Simple Network.  GetStatus comes first because it is
    what refreshes Mode->MediaPresent: a flag read without it can be stale. */
EFI_STATUS NetLibDetectMedia(IN EFI_HANDLE ServiceHandle, OUT BOOLEAN *MediaPresent)
{
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;
  EFI_STATUS                   Status = EFI_SUCCESS;
  UINT32                       InterruptStatus = 0;

  if (MediaPresent == NULL || NetLibGetSnpHandle(ServiceHandle, &Snp) == NULL || Snp == NULL || Snp->Mode == NULL) {
    Status = EFI_INVALID_PARAMETER;
    goto Exit;
  }
  if (!Snp->Mode->MediaPresentSupported) {
    goto Exit;   // the NIC cannot tell: the caller's assumption stands
  }
  // Not every driver takes a NULL interrupt-status pointer; the value
  // itself is of no interest here.
  Status = Snp->GetStatus(Snp, &InterruptStatus, NULL);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  *MediaPresent = Snp->Mode->MediaPresent ? TRUE : FALSE;
Exit:
  return Status;
}

/** The media-state fallback through Simple Network: EFI_SUCCESS or
    EFI_NO_MEDIA in *MediaState when NetLibDetectMedia succeeds. */
static EFI_STATUS DetectMediaThroughSnp(IN EFI_HANDLE ServiceHandle, OUT EFI_STATUS *MediaState)
{
  BOOLEAN    MediaPresent = TRUE;
  EFI_STATUS Status = NetLibDetectMedia(ServiceHandle, &MediaPresent);

  if (!EFI_ERROR(Status)) {
    *MediaState = MediaPresent ? EFI_SUCCESS : EFI_NO_MEDIA;
  }
  return Status;
}

/** Read the adapter's media-state block into *MediaState and release the
    block, which comes from pool even when the query fails. */
static EFI_STATUS ReadAdapterMediaState(IN EFI_ADAPTER_INFORMATION_PROTOCOL *Aip, OUT EFI_STATUS *MediaState)
{
  EFI_ADAPTER_INFO_MEDIA_STATE *MediaInfo = NULL;
  UINTN                         DataSize  = 0;
  EFI_STATUS                    Status;

  Status = Aip->GetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, (VOID **)&MediaInfo, &DataSize);
  if (!EFI_ERROR(Status)) {
    if (MediaInfo == NULL || DataSize < sizeof(EFI_ADAPTER_INFO_MEDIA_STATE)) {
      Status = EFI_UNSUPPORTED;   // a report without a state says nothing about the link
    } else {
      *MediaState = MediaInfo->MediaState;
    }
  }
  FreePool(MediaInfo);
  return Status;
}

/** Media state from the adapter information protocol, asked again every
    0.1 s while it reads EFI_NOT_READY and Timeout lasts; Simple Network
    serves when the adapter has no media-state report. */
EFI_STATUS NetLibDetectMediaWaitTimeout(IN EFI_HANDLE ServiceHandle, IN UINT64 Timeout, OUT EFI_STATUS *MediaState)
{
  EFI_ADAPTER_INFORMATION_PROTOCOL *Aip = NULL;
  EFI_HANDLE                        SnpHandle;
  EFI_STATUS                        Status;
  UINT64                            Remaining = Timeout;

  if (MediaState == NULL) {
    Status = EFI_INVALID_PARAMETER;
    goto Exit;
  }
  *MediaState = EFI_SUCCESS;
  SnpHandle = NetLibGetSnpHandle(ServiceHandle, NULL);
  if (SnpHandle == NULL) {
    Status = EFI_INVALID_PARAMETER;
    goto Exit;
  }
  if (gBS->HandleProtocol(SnpHandle, &gEfiAdapterInformationProtocolGuid, (VOID **)&Aip) != EFI_SUCCESS ||
      Aip == NULL) {
    Status = DetectMediaThroughSnp(ServiceHandle, MediaState);
    goto Exit;
  }
  Status = ReadAdapterMediaState(Aip, MediaState);
  if (Status == EFI_UNSUPPORTED) {
    Status = DetectMediaThroughSnp(ServiceHandle, MediaState);
    goto Exit;
  }
  while (!EFI_ERROR(Status) && *MediaState == EFI_NOT_READY && Remaining >= MEDIA_STATE_DETECT_TIME_INTERVAL) {
    gBS->Stall(MEDIA_STATE_DETECT_TIME_INTERVAL / 10);   // 100 ns units to microseconds
    Remaining -= MEDIA_STATE_DETECT_TIME_INTERVAL;
    Status = ReadAdapterMediaState(Aip, MediaState);
  }
  if (!EFI_ERROR(Status) && *MediaState == EFI_NOT_READY && Timeout >= MEDIA_STATE_DETECT_TIME_INTERVAL) {
    Status = EFI_TIMEOUT;
  }
Exit:
  return Status;
}
