// The benchmark program's entry: Google Benchmark's usual command line, with
// the counters shown as table columns unless asked otherwise, and a failing
// exit status when a benchmark could not measure what it shows (so that
// `make bench` fails instead of printing figures of a broken run).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchFirmware.h"

int main(int argc, char **argv) {
  // Firmware pool memory is mapped before the application runs.  Keep the
  // host's freed memory for reuse instead of mapping every large block anew,
  // so that page faults of fresh memory do not make up the figures.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  static char        tabular[] = "--benchmark_counters_tabular=true";
  std::vector<char *> args(argv, argv + argc);
  bool                layoutGiven = false;
  for (char *arg : args) {
    layoutGiven = layoutGiven || std::strncmp(arg, "--benchmark_counters_tabular", 28) == 0;
  }
  if (!layoutGiven) {
    args.insert(args.begin() + 1, tabular);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return AnyBenchmarkFailed() ? 1 : 0;
}
