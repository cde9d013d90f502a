/** @file
  Network helpers: the Simple Network handle behind a service handle and the
  link (media) state of an interface.
**/
#ifndef PLATFORM_NET_LIB_H_
#define PLATFORM_NET_LIB_H_

#include <Uefi.h>
#include <Protocol/SimpleNetwork.h>

/// Polling step of NetLibDetectMediaWaitTimeout, in 100 ns units (0.1 s).
#define MEDIA_STATE_DETECT_TIME_INTERVAL 1000000U

/**
  The handle that carries the Simple Network protocol for ServiceHandle: the
  handle itself when it has the protocol, else the Simple Network handle on
  its device path.  Snp (optional) receives the protocol.

  @return the Simple Network handle, or NULL when there is none.
**/
EFI_HANDLE NetLibGetSnpHandle(IN EFI_HANDLE ServiceHandle, OUT EFI_SIMPLE_NETWORK_PROTOCOL **Snp OPTIONAL);

/**
  Read the link state through Simple Network.  When the NIC cannot report
  media, *MediaPresent is left as the caller set it.  Otherwise GetStatus is
  called first (it is what refreshes Mode->MediaPresent) and the flag is
  copied to *MediaPresent.

  @retval EFI_SUCCESS            *MediaPresent is valid.
  @retval EFI_INVALID_PARAMETER  MediaPresent is NULL or there is no Simple
                                 Network handle.
  @retval other                  the failure of GetStatus.
**/
EFI_STATUS NetLibDetectMedia(IN EFI_HANDLE ServiceHandle, OUT BOOLEAN *MediaPresent);

/**
  Read the media state: from the adapter information protocol's media-state
  block when the adapter reports one, else through NetLibDetectMedia.  While
  the adapter reports EFI_NOT_READY it is asked again every 0.1 s until
  Timeout (100 ns units) runs out; with Timeout 0 the state is read once.

  *MediaState receives EFI_SUCCESS (link), EFI_NO_MEDIA (none) or the
  adapter's other state; it is EFI_SUCCESS until a state has been read.

  @retval EFI_SUCCESS            *MediaState is valid.
  @retval EFI_TIMEOUT            the state was still EFI_NOT_READY at the end.
  @retval EFI_INVALID_PARAMETER  MediaState NULL or no Simple Network handle.
  @retval other                  the failure of the media-state query or of
                                 NetLibDetectMedia.
**/
EFI_STATUS NetLibDetectMediaWaitTimeout(IN EFI_HANDLE ServiceHandle, IN UINT64 Timeout, OUT EFI_STATUS *MediaState);

#endif
