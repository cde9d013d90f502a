// The simulated firmware the benchmarks run the product on, driven without
// GoogleTest: a fresh Sim with the product's tables set, a USB log stick,
// optionally more volumes ahead of it and a NIC with the scripted HTTPS
// server, and the counters the benchmarks report (pool high-water mark,
// bytes the product clears).
//
//   BenchFirmware firmware;
//   firmware.AddLogStick();
//   SimHttpService &http = firmware.AddHttpNic();
//   ... FileDownloader(...) ...
//   firmware.PoolPeakBytes();
//
// Teardown checks of the unit-test fixture are not made here: a benchmark
// only reads the counters.  The destructor frees the content buffer, ends
// the simulation and clears the product's firmware pointers and globals.
#ifndef BENCH_BENCH_FIRMWARE_H_
#define BENCH_BENCH_FIRMWARE_H_

#include <Uefi.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "netif/IfConfig.h"
#include "sim/Sim.h"
#include "sim/SimFileSystem.h"
#include "sim/SimHttp.h"
#include "sim/SimNetwork.h"

/// The trace log's path on the stick.
inline constexpr char16_t kBenchLogPath[] = u"\\VarnikLog\\boot.log";

class BenchFirmware {
 public:
  BenchFirmware();
  ~BenchFirmware();
  BenchFirmware(const BenchFirmware &) = delete;
  BenchFirmware &operator=(const BenchFirmware &) = delete;

  Sim &sim() { return *sim_; }

  /// A USB stick with "\VarnikLog", after every volume added so far in
  /// the firmware's handle order.
  sim::SimVolume &AddLogStick();
  /// A volume that cannot take the log: a SATA disk partition, or a USB
  /// stick without "\VarnikLog" (the costlier kind to pass over).
  sim::SimVolume &AddOtherVolume(bool usbWithoutLogDirectory);
  /// Cut the log file back to one line feed, as a log that already holds
  /// lines: every record then appends at the end (no handle may be open).
  void TruncateLog();
  sim::SimVolume &LogStick() { return *logStick_; }
  /// File calls of every volume so far: OpenVolume, Open, Close, GetInfo,
  /// SetPosition, Write.
  uint64_t FileCalls() const;
  /// Drop the volumes' record of each Open (it grows with every record);
  /// FileCalls() still counts them.
  void ForgetFileOpens();

  /// A NIC handle with the HTTP service binding and an interface list whose
  /// only entry, marked Configured, is that NIC.
  SimHttpService &AddHttpNic();
  EFI_HANDLE      Nic() const { return nic_; }
  /// A NIC of the simulated network (IPv4, DHCP, Simple Network) with the
  /// HTTP service binding on its handle, for whole test cycles: the product
  /// finds and configures it and builds its own interface list.
  SimHttpService &AddNetworkHttpNic();

  // ---- pool, as seen through gBS->AllocatePool and gBS->FreePool ----
  /// Start a new high-water mark and allocation count from now.
  void     ResetPoolWatch();
  /// Most pool bytes live at once since ResetPoolWatch (firmware-made
  /// blocks included).
  size_t   PoolPeakBytes() const { return peakBytes_; }
  uint64_t PoolAllocations() const { return allocations_; }
  /// Bytes of the successful AllocatePool calls since ResetPoolWatch.
  uint64_t PoolAllocatedBytes() const { return allocatedBytes_; }

 private:
  static EFI_STATUS EFIAPI WatchedAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
  static EFI_STATUS EFIAPI WatchedFreePool(VOID *Buffer);
  void NoteLiveBytes();

  std::unique_ptr<Sim>                         sim_;
  std::vector<std::unique_ptr<sim::SimVolume>> volumes_;
  sim::SimVolume                              *logStick_ = nullptr;
  uint64_t                                     forgottenOpens_ = 0;
  std::unique_ptr<SimHttpService>              http_;
  std::unique_ptr<SimNetwork>                  network_;
  EFI_HANDLE                                   nic_ = nullptr;
  IFCONFIG_PRIVATE_DATA2                       listHead_{};
  IFCONFIG_PRIVATE_DATA2                       listEntry_{};
  std::unique_ptr<IFCONFIG_NIC_DATA>           nicRecord_;   // ends in a flexible array

  EFI_ALLOCATE_POOL          originalAllocatePool_ = nullptr;
  EFI_FREE_POOL              originalFreePool_ = nullptr;
  size_t                     peakBytes_ = 0;
  uint64_t                   allocations_ = 0;
  uint64_t                   allocatedBytes_ = 0;
};

/// The first `size` bytes of the served test file, made once per size.
const std::vector<uint8_t> &BenchTestFile(size_t size);

/// Mark the run failed (main exits non-zero) and skip the benchmark; the
/// caller leaves its loop.
void FailBenchmark(benchmark::State &state, const char *why);
bool AnyBenchmarkFailed();

/// Bytes the product zeroed through ZeroMem since the last reset: outside
/// AllocateZeroPool (clearing buffers it reuses) and inside it (the one
/// zero-fill of a new block).  Counted by the link-time wrappers in
/// ZeroMemCounter.cpp.
struct ZeroMemCounts {
  uint64_t reclearedBytes = 0;
  uint64_t freshBlockBytes = 0;
};
ZeroMemCounts ZeroMemCounted();
void          ResetZeroMemCounts();

#endif
