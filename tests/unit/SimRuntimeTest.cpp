// The simulated real-time clock, reset and watchdog; the firmware tables.
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "context/RunContext.h"
#include "sim/SimTest.h"
#include "sim/SimTestFile.h"

namespace {
// Checks the firmware tables and runtime services that the simulation offers, and the generator of
// the test file. Time moves here through Stall, so the clock tests choose exact microseconds and
// then read the result with GetTime. Resets and watchdog calls have no outside effect to observe,
// so they are checked through the records the simulation keeps.
class SimRuntimeTest : public SimTest {};

TEST_F(SimRuntimeTest, TablesAreSignedAndFilledByTheConstructor) {
  EXPECT_EQ(gST, SystemTable());
  EXPECT_EQ(gST->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(gBS->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);
  EXPECT_EQ(gRT->Hdr.Signature, EFI_RUNTIME_SERVICES_SIGNATURE);
  EXPECT_EQ(gImageHandle, ImageHandle());
  UINT64 pages = 0;
  EXPECT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &pages), EFI_UNSUPPORTED);
  ASSERT_EQ(sim().UnsupportedCalls(), std::vector<std::string>{"AllocatePages"});
  AllowUnsupportedCalls();
}

TEST_F(SimRuntimeTest, GetTimeFollowsTheSimulatedClockInWholeSeconds) {
  sim().runtime.SetStartTime({2024, 12, 31, 23, 59, 58});
  EFI_TIME time{};
  ASSERT_EQ(gRT->GetTime(&time, nullptr), EFI_SUCCESS);
  EXPECT_EQ(time.Second, 58);
  EXPECT_EQ(time.TimeZone, EFI_UNSPECIFIED_TIMEZONE);
  // 58 s plus 2.999999 s is 60.999999 s: the time rolls over into the new year and the fraction is
  // dropped, not rounded up.
  gBS->Stall(2999999);
  ASSERT_EQ(gRT->GetTime(&time, nullptr), EFI_SUCCESS);
  // Packs the date into one number: (2025 * 100 + 1) * 100 + 1 = 20250101.
  EXPECT_EQ((time.Year * 100 + time.Month) * 100 + time.Day, 20250101);
  EXPECT_EQ(time.Hour * 10000 + time.Minute * 100 + time.Second, 0);
  EXPECT_EQ(time.Nanosecond, 0u);

  // A stopped clock keeps its second while Stall goes on.
  sim().runtime.StopClock();
  gBS->Stall(10000000);
  ASSERT_EQ(gRT->GetTime(&time, nullptr), EFI_SUCCESS);
  EXPECT_EQ(time.Second, 0);
  sim().runtime.RunClock();
  gBS->Stall(1000000);
  ASSERT_EQ(gRT->GetTime(&time, nullptr), EFI_SUCCESS);
  // The 10 s stalled while the clock stood still are not made up: the second is 1, not 11.
  EXPECT_EQ(time.Second, 1);

  sim().runtime.getTimeFailure.FailEvery(2);
  EXPECT_EQ(gRT->GetTime(&time, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gRT->GetTime(&time, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(gRT->GetTime(&time, nullptr), EFI_SUCCESS);
}

TEST_F(SimRuntimeTest, ResetAndWatchdogAreRecordedAndReturn) {
  EXPECT_EQ(gBS->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);
  // On firmware this call does not come back; here it must, or the checks below could not run.
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  ASSERT_EQ(sim().runtime.WatchdogCalls().size(), 1u);
  EXPECT_EQ(sim().runtime.WatchdogCalls()[0].timeout, 0u);
  ASSERT_EQ(sim().runtime.Resets().size(), 1u);
  EXPECT_EQ(sim().runtime.Resets()[0].type, EfiResetCold);
}

TEST(SimTestFileTest, ExpectedDigestMatchesTheGenerator) {
  std::vector<uint8_t> file = SimTestFile();
  ASSERT_EQ(file.size(), kSimTestFileSize);
  std::array<uint8_t, 32> digest = SimSha256(file.data(), file.size());
  EXPECT_EQ(std::vector<uint8_t>(digest.begin(), digest.end()),
            std::vector<uint8_t>(gExpectedFileDigest, gExpectedFileDigest + 32));
  // Ranges across a chunk border are slices of the same file.
  std::vector<uint8_t> range = SimTestFileRange(1048576 - 10, 20);
  // The 20 bytes straddle offset 1048576, ten on each side, and must equal the same stretch of the
  // whole file.
  EXPECT_TRUE(std::equal(range.begin(), range.end(), file.begin() + 1048576 - 10));
}
}  // namespace
