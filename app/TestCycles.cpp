/** @file
  The test cycles: one RunDownloadSequence call each, its result lines, the
  countdown between cycles, the Pass/Fail summary and the interface reset.
**/
#include "app/AppSteps.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "http/FileDownloader.h"
#include "netif/IfConfig.h"
#include "output/ConsolePrint.h"
#include "output/DebugLog.h"
#include "output/StatusText.h"
#include "sequence/DownloadSequence.h"
#include "sequence/TlsAudit.h"
#include "sequence/LogUpload.h"

/// Seconds of the wait between two cycles.
#define COUNTDOWN_TICKS 10

/// Poll interval of the countdown: often enough to see every second change.
#define COUNTDOWN_POLL_US 600000

/// The wait also ends after this many polls (a minute), so a clock that
/// stops ticking cannot hold the run forever.
#define COUNTDOWN_MAX_POLLS 100

/// HttpStatus before any response: outside the enumeration, so its text is
/// "Valid status not returned from remote host".
#define HTTP_STATUS_NONE_YET ((EFI_HTTP_STATUS_CODE)MAX_UINT32)
static_assert((UINT32)HTTP_STATUS_NONE_YET > (UINT32)HTTP_STATUS_308_PERMANENT_REDIRECT,
              "the start value must lie outside the HTTP status enumeration");

/** Wait about ten seconds, showing how many of the cycles are finished. **/
static VOID CountDownToNextCycle(IN UINT32 CyclesFinished)
{
  EFI_TIME LastReading;
  EFI_TIME Reading;
  UINT32   Ticks = COUNTDOWN_TICKS;

  // Without a first reading there is nothing to count from: no wait.
  if (EFI_ERROR(gRT->GetTime(&LastReading, NULL))) {
    return;
  }
  for (UINT32 Poll = 0; Ticks > 0 && Poll < COUNTDOWN_MAX_POLLS; Poll++) {
    if (gRT->GetTime(&Reading, NULL) == EFI_SUCCESS && Reading.Second != LastReading.Second) {
      LastReading = Reading;
      Ticks--;
      ConsolePrint(u"\r%d / %d tested: Wait for the next download %d", CyclesFinished, APP_TEST_CYCLES, Ticks);
    }
    gBS->Stall(COUNTDOWN_POLL_US);
  }
  ConsolePrint(u"\n");
}

/** Run up to five test cycles and the summary; see AppSteps.h. **/
EFI_STATUS RunTestCycles(IN OUT CHAR16 *Line)
{
  NETWORK_MESSAGE_CODE MessageCode = NETWORK_UNKNOWN_ERROR;
  EFI_HTTP_STATUS_CODE HttpStatus  = HTTP_STATUS_NONE_YET;
  UINT32               CyclesLeft  = APP_TEST_CYCLES;
  UINT32               PassCount   = 0;
  UINT32               FailCount   = 0;
  EFI_STATUS           Status      = EFI_SUCCESS;

  while (CyclesLeft > 0) {
    // Every cycle downloads the file from its first byte.
    gContentLength   = 0;
    gDownloadedBytes = 0;
    Status = RunDownloadSequence(&MessageCode, &HttpStatus);

    if (EFI_ERROR(Status)) {
      CopyToAppLine(Line, MessageCodeToText(MessageCode));
      ConsolePrint(u"%s\n", Line);
      if (MessageCode == NETWORK_USER_CANCELED) {
        // The operator's cancel is neither a pass nor a failure.
        break;
      }
      // A cycle without a response of its own shows the last one received.
      CopyToAppLine(Line, HttpStatusToText(HttpStatus));
      FailCount++;
    } else {
      CopyToAppLine(Line, StatusToName(Status));
      PassCount++;
    }
    ConsolePrint(u"%s\n", Line);

    CyclesLeft--;
    if (CyclesLeft > 0) {
      CountDownToNextCycle(APP_TEST_CYCLES - CyclesLeft);
    }
  }

  // An audit image asks its audit ports before the summary; an operator
  // who cancelled wants the run to end.
  RunTlsAudit(MessageCode == NETWORK_USER_CANCELED);
  ConsolePrint(u"Test cycle all done: Pass %d, Fail %d \n", PassCount, FailCount);
  // The log is the whole record of the run: a cancelled run reads as one.
  DebugLog(u"UefiMain(): Test cycle all done: Pass %d, Fail %d%s\n", PassCount, FailCount,
           MessageCode == NETWORK_USER_CANCELED && EFI_ERROR(Status) ? u", cancelled by the operator" : u"");
  PrivateIfConfigResetAll();
  // After the diagnostics, so that the copy holds the whole run.
  UploadRunLog();
  return Status;
}
