// The completion wait: tokens that never complete are cancelled after the
// tenth change of the clock's second, and a clock that cannot be read or
// stands still still lets the wait end.
#include <functional>

#include "FileDownloaderFixture.h"
#include "http/HttpCallState.h"

namespace {

class WaitTest : public FileDownloaderTest {};

struct NeverCase {
  const char                            *name;
  std::function<void(SimHttpExchange &)> script;
  const char                            *waitedCall;   // the call whose token never completes
  const char                            *cancelCall;
  const char                            *logLine;
  const char                            *screenLine;
};

class NeverCompletesTest : public WaitTest, public ::testing::WithParamInterface<NeverCase> {};

TEST_P(NeverCompletesTest, IsCancelledAfterTheTenthChangeOfTheSecond) {
  const NeverCase &c = GetParam();
  c.script(http().Exchange(1));
  // Start 0.6 s into a second: the tenth change comes 9.4 s later.
  sim().clock.Advance(600000);

  EXPECT_EQ(Download(false), EFI_ABORTED);
  EXPECT_EQ(messageCode, NETWORK_TIMEOUT_ERROR);
  EXPECT_TRUE(Has(LogLines(), c.logLine)) << Log();
  EXPECT_TRUE(Has(ScreenLines(), c.screenLine));
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): Returns with Status = 21"));
  EXPECT_TRUE(Has(ScreenLines(), "FileDownloader(): Returns with Status EFI_ABORTED"));

  const std::vector<SimHttpLogEntry> &log = http().Log();
  const SimHttpLogEntry *waited = nullptr;
  const SimHttpLogEntry *cancel = nullptr;
  for (const SimHttpLogEntry &entry : log) {
    if (entry.call == c.waitedCall) {
      waited = &entry;
    }
    if (entry.call == c.cancelCall && cancel == nullptr && waited != nullptr) {
      cancel = &entry;
    }
  }
  ASSERT_NE(waited, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->result, EFI_SUCCESS);
  EXPECT_GT(cancel->timeUs - waited->timeUs, 9000000u);
  EXPECT_LE(cancel->timeUs - waited->timeUs, 9400000u + 2 * HTTP_WAIT_STALL_US);
  // The common end still takes the child down.
  std::vector<std::string> calls = http().Calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"Configure(NULL)", "DestroyChild"}));
  ExpectChannelReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, NeverCompletesTest,
    ::testing::Values(
        NeverCase{"Request", [](SimHttpExchange &e) { e.requestNeverCompletes = true; }, "Request",
                  "Cancel(Request)", "FileDownloader(): ERROR: Request() timeout and canceled. Cancel Status = 0",
                  "FileDownloader(): ERROR: Request() timeout and canceled. Cancel Status = EFI_SUCCESS"},
        NeverCase{"FirstResponse",
                  [](SimHttpExchange &e) { e.responseFaults[1] = SimHttpResponseFault::NeverComplete(); },
                  "Response", "Cancel(Response)",
                  "FileDownloader(): ERROR: Response() timeout and canceled. Cancel Status = 0",
                  "FileDownloader(): ERROR: Response() timeout and canceled. Cancel Status = EFI_SUCCESS"},
        NeverCase{"BodyResponse",
                  [](SimHttpExchange &e) { e.responseFaults[3] = SimHttpResponseFault::NeverComplete(); },
                  "Response", "Cancel(Response)",
                  "FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled. Cancel "
                  "status EFI_SUCCESS",
                  "FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled"}),
    [](const auto &info) { return info.param.name; });

TEST_F(WaitTest, ResponseCompletingLaterGoesOn) {
  http().Exchange(1).responseFaults[1] = SimHttpResponseFault::Delay(1500000);
  http().Exchange(1).responseFaults[2] = SimHttpResponseFault::Delay(300000);
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  ExpectContent(http().file);
  // PollCount runs on over both waits: 1.5 s and 0.3 s of 80 us passes.
  const uint64_t polls = http().PollCalls();
  EXPECT_GT(polls, 22000u);
  EXPECT_TRUE(sim().console.Contains("Request[1] Poll[" + std::to_string(polls) + "] Response[2] Downloaded  1%"));
  ExpectChannelReleased();
}

struct ClockCase {
  const char                *name;
  std::function<void(Sim &)> breakClock;
  bool                       endLines;
};

class BrokenClockTest : public WaitTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(BrokenClockTest, WaitStillEnds) {
  const ClockCase &c = GetParam();
  sim().clock.SetTimeLimit(60 * kSimUsPerSecond);   // an unbounded wait fails fast
  http().Exchange(1).responseFaults[2] = SimHttpResponseFault::NeverComplete();
  sim().console.WhenScreenShows("Downloaded  0%", [this, &c] { c.breakClock(sim()); });
  const uint64_t pollsBefore = http().PollCalls();

  EXPECT_EQ(Download(false), EFI_ABORTED);
  EXPECT_EQ(messageCode, NETWORK_TIMEOUT_ERROR);
  EXPECT_EQ(http().PollCalls() - pollsBefore, HTTP_WAIT_MAX_PASSES);
  // 11 s of 80 us stalls: longer than any wait with a working clock.
  EXPECT_EQ(sim().clock.NowUs(), HTTP_WAIT_MAX_PASSES * HTTP_WAIT_STALL_US);
  EXPECT_TRUE(Has(ScreenLines(), "FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled"));
  EXPECT_EQ(Has(ScreenLines(), "Download ended at 12:0:0"), c.endLines);
  EXPECT_TRUE(Has(ScreenLines(), "FileDownloader(): Returns with Status EFI_ABORTED"));
  ExpectChannelReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, BrokenClockTest,
    ::testing::Values(ClockCase{"Unreadable", [](Sim &sim) { sim.runtime.getTimeFailure.FailAlways(); }, false},
                      ClockCase{"Stopped", [](Sim &sim) { sim.runtime.StopClock(); }, true}),
    [](const auto &info) { return info.param.name; });

// ---- body Responses that complete without a byte, one after another ----

/// Body bytes stored before the empty completions start (Response 3 on).
constexpr size_t kBeforeEmpty = kSimHttpsFirstBodyBytes + kSimHttpsRecordBytes;

/// Simulated time from the first empty body Response to the end of the call.
uint64_t EmptyRunUs(const SimHttpService &http) {
  size_t   responses = 0;
  uint64_t start     = 0;
  uint64_t end       = 0;
  for (const SimHttpLogEntry &entry : http.Log()) {
    if (entry.call == "Response" && ++responses == 3) {
      start = entry.timeUs;
    }
    end = entry.timeUs;
  }
  return end - start;
}

/// How the empty completions arrive, and how long each takes to come.
struct EmptyArrival {
  const char          *name;
  SimHttpResponseFault fault;
  uint64_t             eachUs;
};

void PrintTo(const EmptyArrival &c, std::ostream *os) { *os << c.name; }

class EmptyArrivalTest : public WaitTest, public ::testing::WithParamInterface<EmptyArrival> {};

// However they arrive, about ten seconds without a body byte end the
// attempt: the completion wait's own clock readings must not hide them.
TEST_P(EmptyArrivalTest, EndAsATimeOutAboutTenSecondsAfterTheLastByte) {
  const EmptyArrival &c = GetParam();
  sim().clock.SetTimeLimit(60 * kSimUsPerSecond);   // a loop that never ends fails fast
  http().Exchange(1).responseFaults[3] = c.fault;
  // 0.6 s into a second: the tenth change of the second comes 9.4 s later.
  sim().clock.Advance(600000);

  EXPECT_EQ(Download(false), EFI_ABORTED);
  EXPECT_EQ(messageCode, NETWORK_TIMEOUT_ERROR);
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled. "
                              "Cancel status EFI_NOT_FOUND"))
      << Log();
  EXPECT_TRUE(Has(ScreenLines(), "FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled"));
  // Checked once per completion: the end comes with the first one after
  // the tenth change.
  EXPECT_GT(EmptyRunUs(http()), 9000000u);
  EXPECT_LE(EmptyRunUs(http()), 9400000u + c.eachUs + HTTP_EMPTY_PAUSE_US + 1000u);
  // One Response per pause, not a busy loop.
  EXPECT_LE(http().ResponseCalls(), 2u + 9400000u / HTTP_EMPTY_PAUSE_US + 1u);
  EXPECT_EQ(gDownloadedBytes, kBeforeEmpty);   // for the resumed attempt
  ExpectChannelReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, EmptyArrivalTest,
    ::testing::Values(EmptyArrival{"InsideResponse", SimHttpResponseFault::EmptyForever(), 0},
                      // Plain HTTP: each completion comes out of the completion wait's Poll.
                      EmptyArrival{"ThroughPollAfterAThirdOfASecond", SimHttpResponseFault::EmptyThroughPoll(300000),
                                   300000},
                      EmptyArrival{"ThroughPollAfterTwoAndAHalfSeconds",
                                   SimHttpResponseFault::EmptyThroughPoll(2500000), 2500000}),
    [](const auto &info) { return info.param.name; });

// Two silences of 6 s each with bytes between them: each is shorter than
// the ten seconds a silent server gets, and the bytes start the count anew,
// so the attempt passes.
TEST_F(WaitTest, BytesBetweenTwoSixSecondSilencesKeepTheAttemptGoing) {
  http().Exchange(1).responseFaults[3] = SimHttpResponseFault::Delay(6 * kSimUsPerSecond);
  http().Exchange(1).responseFaults[4] = SimHttpResponseFault::Delay(6 * kSimUsPerSecond);

  EXPECT_EQ(Download(false), EFI_SUCCESS);
  ExpectContent(http().file);
  ExpectChannelReleased();
}

class EmptyCompletionsTest : public WaitTest {
 protected:
  void SetUp() override {
    WaitTest::SetUp();
    sim().clock.SetTimeLimit(60 * kSimUsPerSecond);   // a loop that never ends fails fast
    http().Exchange(1).responseFaults[3] = SimHttpResponseFault::EmptyForever();
    sim().clock.Advance(600000);
  }
};

TEST_F(EmptyCompletionsTest, F6IsReadWithinASecond) {
  const uint64_t pressedAt = sim().clock.NowUs() + 3 * kSimUsPerSecond;
  sim().keyboard.PressAt(pressedAt, SimKey::F6());

  EXPECT_EQ(Download(false), EFI_ABORTED);
  EXPECT_EQ(messageCode, NETWORK_USER_CANCELED);
  EXPECT_TRUE(Has(ScreenLines(), "FileDownloader(): User canceled. Http canceled. 14"));
  EXPECT_TRUE(Matching(ScreenLines(), "Poll TIMEOUT").empty());
  EXPECT_LT(sim().clock.NowUs() - pressedAt, kSimUsPerSecond);
  EXPECT_EQ(gDownloadedBytes, kBeforeEmpty);
  ExpectChannelReleased();
}

// A clock stepped back in the middle of a silence (a time sync, a battery
// clock set) must not read as a day gone by: the step counts as no time,
// and the attempt ends about ten seconds of silence after the last byte.
TEST_F(EmptyCompletionsTest, ClockSteppedBackCountsAsNoTime) {
  sim().console.WhenScreenShows("Downloaded  1%", [this] {
    sim().clock.After(3 * kSimUsPerSecond, [this] { sim().runtime.SetStartTime({2024, 6, 20, 11, 59, 30}); });
  });

  EXPECT_EQ(Download(false), EFI_ABORTED);
  EXPECT_EQ(messageCode, NETWORK_TIMEOUT_ERROR);
  EXPECT_GT(EmptyRunUs(http()), 9000000u);
  EXPECT_LE(EmptyRunUs(http()), 11000000u);
  ExpectChannelReleased();
}

TEST_F(EmptyCompletionsTest, EndEvenWhenTheClockStandsStill) {
  sim().console.WhenScreenShows("Downloaded  1%", [this] { sim().runtime.StopClock(); });

  EXPECT_EQ(Download(false), EFI_ABORTED);
  EXPECT_EQ(messageCode, NETWORK_TIMEOUT_ERROR);
  EXPECT_EQ(http().ResponseCalls(), 2u + HTTP_EMPTY_MAX_PASSES);
  ExpectChannelReleased();
}

}  // namespace
