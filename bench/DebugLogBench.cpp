// The cost of one trace-log record (informational).  DebugLog keeps nothing
// between calls: every record searches the file-system handles again, walks
// each one's device path, opens the volume, the directory and the file,
// queries the size, writes and closes.  So its cost grows with the volumes
// ahead of the log stick in the firmware's handle order: SATA disk
// partitions (passed over at the device path) or USB sticks without
// "\VarnikLog" (passed over only after opening the volume).
//
// The time per record here is mostly the simulation's (its handle database,
// pool accounting with a call stack per block, in-memory files); the
// firmware calls per record (fw_calls/rec: boot services and file protocol
// calls) are what carries over to a real PC, where each file call reaches
// the USB stick's FAT driver.
#include <array>
#include <cstdint>

#include "BenchFirmware.h"
#include "output/DebugLog.h"

namespace {

/// Records between two truncations of the log: the simulated volume copies
/// the whole file at each open and close, which must not grow into the figure.
constexpr uint64_t kRecordsPerLogFile = 128;

/// Boot services DebugLog reaches, directly or through the library.
constexpr std::array<const char *, 8> kBootServices = {
    "AllocatePool", "FreePool",      "LocateHandleBuffer", "HandleProtocol",
    "OpenProtocol", "CloseProtocol", "LocateDevicePath",   "LocateProtocol"};

uint64_t BootServiceCalls(Sim &sim) {
  uint64_t calls = 0;
  for (const char *service : kBootServices) {
    calls += sim.CallCount(service);
  }
  return calls;
}

void BM_DebugLogRecord(benchmark::State &state) {
  const int64_t volumes     = state.range(0);
  const bool    usbOthers   = state.range(1) != 0;
  BenchFirmware firmware;
  for (int64_t i = 1; i < volumes; ++i) {
    firmware.AddOtherVolume(usbOthers);
  }
  sim::SimVolume &stick = firmware.AddLogStick();
  firmware.ResetPoolWatch();
  const uint64_t servicesBefore = BootServiceCalls(firmware.sim());
  const uint64_t fileBefore     = firmware.FileCalls();
  UINTN          record         = 0;

  for (auto _ : state) {
    DebugLog(u"Request[%d] Poll[%d] Response[%d] Downloaded %2d%%\n", (UINTN)1, (UINTN)0, record, (UINTN)50);
    if (++record % kRecordsPerLogFile == 0) {
      state.PauseTiming();
      firmware.TruncateLog();
      firmware.ForgetFileOpens();
      state.ResumeTiming();
    }
  }
  if (static_cast<uint64_t>(stick.writeCalls) != record) {
    FailBenchmark(state, "not every record reached the log stick");
    return;
  }

  const double records = static_cast<double>(record);
  state.SetLabel("informational");
  state.SetItemsProcessed(static_cast<int64_t>(record));
  state.counters["fw_calls/rec"] =
      static_cast<double>(BootServiceCalls(firmware.sim()) - servicesBefore + firmware.FileCalls() - fileBefore) /
      records;
  state.counters["file_calls/rec"]  = static_cast<double>(firmware.FileCalls() - fileBefore) / records;
  state.counters["pool_allocs/rec"] = static_cast<double>(firmware.PoolAllocations()) / records;
}

}  // namespace

BENCHMARK(BM_DebugLogRecord)
    ->Name("DebugLog_RecordPerVolumeCount")
    ->ArgNames({"volumes", "others_usb"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2);
