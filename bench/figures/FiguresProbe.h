// The host figures' probe: each command makes one measurement on the
// simulated firmware and writes its results as one JSON object per line on
// stdout, for bench/host_figures.py.  Commands are run under callgrind
// (download, memcpy) or timed here (verify); none prints anything else on
// stdout, so the script can read the objects as they come.
#ifndef BENCH_FIGURES_FIGURES_PROBE_H_
#define BENCH_FIGURES_FIGURES_PROBE_H_

#include <cstddef>

inline constexpr size_t kProbeMiB = 1048576;

/// One FileDownloader attempt of a `mebibytes` file at `bytesPerResponse`
/// body bytes per Response; 0 when the file arrived byte for byte.
int RunDownloadProbe(size_t mebibytes, size_t bytesPerResponse);

/// The baseline of the download: the same bytes copied with the C
/// library's memcpy in pieces of `bytesPerPiece`.
int RunMemcpyProbe(size_t mebibytes, size_t bytesPerPiece);

/// Make a `mebibytes` test file, write it to `filePath` for openssl, then
/// run VerifyFile over the buffer once for each "run" line on stdin.
int RunVerifyProbe(size_t mebibytes, const char *filePath);

/// Five test cycles of the download sequence, with failed attempts and
/// automatic retries in some of them; the pool's high-water mark of each.
int RunCycleProbe();

#endif
