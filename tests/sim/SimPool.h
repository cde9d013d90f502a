/** @file
  SimPool: boot-services pool memory with accounting.

  Every live block is tracked (size, memory type, allocation order, time,
  allocation site).  New blocks are filled with FillPattern() (0xAF) so code
  that expects zeroed memory from AllocatePool shows up.  Freeing an
  unknown pointer, NULL or a block twice is recorded as a simulation error
  (the fixture fails the test); freed blocks go back to the host heap, so
  AddressSanitizer reports any later use.

    EXPECT_EQ(sim.pool.LiveCount(), 0u) << sim.pool.DescribeLive();
    sim.pool.FailNthAllocation(3);          // the 3rd AllocatePool from now fails
    sim.pool.FailAllocationsOfSize(208);    // every 208-byte request fails
    sim.pool.FailAllFromNow();

  Failure injection counts only the product's AllocatePool calls; blocks the
  simulated firmware hands out (LocateHandleBuffer, ProtocolsPerHandle,
  driver-allocated arrays) are tracked the same way but never fail.
**/
#ifndef TESTS_SIM_SIM_POOL_H_
#define TESTS_SIM_SIM_POOL_H_

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class Sim;

class SimPool {
 public:
  struct Block {
    void           *address;
    size_t          size;
    EFI_MEMORY_TYPE type;
    uint64_t        order;     ///< 1 for the first block of the simulation
    uint64_t        timeUs;    ///< simulated time of the allocation
    std::string     origin;    ///< "AllocatePool" or the firmware service that made it
    std::vector<void *> stack; ///< allocation call stack (return addresses)
  };
  using FailRule = std::function<bool(size_t size, uint64_t call)>;

  explicit SimPool(Sim &sim) : sim_(sim) {}
  ~SimPool();

  // ---- inspection ----
  size_t LiveCount() const { return live_.size(); }
  size_t LiveBytes() const;
  /// Live blocks in allocation order.
  std::vector<Block> LiveBlocks() const;
  /// One line per live block with its allocation site: the leak report.
  std::string DescribeLive() const;
  bool IsLive(const void *address) const { return live_.count(address) != 0; }
  /// Successful allocations so far (product and firmware).
  uint64_t AllocationCount() const { return order_; }
  /// The product's AllocatePool calls so far (successful or not).
  uint64_t AllocateCalls() const { return calls_; }
  uint64_t FreeCount() const { return frees_; }

  // ---- failure injection (the product's AllocatePool calls only) ----
  void FailNthAllocation(uint64_t n);        ///< 1 = the next call
  void FailAllocationsOfSize(size_t size);
  void FailAllFromNow();
  void FailWhen(FailRule rule);              ///< call counts from when armed
  void ClearFailures();
  uint64_t FailedAllocations() const { return failed_; }

  /// Byte written into every new block.
  void SetFillPattern(uint8_t pattern) { fill_ = pattern; }
  uint8_t FillPattern() const { return fill_; }

  // ---- used by the simulation ----

  /// Body of gBS->AllocatePool.
  EFI_STATUS Allocate(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer);
  /// Body of gBS->FreePool.
  EFI_STATUS Free(VOID *buffer);
  /// A block the simulated firmware hands to the product (who frees it).
  void *AllocateForProduct(size_t size, const char *origin);
  /// Release every live block (end of the simulation).
  void ReleaseAll();

 private:
  void *NewBlock(size_t size, EFI_MEMORY_TYPE type, std::string origin);

  Sim                          &sim_;
  std::map<const void *, Block> live_;
  std::map<const void *, Block> freed_;   // last block freed at each address
  uint64_t                      order_ = 0;
  uint64_t                      calls_ = 0;
  uint64_t                      frees_ = 0;
  uint64_t                      failed_ = 0;
  uint64_t                      armedAt_ = 0;
  FailRule                      failRule_;
  uint8_t                       fill_ = 0xAF;
};

#endif
