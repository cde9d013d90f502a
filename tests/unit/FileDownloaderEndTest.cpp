// The common end: the end lines with the duration, and a clock that cannot
// be read at the end.
#include "FileDownloaderFixture.h"
#include "http/HttpCallState.h"

namespace {

// Checks how a call ends: the duration arithmetic on its own, then the end lines of whole
// downloads, then a clock that fails at the end. The download tests hook the line that reports
// success, which appears before the end time is read, to move the simulated clock on or to make
// its next reading fail. The hook and the start time must be set before Download runs.
class EndTest : public FileDownloaderTest {};

// The date is the same for both ends, even in the midnight cases, so the wrap to the next day has
// to come from the time of day alone.
EFI_TIME At(UINT8 hour, UINT8 minute, UINT8 second) {
  EFI_TIME time{};
  time.Year   = 2024;
  time.Month  = 6;
  time.Day    = 20;
  time.Hour   = hour;
  time.Minute = minute;
  time.Second = second;
  return time;
}

TEST(TransferDurationTest, BorrowsFromMinutesAndHours) {
  struct Case {
    EFI_TIME start, end;
    UINTN    hours, minutes, seconds;
  };
  // Worked example: from 9:59:30 to 11:0:10 the seconds are 10 - 30, which borrows a minute and
  // gives 40; the minutes are then -1 - 59, which borrows an hour and gives 0; the hours are 10 -
  // 9 = 1.
  const Case cases[] = {
      {At(10, 0, 50), At(10, 1, 10), 0, 0, 20},
      {At(9, 59, 30), At(11, 0, 10), 1, 0, 40},
      {At(12, 0, 0), At(12, 0, 0), 0, 0, 0},
      {At(10, 59, 59), At(11, 0, 0), 0, 0, 1},
      {At(7, 15, 20), At(9, 45, 5), 2, 29, 45},
      // Across midnight: the end is on the next day.
      {At(23, 59, 50), At(0, 0, 10), 0, 0, 20},
      {At(8, 30, 45), At(8, 30, 44), 23, 59, 59},
  };
  for (const Case &c : cases) {
    // 99 is not a possible minute or second and no expected hour, so an output left unwritten
    // shows.
    UINTN hours = 99, minutes = 99, seconds = 99;
    HttpComputeDuration(&c.start, &c.end, &hours, &minutes, &seconds);
    EXPECT_EQ(hours, c.hours) << int(c.start.Hour) << ":" << int(c.start.Minute) << ":" << int(c.start.Second);
    EXPECT_EQ(minutes, c.minutes);
    EXPECT_EQ(seconds, c.seconds);
  }
}

struct RunCase {
  const char *name;
  SimDateTime start;
  uint64_t    seconds;   // the transfer takes this long
  const char *started;
  const char *ended;
  const char *duration;
};

class DurationTest : public EndTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(DurationTest, EndLinesShowTheTimesAndTheDuration) {
  const RunCase &c = GetParam();
  sim().runtime.SetStartTime(c.start);
  sim().console.WhenScreenShows("Download completed successfully",
                                [this, &c] { sim().clock.Advance(c.seconds * kSimUsPerSecond); });

  ASSERT_EQ(Download(false), EFI_SUCCESS);
  std::vector<std::string> screen = ScreenLines();
  std::vector<std::string> log    = LogLines();
  EXPECT_TRUE(Has(screen, std::string("Download Started at ") + c.started + ". Press F6 to cancel."));
  EXPECT_TRUE(Has(screen, std::string("Download ended at ") + c.ended));
  EXPECT_TRUE(Has(log, std::string("FileDownloader(): Download ended at ") + c.ended));
  for (const auto *lines : {&screen, &log}) {
    EXPECT_TRUE(Has(*lines, std::string("FileDownloader(): Download duration ") + c.duration));
  }
  // Log first, then screen, then the teardown.
  EXPECT_TRUE(sim().console.ContainsInOrder({"Download completed successfully\n", "Download ended at",
                                             "FileDownloader(): Download duration",
                                             "FileDownloader(): Returns with Status EFI_SUCCESS\n"}));
  // If the duration line were missing, Find would give npos, and npos + 1 wraps to 0, so the
  // comparisons below fail instead of matching by accident.
  size_t duration = Find(log, std::string("FileDownloader(): Download duration ") + c.duration);
  EXPECT_EQ(Find(log, "FileDownloader(): cleanup: HTTPS Request Cancelled", duration), duration + 1);
  EXPECT_EQ(Find(log, "FileDownloader(): Returns with Status = 0", duration), duration + 2);
  ExpectContent(http().file);
  ExpectChannelReleased();
}

// 3640 s is 1 h 0 min 40 s. Times and durations are printed without leading zeros.
INSTANTIATE_TEST_SUITE_P(
    Examples, DurationTest,
    ::testing::Values(RunCase{"TwentySeconds", {2024, 6, 20, 10, 0, 50}, 20, "10:0:50", "10:1:10", "0h 0m 20s"},
                      RunCase{"OverAnHour", {2024, 6, 20, 9, 59, 30}, 3640, "9:59:30", "11:0:10", "1h 0m 40s"},
                      RunCase{"AcrossMidnight", {2024, 6, 20, 23, 59, 50}, 20, "23:59:50", "0:0:10", "0h 0m 20s"}),
    [](const auto &info) { return info.param.name; });

TEST_F(EndTest, ClockFailureAtTheEndOnlyDropsTheEndLines) {
  // The start time has been read by then, so the failing reading comes at the end, and the
  // download still counts as a success.
  sim().console.WhenScreenShows("Download completed successfully",
                                [this] { sim().runtime.getTimeFailure.FailNext(1); });
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  std::vector<std::string> log = LogLines();
  EXPECT_TRUE(Matching(log, "Download ended").empty());
  EXPECT_TRUE(Matching(log, "Content[").empty());
  EXPECT_TRUE(Matching(log, "Download duration").empty());
  EXPECT_FALSE(sim().console.Contains("Download ended"));
  EXPECT_TRUE(Has(log, "FileDownloader(): cleanup: HTTPS Request Cancelled"));
  EXPECT_TRUE(Has(log, "FileDownloader(): Returns with Status = 0"));
  ExpectContent(http().file);
  ExpectChannelReleased();
}

}  // namespace
