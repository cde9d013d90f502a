// SHA-256 verification of the received file: VerifyFile straight over the
// buffer, as the sequence calls it after a download.
//
// Shows the verification's targets: one pass over the file without a copy
// (bytes_per_second; peak_extra_B stays a few KiB whatever the size) and the
// hashing context as the only allocation (allocs/call 1, of alloc_B/call
// bytes).  The digest dump's trace-log records are left out of those two
// counters: each DebugLog record takes its own pool blocks and frees them
// again, measured by one record before the run.  matches is 1 for the
// standard test file, whose digest the host build carries; the larger file
// is hashed the same way and fails the comparison, which costs the same 32
// bytes.
#include <cstdint>

#include "BenchFirmware.h"
#include "output/DebugLog.h"
#include "sequence/VerifyFile.h"
#include "sim/SimTestFile.h"

namespace {

constexpr size_t kMiB = 1048576;

struct PoolUse {
  uint64_t allocations = 0;
  uint64_t bytes       = 0;
};

/// The pool blocks one trace-log record takes (and frees).
PoolUse OneLogRecord(BenchFirmware &firmware) {
  firmware.ResetPoolWatch();
  DebugLog(u"VerifyFile(): Input File Digest:\n");
  return {firmware.PoolAllocations(), firmware.PoolAllocatedBytes()};
}

void BM_VerifyFile(benchmark::State &state) {
  const std::vector<uint8_t> &file = BenchTestFile(static_cast<size_t>(state.range(0)));
  BenchFirmware               firmware;
  sim::SimVolume             &stick     = firmware.AddLogStick();
  const PoolUse               perRecord = OneLogRecord(firmware);
  const size_t                liveBefore = firmware.sim().pool.LiveBytes();
  firmware.ResetPoolWatch();
  const uint64_t recordsBefore = static_cast<uint64_t>(stick.writeCalls);
  EFI_STATUS     status        = EFI_SUCCESS;

  for (auto _ : state) {
    status = VerifyFile(file.data(), file.size());
    benchmark::DoNotOptimize(status);
    state.PauseTiming();
    firmware.TruncateLog();   // the simulated volume copies the whole file per record
    state.ResumeTiming();
  }

  const uint64_t records = static_cast<uint64_t>(stick.writeCalls) - recordsBefore;
  const double   calls   = static_cast<double>(state.iterations());
  state.SetLabel("target: one pass, no copy, only the context allocated");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.counters["matches"]      = (status == EFI_SUCCESS) ? 1 : 0;
  state.counters["log_rec/call"] = static_cast<double>(records) / calls;
  state.counters["allocs/call"] =
      static_cast<double>(firmware.PoolAllocations() - records * perRecord.allocations) / calls;
  state.counters["alloc_B/call"] =
      static_cast<double>(firmware.PoolAllocatedBytes() - records * perRecord.bytes) / calls;
  state.counters["peak_extra_B"] = static_cast<double>(firmware.PoolPeakBytes() - liveBefore);
}

}  // namespace

BENCHMARK(BM_VerifyFile)
    ->Name("VerifyFile_Sha256OnePass")
    ->ArgName("bytes")
    ->Arg(static_cast<int64_t>(kSimTestFileSize))
    ->Arg(64 * kMiB)
    ->Unit(benchmark::kMillisecond);
