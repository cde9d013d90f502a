// Five test cycles of the download sequence on the simulated PC, as the
// application runs them (every cycle from the first byte), with failed
// attempts in three of them so that retries, resumes and a resume answered
// with the whole file are part of the run.  For each cycle: the pool's
// high-water mark and the pool bytes live before and after it.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../BenchFirmware.h"
#include "FiguresProbe.h"
#include "http/FileDownloader.h"
#include "sequence/DownloadSequence.h"
#include "sim/SimTestFile.h"

// Kept by UefiMain for the whole run; the transfer opens protocols with it.
extern EFI_HANDLE gAppImageHandle;

namespace {

constexpr unsigned kCycles = 5;

/**
  The faults of the run, by request number (one request per attempt):
  cycle 1 clean; cycle 2 cut after 1 MiB, resumed; cycle 3 stalled after
  2 MiB (time-out), its resume answered with the whole file (200, a new
  buffer); cycle 4 cut twice, resumed twice; cycle 5 clean.
**/
void ScriptFaults(SimHttpService &http) {
  http.Exchange(2).cutAfterBytes   = kProbeMiB;
  http.Exchange(4).stallAfterBytes = 2 * kProbeMiB;
  http.Exchange(5).honourRange     = false;
  http.Exchange(6).cutAfterBytes   = kProbeMiB / 2;
  http.Exchange(7).cutAfterBytes   = kProbeMiB;
}

}  // namespace

int RunCycleProbe() {
  BenchFirmware   firmware;
  SimHttpService &http = firmware.AddNetworkHttpNic();
  firmware.AddLogStick();
  gAppImageHandle = firmware.sim().ImageHandle();
  ScriptFaults(http);
  // A run that ends at the operator's prompt is broken: answer it with Esc
  // so that it ends, and report it.
  firmware.sim().keyboard.PressWhenScreenShows("Press [R] to retry, [Esc] to abort.", SimKey::Esc());

  NETWORK_MESSAGE_CODE messageCode = NETWORK_UNKNOWN_ERROR;
  EFI_HTTP_STATUS_CODE httpStatus  = static_cast<EFI_HTTP_STATUS_CODE>(0xFFFFFFFF);
  bool                 allPassed   = true;
  std::printf("{\"file_bytes\": %zu, \"cycles\": [", kSimTestFileSize);
  for (unsigned cycle = 1; cycle <= kCycles; cycle++) {
    const size_t   liveBefore   = firmware.sim().pool.LiveBytes();
    const uint64_t requestsSoFar = http.Requests().size();
    firmware.ResetPoolWatch();
    gContentLength   = 0;
    gDownloadedBytes = 0;
    const EFI_STATUS status = RunDownloadSequence(&messageCode, &httpStatus);
    allPassed               = allPassed && status == EFI_SUCCESS;
    std::printf("%s{\"cycle\": %u, \"passed\": %s, \"attempts\": %llu, \"pool_peak_bytes\": %zu, "
                "\"live_before_bytes\": %zu, \"live_after_bytes\": %zu}",
                cycle == 1 ? "" : ", ", cycle, status == EFI_SUCCESS ? "true" : "false",
                static_cast<unsigned long long>(http.Requests().size() - requestsSoFar), firmware.PoolPeakBytes(),
                liveBefore, firmware.sim().pool.LiveBytes());
  }
  std::printf("]}\n");
  if (!allPassed) {
    std::fprintf(stderr, "host_figures_probe: a test cycle did not pass; see the simulated screen:\n%s\n",
                 firmware.sim().console.Text().c_str());
  }
  return allPassed ? 0 : 1;
}
