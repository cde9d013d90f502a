// Pool memory with accounting, failure injection and a fill pattern.
#include "sim/SimPool.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim/Sim.h"

// Provided by the sanitizer runtime the tests run under; weak so the
// simulation still links without it.
extern "C" void __sanitizer_symbolize_pc(void *pc, const char *fmt, char *out_buf, size_t out_buf_size)
    __attribute__((weak));

namespace {
constexpr int kStackDepth = 10;
/// Frames of the simulation itself on top of every allocation stack.
constexpr size_t kSimFrames = 3;

// Refuses EfiConventionalMemory, which stands for free memory, and the values from
// EfiPersistentMemory up to 0x6FFFFFFF. Values from 0x70000000 up are accepted, as the range for
// OEM and OS loader types.
bool ValidPoolType(EFI_MEMORY_TYPE type) {
  UINT32 value = type;
  return (value < EfiConventionalMemory) || (value > EfiConventionalMemory && value < EfiPersistentMemory) ||
         value >= 0x70000000U;
}

std::string Symbolize(void *pc) {
  char buffer[512];
  if (__sanitizer_symbolize_pc != nullptr) {
    // The stack holds return addresses, which point just past the call. Stepping back one byte
    // lands inside the call instruction, so the reported line is that of the call.
    __sanitizer_symbolize_pc(static_cast<char *>(pc) - 1, "%F %L", buffer, sizeof buffer);
    return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%p", pc);
  return buffer;
}
}  // namespace

SimPool::~SimPool() { ReleaseAll(); }

size_t SimPool::LiveBytes() const {
  size_t total = 0;
  for (const auto &[address, block] : live_) {
    total += block.size;
  }
  return total;
}

std::vector<SimPool::Block> SimPool::LiveBlocks() const {
  // live_ is sorted by address, so the blocks are sorted again by their unique order number.
  std::map<uint64_t, Block> byOrder;
  for (const auto &[address, block] : live_) {
    byOrder.emplace(block.order, block);
  }
  std::vector<Block> blocks;
  for (auto &[order, block] : byOrder) {
    blocks.push_back(block);
  }
  return blocks;
}

std::string SimPool::DescribeLive() const {
  std::ostringstream out;
  for (const Block &block : LiveBlocks()) {
    out << "  pool block #" << block.order << ": " << block.size << " bytes, type " << block.type << ", from "
        << block.origin << " at " << block.timeUs << " us\n";
    for (size_t i = kSimFrames; i < block.stack.size(); ++i) {
      out << "      " << Symbolize(block.stack[i]) << "\n";
    }
  }
  return out.str();
}

void SimPool::FailNthAllocation(uint64_t n) {
  FailWhen([n](size_t, uint64_t call) { return call == n; });
}

void SimPool::FailAllocationsOfSize(size_t size) {
  FailWhen([size](size_t requested, uint64_t) { return requested == size; });
}

void SimPool::FailAllFromNow() {
  FailWhen([](size_t, uint64_t) { return true; });
}

void SimPool::FailWhen(FailRule rule) {
  failRule_ = std::move(rule);
  // Rules see call numbers relative to this point. Armed after 5 calls, FailNthAllocation(3) hits
  // call 8, because 8 - 5 = 3.
  armedAt_ = calls_;
}

void SimPool::ClearFailures() { failRule_ = nullptr; }

EFI_STATUS SimPool::Allocate(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
  // Counted before any check, so a call refused for bad arguments also uses up a number in the
  // failure rules.
  ++calls_;
  if (buffer == nullptr) {
    sim_.RecordError("AllocatePool called without a Buffer pointer");
    return EFI_INVALID_PARAMETER;
  }
  if (!ValidPoolType(type)) {
    *buffer = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  if (failRule_ && failRule_(size, calls_ - armedAt_)) {
    ++failed_;
    *buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  *buffer = NewBlock(size, type, "AllocatePool");
  return EFI_SUCCESS;
}

EFI_STATUS SimPool::Free(VOID *buffer) {
  if (buffer == nullptr) {
    sim_.RecordError("FreePool(NULL)");
    return EFI_INVALID_PARAMETER;
  }
  auto it = live_.find(buffer);
  if (it == live_.end()) {
    std::ostringstream what;
    what << "FreePool(" << buffer << "): ";
    // upper_bound finds the first block that starts above the pointer, so the one before it is the
    // only block that could contain it. For a 64-byte block at 0x1000, 0x1010 is inside and 0x1040
    // is not. This test comes before the freed lookup because an old address may now lie within a
    // newer block.
    auto after = live_.upper_bound(buffer);
    if (after != live_.begin() && static_cast<const char *>(buffer) <
                                      static_cast<const char *>(std::prev(after)->first) + std::prev(after)->second.size) {
      what << "points inside pool block #" << std::prev(after)->second.order << " (" << std::prev(after)->second.size
           << " bytes)";
    } else if (auto old = freed_.find(buffer); old != freed_.end()) {
      what << "freed twice (pool block #" << old->second.order << ", " << old->second.size << " bytes, from "
           << old->second.origin << ")";
    } else {
      what << "never allocated from the pool";
    }
    sim_.RecordError(what.str());
    return EFI_INVALID_PARAMETER;
  }
  // The record is kept only to describe a second free, which needs the order, size and origin but
  // not the stack.
  it->second.stack.clear();
  freed_.insert_or_assign(buffer, std::move(it->second));
  live_.erase(it);
  ++frees_;
  std::free(buffer);
  return EFI_SUCCESS;
}

void *SimPool::AllocateForProduct(size_t size, const char *origin) {
  // Bypasses Allocate, so the call count and the failure rules are not involved; the product
  // releases the block through Free like any other.
  return NewBlock(size, EfiBootServicesData, origin);
}

void SimPool::ReleaseAll() {
  // Frees the host memory without touching frees_ or freed_, so blocks the product leaked are not
  // counted as freed by it.
  for (auto &[address, block] : live_) {
    std::free(block.address);
  }
  live_.clear();
}

void *SimPool::NewBlock(size_t size, EFI_MEMORY_TYPE type, std::string origin) {
  // malloc(0) may return null, which would look like exhaustion. One byte gives an empty block its
  // own address, while its recorded size stays 0.
  void *address = std::malloc(size != 0 ? size : 1);
  if (address == nullptr) {
    sim_.Abort("host out of memory for a pool block of " + std::to_string(size) + " bytes");
  }
  std::memset(address, fill_, size);
  // The host heap can hand out an address again. Dropping the old record keeps an address from
  // being listed as both live and freed.
  freed_.erase(address);
  // The order number advances only after malloc succeeds, so it doubles as the count of successful
  // allocations.
  Block block{address, size, type, ++order_, sim_.clock.NowUs(), std::move(origin), {}};
  void *frames[kStackDepth];
  int depth = backtrace(frames, kStackDepth);
  block.stack.assign(frames, frames + depth);
  live_.emplace(address, std::move(block));
  return address;
}
