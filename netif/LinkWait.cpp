/** @file
  The media check of a bring-up, shared by the IPv4 and the IPv6 one: the
  link state, read again every 0.1 s for up to 5 s while it is absent, and
  the lines that report a link that did not come or could not be read.
**/
#include "netif/IfConfigInternal.h"

#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

/// Link reads while the link is absent, and the pause after each that
/// finds none.  5 s in all: a copper link renegotiates for 1 to 3 s after a
/// controller reset or the start of its driver, and a Wi-Fi adapter needs
/// about as long to associate again; the margin covers slow PHYs, and an
/// interface without a cable costs no more than these 5 s per bring-up.
constexpr UINTN kLinkPolls        = 50;
constexpr UINTN kLinkPollMicrosec = 100000;

}  // namespace

/**
  Read the link state; while there is none, read it again every 0.1 s for
  at most kLinkPolls pauses.  Each read takes no time of its own (time-out
  0): it asks the adapter's media-state report, or Simple Network when the
  adapter has none.  Caller names the step in the log line of a wait.
**/
EFI_STATUS IfConfigWaitForLink(IN EFI_HANDLE NicHandle, IN CONST CHAR16 *Caller, OUT EFI_STATUS *MediaStatus) {
  UINTN      Polls;
  EFI_STATUS Status;

  Polls  = 0;
  Status = NetLibDetectMediaWaitTimeout(NicHandle, 0, MediaStatus);
  while (!EFI_ERROR(Status) && *MediaStatus == EFI_NO_MEDIA && Polls < kLinkPolls) {
    gBS->Stall(kLinkPollMicrosec);
    Polls++;
    Status = NetLibDetectMediaWaitTimeout(NicHandle, 0, MediaStatus);
  }
  if (Polls > 0) {
    // How long a real adapter took to bring its link up is worth knowing.
    DebugLog(u"%ls(): INFO: Waited %d ms for the link\n", Caller, IfConfigLow32(Polls * kLinkPollMicrosec / 1000));
  }
  return Status;
}

/** The media check and its lines; EFI_SUCCESS when the bring-up may go on. **/
EFI_STATUS IfConfigCheckLink(IN IFCONFIG_NIC_DATA *NicData, IN CONST CHAR16 *Caller) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_STATUS MediaStatus;
  EFI_STATUS Status;

  Status = IfConfigWaitForLink(NicData->NicHandle, Caller, &MediaStatus);
  if (MediaStatus == EFI_NO_MEDIA) {
    DebugLog(u"%ls(): ERROR: NetLibDetectMediaWaitTimeout() failed [%d] Media [%d]\n", Caller,
             IfConfigLow32(Status), IfConfigLow32(EFI_NO_MEDIA));
    ConsolePrint(u"%ls(): ERROR: NetLibDetectMediaWaitTimeout() failed (%d) %s, MediaStatus: EFI_NO_MEDIA\n", Caller,
                 IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
    Status = EFI_NO_MEDIA;
  } else if (EFI_ERROR(Status)) {
    DebugLog(u"%ls(): ERROR: NetLibDetectMediaWaitTimeout() API failed [%d] Media [%d]\n", Caller,
             IfConfigLow32(Status), IfConfigLow32(MediaStatus));
    ConsolePrint(u"%ls(): ERROR: NetLibDetectMediaWaitTimeout() failed (%d) %s, MediaStatus: %d\n", Caller,
                 IfConfigLow32(Status), IfConfigStatusText(StatusText, Status), IfConfigLow32(MediaStatus));
  }
  // Any other state, EFI_NOT_READY included, counts as a link.
  return Status;
}

/// One second in the microseconds of Stall.
constexpr UINTN kOneSecondUs = 1000000;

/** Block for one second on Timer; the firmware's drivers run meanwhile.  A
    timer that cannot be armed would never fire, so the second is stalled
    instead; a failed wait only shortens the pause. **/
VOID IfConfigWaitOneSecond(IN EFI_EVENT Timer) {
  UINTN Index;

  if (EFI_ERROR(gBS->SetTimer(Timer, TimerRelative, IFCONFIG_ONE_SECOND))) {
    gBS->Stall(kOneSecondUs);
  } else {
    gBS->WaitForEvent(1, &Timer, &Index);
  }
}
