// The print engine (informational): UnicodeSPrint of the lines a download
// writes most, into the buffers their callers use.  A transfer writes at
// most 101 progress lines, each formatted once for the screen and once for
// the log, so the engine is far from the transfer's cost; this shows by how
// far.  Pure code: no firmware is called.
#include <Library/PrintLib.h>

#include <cstdint>

#include <benchmark/benchmark.h>

namespace {

/// Characters of the screen line buffer and of a DebugLog record's text.
constexpr size_t kScreenLineCharacters = 80;
constexpr size_t kLogTextCharacters    = 512;

void BM_ProgressLine(benchmark::State &state) {
  CHAR16 line[kScreenLineCharacters];
  UINTN  response = 1;
  UINTN  written  = 0;

  for (auto _ : state) {
    written += UnicodeSPrint(line, sizeof(line), u"Request[%d] Poll[%d] Response[%d] Downloaded %2d%%\n", (UINTN)1,
                             (UINTN)0, response, response % 101);
    benchmark::DoNotOptimize(line);
    response++;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("informational");
  state.counters["chars/line"] = static_cast<double>(written) / static_cast<double>(state.iterations());
}

void BM_ByteCountLine(benchmark::State &state) {
  CHAR16 line[kLogTextCharacters];
  UINTN  downloaded = 1073741824 - 16384;
  UINTN  written    = 0;

  for (auto _ : state) {
    written += UnicodeSPrint(line, sizeof(line), u"FileDownloader(): Downloaded %d ContentLength %d Percentage %d %%\n",
                             downloaded, (UINTN)1073741824, (UINTN)99);
    benchmark::DoNotOptimize(line);
    downloaded++;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("informational");
  state.counters["chars/line"] = static_cast<double>(written) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_ProgressLine)->Name("PrintEngine_UnicodeSPrint_ProgressLine")->MinTime(0.2);
BENCHMARK(BM_ByteCountLine)->Name("PrintEngine_UnicodeSPrint_ByteCountLine")->MinTime(0.2);
