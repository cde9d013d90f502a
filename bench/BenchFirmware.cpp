// The simulated firmware of the benchmarks.
#include "BenchFirmware.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include <benchmark/benchmark.h>

#include "http/FileDownloader.h"
#include "sim/SimProductGlobals.h"
#include "sim/SimTestFile.h"

namespace {
// The pool hooks are static functions whose signatures leave no room for an object pointer, so
// they reach their counters and the saved originals through this one. Only one BenchFirmware may
// therefore be alive at a time.
BenchFirmware *gWatchedFirmware = nullptr;
// Set once and not cleared again, so a single failed benchmark decides the exit status even when
// later ones succeed.
bool           gAnyFailed       = false;
}  // namespace

BenchFirmware::BenchFirmware() {
  ResetProductGlobals();
  sim_ = std::make_unique<Sim>();
  // A benchmark calls services millions of times while simulated time
  // stands still; that is not a product stuck in a loop.
  sim_->clock.SetSpinLimit(UINT64_MAX);
  PlatformLibConstructor(sim_->ImageHandle(), sim_->SystemTable());

  // Watch the pool through the table the product calls (the checksum of
  // the table is not checked by the product).
  EFI_BOOT_SERVICES *services = sim_->BootServices();
  // The originals must be saved before the two entries are overwritten; otherwise each hook would
  // end up calling itself.
  originalAllocatePool_       = services->AllocatePool;
  originalFreePool_           = services->FreePool;
  services->AllocatePool      = WatchedAllocatePool;
  services->FreePool          = WatchedFreePool;
  gWatchedFirmware            = this;
}

BenchFirmware::~BenchFirmware() {
  // The pointer can outlast its block, so the pool is asked first to avoid a double free. This has
  // to come before the lines below, because FreePool still runs through the hook, which needs
  // gWatchedFirmware and the simulation.
  if (gContentBuffer != NULL && sim_->pool.IsLive(gContentBuffer)) {
    FreePool(gContentBuffer);
  }
  gWatchedFirmware = nullptr;
  sim_.reset();   // before the volumes and the HTTP service it refers to
  gImageHandle = nullptr;
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
  ResetProductGlobals();
}

sim::SimVolume &BenchFirmware::AddLogStick() {
  // Each volume has its own heap block, so references handed out earlier stay valid when the
  // vector grows.
  volumes_.push_back(std::make_unique<sim::SimVolume>());
  logStick_ = volumes_.back().get();
  logStick_->AddDirectory(u"\\VarnikLog");
  logStick_->Install(*sim_, sim::DevicePathBuilder::UsbStick(2), "log stick");
  return *logStick_;
}

sim::SimVolume &BenchFirmware::AddOtherVolume(bool usbWithoutLogDirectory) {
  volumes_.push_back(std::make_unique<sim::SimVolume>());
  sim::SimVolume &volume = *volumes_.back();
  if (usbWithoutLogDirectory) {
    volume.AddDirectory(u"\\EFI");
    volume.Install(*sim_, sim::DevicePathBuilder::UsbStick(1), "other stick");
  } else {
    // The size is read after the push, so a disk added as the second volume gets number 2.
    volume.Install(*sim_, sim::DevicePathBuilder::SataDisk(static_cast<uint16_t>(volumes_.size())), "disk");
  }
  return volume;
}

// Needs an earlier AddLogStick, since logStick_ is null until then.
void BenchFirmware::TruncateLog() { logStick_->AddFile(kBenchLogPath, {'\n'}); }

uint64_t BenchFirmware::FileCalls() const {
  uint64_t calls = forgottenOpens_;
  for (const auto &volume : volumes_) {
    calls += static_cast<uint64_t>(volume->openVolumeCalls) + volume->opens.size() +
             static_cast<uint64_t>(volume->closeCalls + volume->getInfoCalls + volume->setPositionCalls +
                                   volume->writeCalls);
  }
  return calls;
}

void BenchFirmware::ForgetFileOpens() {
  for (const auto &volume : volumes_) {
    // Added up before the list is cleared, so the total in FileCalls() does not drop: 1000 opens
    // forgotten and 5 made since still count as 1005.
    forgottenOpens_ += volume->opens.size();
    volume->opens.clear();
  }
}

SimHttpService &BenchFirmware::AddHttpNic() {
  nic_  = sim_->handles.CreateHandle("eth0");
  http_ = std::make_unique<SimHttpService>(*sim_);
  http_->Install(nic_);

  nicRecord_            = std::make_unique<IFCONFIG_NIC_DATA>();
  nicRecord_->NicHandle = nic_;
  // The head only anchors the ring and carries no NIC. Head and entry are members of this object,
  // so PrivateIfConfig must not be used after it is gone.
  InitializeListHead(&listHead_.Link);
  listEntry_.Configured = TRUE;
  listEntry_.NicData    = nicRecord_.get();
  InsertTailList(&listHead_.Link, &listEntry_.Link);
  PrivateIfConfig = &listHead_;
  return *http_;
}

SimHttpService &BenchFirmware::AddNetworkHttpNic() {
  network_ = std::make_unique<SimNetwork>(*sim_);
  nic_     = network_->AddNic().Handle();
  http_    = std::make_unique<SimHttpService>(*sim_);
  http_->Install(nic_);
  return *http_;
}

void BenchFirmware::ResetPoolWatch() {
  // The mark starts at what is already live, not at zero: with 3 MiB held, a new 1 MiB block gives
  // a peak of 4 MiB.
  peakBytes_   = sim_->pool.LiveBytes();
  allocations_    = 0;
  allocatedBytes_ = 0;
}

void BenchFirmware::NoteLiveBytes() { peakBytes_ = std::max(peakBytes_, sim_->pool.LiveBytes()); }

EFI_STATUS EFIAPI BenchFirmware::WatchedAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  BenchFirmware *firmware = gWatchedFirmware;
  EFI_STATUS     status   = firmware->originalAllocatePool_(Type, Size, Buffer);
  // A failed request leaves the counters alone; after a successful one the live count already
  // includes the new block.
  if (status == EFI_SUCCESS) {
    firmware->allocations_++;
    firmware->allocatedBytes_ += Size;
    firmware->NoteLiveBytes();
  }
  return status;
}

EFI_STATUS EFIAPI BenchFirmware::WatchedFreePool(VOID *Buffer) {
  BenchFirmware *firmware = gWatchedFirmware;
  // Blocks the firmware hands out (LocateHandleBuffer, response headers)
  // do not pass AllocatePool; nothing is freed between one of them and
  // the next FreePool, so the count just before a free includes them.
  firmware->NoteLiveBytes();
  return firmware->originalFreePool_(Buffer);
}

const std::vector<uint8_t> &BenchTestFile(size_t size) {
  static std::map<size_t, std::vector<uint8_t>> files;
  // Inserts an empty vector only for a size not seen before, so the content is generated once. Map
  // entries do not move, which keeps returned references valid as other sizes are added.
  auto [entry, made] = files.try_emplace(size);
  if (made) {
    entry->second = SimTestFile(size);
  }
  return entry->second;
}

void FailBenchmark(benchmark::State &state, const char *why) {
  gAnyFailed = true;
  // This does not leave the caller's function, so the caller has to break out of its loop itself.
  state.SkipWithError(why);
}

bool AnyBenchmarkFailed() { return gAnyFailed; }
