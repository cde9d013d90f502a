// The simulated pool: accounting, misuse, failure injection, the fixture's
// leak report.
#include <gtest/gtest-spi.h>

#include <Library/UefiBootServicesTableLib.h>

#include "sim/SimTest.h"

namespace {
// Allocates and frees through the boot services, then checks the simulated pool's own books: live
// blocks, recorded errors and armed failures. Wrong frees must return an error and also leave a
// message that tells one kind of misuse from another. The last test runs a whole fixture by hand,
// from SetUp to TearDown, to see that a block left behind is reported.
class SimPoolTest : public SimTest {};

TEST_F(SimPoolTest, TracksBlocksAndFillsThemWithThePattern) {
  VOID *first = nullptr;
  VOID *second = nullptr;
  ASSERT_EQ(gBS->AllocatePool(EfiBootServicesData, 16, &first), EFI_SUCCESS);
  ASSERT_EQ(gBS->AllocatePool(EfiLoaderData, 208, &second), EFI_SUCCESS);
  EXPECT_EQ(static_cast<UINT8 *>(first)[0], 0xAF);
  // Index 207 is the last byte of the 208, so the pattern must reach the end of the block.
  EXPECT_EQ(static_cast<UINT8 *>(second)[207], 0xAF);
  ASSERT_EQ(gBS->FreePool(first), EFI_SUCCESS);

  std::vector<SimPool::Block> live = sim().pool.LiveBlocks();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].size, 208u);
  EXPECT_EQ(live[0].type, EfiLoaderData);
  // The order number counts allocations from 1 and is not reused: the survivor stays number 2
  // after the first block is freed.
  EXPECT_EQ(live[0].order, 2u);
  EXPECT_NE(sim().pool.DescribeLive().find("208 bytes"), std::string::npos);
  ASSERT_EQ(gBS->FreePool(second), EFI_SUCCESS);
  EXPECT_EQ(sim().pool.LiveCount(), 0u);
}

TEST_F(SimPoolTest, DoubleUnknownAndInnerFreesAreErrors) {
  VOID *block = nullptr;
  ASSERT_EQ(gBS->AllocatePool(EfiBootServicesData, 32, &block), EFI_SUCCESS);
  // A pointer 8 bytes into the block is refused and must leave the block live, as the successful
  // free below shows.
  EXPECT_EQ(gBS->FreePool(static_cast<UINT8 *>(block) + 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->FreePool(block), EFI_SUCCESS);
  EXPECT_EQ(gBS->FreePool(block), EFI_INVALID_PARAMETER);
  int local = 0;
  EXPECT_EQ(gBS->FreePool(&local), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->FreePool(nullptr), EFI_INVALID_PARAMETER);

  std::vector<SimError> errors = sim().TakeErrors();
  // Four wrong frees give four errors in call order; the one proper free adds none.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_NE(errors[0].message.find("inside pool block #1"), std::string::npos) << errors[0].message;
  EXPECT_NE(errors[1].message.find("freed twice"), std::string::npos) << errors[1].message;
  EXPECT_NE(errors[2].message.find("never allocated"), std::string::npos) << errors[2].message;
  EXPECT_NE(errors[3].message.find("NULL"), std::string::npos) << errors[3].message;
}

TEST_F(SimPoolTest, InjectedFailuresCountTheProductsCallsFromArming) {
  struct Case {
    const char                   *name;
    std::function<void(SimPool &)> arm;
    std::vector<bool>             fails;   // for calls of sizes 8, 208, 8, 208
  };
  const Case cases[] = {
      {"2nd call", [](SimPool &pool) { pool.FailNthAllocation(2); }, {false, true, false, false}},
      {"size 208", [](SimPool &pool) { pool.FailAllocationsOfSize(208); }, {false, true, false, true}},
      {"all", [](SimPool &pool) { pool.FailAllFromNow(); }, {true, true, true, true}},
  };
  const UINTN sizes[] = {8, 208, 8, 208};
  for (const Case &c : cases) {
    VOID *warmUp = nullptr;
    gBS->AllocatePool(EfiBootServicesData, 1, &warmUp);   // calls before arming do not count
    // Armed after the warm-up: were that call counted, the "2nd call" case would fail at i = 0
    // instead of i = 1.
    c.arm(sim().pool);
    for (size_t i = 0; i < 4; ++i) {
      // Starts as a non-null value, so the null check below proves that a failing call wrote the
      // output.
      VOID *block = reinterpret_cast<VOID *>(1);
      EFI_STATUS status = gBS->AllocatePool(EfiBootServicesData, sizes[i], &block);
      EXPECT_EQ(status == EFI_OUT_OF_RESOURCES, c.fails[i]) << c.name << ", call " << i + 1;
      if (status == EFI_SUCCESS) {
        gBS->FreePool(block);
      } else {
        EXPECT_EQ(block, nullptr);
      }
    }
    // Without this, the size rule would still be armed during the next case's warm-up and calls.
    sim().pool.ClearFailures();
    gBS->FreePool(warmUp);
  }
  EXPECT_EQ(sim().pool.LiveCount(), 0u);
}

/// Runs a SimTest by hand, so its TearDown can be checked for the report.
class LeakyRun : public SimTest {
 public:
  // Google Test declares TestBody pure virtual, so it needs a body before the class can be created
  // directly.
  void TestBody() override {}
  void Run() {
    SetUp();
    VOID *block = nullptr;
    gBS->AllocatePool(EfiBootServicesData, 77, &block);
    TearDown();
  }
};

TEST(SimFixtureTest, TearDownReportsALeakWithItsSize) {
  // The macro catches the failure raised inside Run and passes only if there is exactly one,
  // non-fatal, containing this text.
  EXPECT_NONFATAL_FAILURE(LeakyRun().Run(), "pool blocks left (sizes 77, expected)");
}
}  // namespace
