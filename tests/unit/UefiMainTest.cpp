// UefiMain driven through the real download sequence on the simulated PC:
// the cycles and their result lines, the countdown, the summary, the exit
// sequence, the console set-up and the start-up steps.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <Library/MemoryAllocationLib.h>

#include "app/AppSteps.h"
#include "app/UefiMain.h"
#include "http/FileDownloader.h"
#include "netif/IfConfig.h"
#include "sequence/InterfaceList.h"
#include "sim/SimFileSystem.h"
#include "sim/SimHttp.h"
#include "sim/SimLoadedImage.h"
#include "sim/SimNetwork.h"
#include "sim/SimTest.h"

namespace {

constexpr char16_t kLogPath[] = u"\\VarnikLog\\boot.log";
constexpr char kKeyPrompt[] = "Press any key to restart.";
constexpr char kRetryPrompt[] = "Press [R] to retry, [Esc] to abort.";
const std::string kSummaryNone = "Test cycle all done: Pass 0, Fail 5 ";

const std::vector<std::string> kBanner = {
    "======================================================",
    "|        Korvane",
    "|        DEBUG MODE, Version 1.0.004 (Jun 20, 2024)",
    "|        For Varnik approved purposes only",
    "|        Notice: diagnostic tool, results are not a certification",
    "======================================================",
    "",
};

class UefiMainTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    image_.InstallText(sim(), u"\\EFI\\BOOT\\BOOTX64.EFI");
    stick_ = std::make_unique<sim::SimVolume>();
    stick_->AddDirectory(u"\\VarnikLog");
    stick_->Install(sim(), sim::DevicePathBuilder::UsbStick(), "log stick");
  }

  void TearDown() override {
    // The interface list and a cancelled cycle's partial file outlive the
    // run by design (the cold reset ends them); release them so the pool
    // check sees whatever else was left.
    if (PrivateIfConfig != NULL) PrivateIfConfigCleanup(PrivateIfConfig);
    PrivateIfConfig = NULL;
    if (gContentBuffer != NULL) FreePool(gContentBuffer);
    gContentBuffer = NULL;
    SimTest::TearDown();
  }

  // One virtio-net NIC with DHCP and the HTTPS server behind it.
  void AddNetwork() {
    net_ = std::make_unique<SimNetwork>(sim());
    SimNic &eth0 = net_->AddNic();
    http_ = std::make_unique<SimHttpService>(sim());
    http_->Install(eth0.Handle());
  }

  EFI_STATUS Run() {
    sim().keyboard.PressWhenScreenShows(kKeyPrompt, SimKey::Enter());
    return UefiMain(ImageHandle(), SystemTable());
  }

  std::vector<std::string> Screen() { return sim().console.VisibleLines(); }
  std::string Log() const { return stick_->ReadText(kLogPath).value_or(""); }

  static size_t CountLines(const std::vector<std::string> &lines, const std::string &line) {
    return std::count(lines.begin(), lines.end(), line);
  }
  static size_t IndexOf(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  }
  static size_t Occurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) count++;
    return count;
  }

  // The lines a run shows after the summary, whatever the cycles did.
  void ExpectExitSequence(const std::string &statusText) {
    const std::string text = sim().console.Text();
    EXPECT_NE(text.find("Application terminated " + statusText + "\n\n\rPress any key to restart.\n"),
              std::string::npos)
        << text;
    ASSERT_EQ(sim().runtime.Resets().size(), 1u);
    EXPECT_EQ(sim().runtime.Resets()[0].type, EfiResetCold);
    EXPECT_EQ(sim().runtime.Resets()[0].status, EFI_SUCCESS);
  }

  sim::SimLoadedImage image_;
  std::unique_ptr<sim::SimVolume> stick_;
  std::unique_ptr<SimNetwork> net_;
  std::unique_ptr<SimHttpService> http_;
};

/// TRUE when every part occurs in Text, each after the one before.
static bool ContainsInOrder(const std::string &text, const std::vector<std::string> &parts) {
  size_t at = 0;
  for (const std::string &part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) {
      return false;
    }
    at += part.size();
  }
  return true;
}

TEST_F(UefiMainTest, FivePassingCyclesWithFourCountdowns) {
  AddNetwork();

  EXPECT_EQ(Run(), EFI_SUCCESS);

  const auto screen = Screen();
  EXPECT_EQ(CountLines(screen, "EFI_SUCCESS"), 5u);
  for (int finished = 1; finished <= 4; finished++) {
    EXPECT_EQ(CountLines(screen, std::to_string(finished) + " / 5 tested: Wait for the next download 0"), 1u)
        << finished;
  }
  EXPECT_EQ(Occurrences(sim().console.Text(), "tested: Wait for the next download"), 40u);
  EXPECT_EQ(Occurrences(sim().console.Text(), "5 / 5 tested"), 0u);
  const size_t summary = IndexOf(screen, "Test cycle all done: Pass 5, Fail 0 ");
  ASSERT_LT(summary, screen.size());
  // The fifth result comes straight before the summary: no countdown after it.
  EXPECT_EQ(screen[summary - 1], "EFI_SUCCESS");
  ExpectExitSequence("[0] EFI_SUCCESS");
  EXPECT_EQ(http_->Requests().size(), 5u);
  EXPECT_TRUE(ContainsInOrder(Log(), {"UefiMain(): Test cycle all done: Pass 5, Fail 0\n",
                                      "UefiMain(): Application terminated [0] EFI_SUCCESS\n"}))
      << Log();
}

TEST_F(UefiMainTest, CountdownLineCountsDownInPlace) {
  // No network: the cycles end at once and only the countdown takes time.
  EXPECT_EQ(Run(), EFI_NOT_FOUND);

  std::u16string expected;
  for (char16_t tick = u'9'; tick >= u'0'; tick--) {
    expected += u"\r1 / 5 tested: Wait for the next download " + std::u16string(1, tick);
  }
  expected += u"\r\n";
  EXPECT_NE(sim().console.RawText().find(expected), std::u16string::npos);
}

TEST_F(UefiMainTest, CancelInTheThirdCycleEndsTheCyclesWithoutCountingIt) {
  AddNetwork();
  sim().keyboard.PressWhenScreenShows("Press F6 to cancel", SimKey::F6(), 3);
  sim().keyboard.PressWhenScreenShows(kRetryPrompt, SimKey::Esc());

  Run();

  const auto screen = Screen();
  EXPECT_EQ(CountLines(screen, "EFI_SUCCESS"), 2u);
  const size_t canceled = IndexOf(screen, "User canceled.");
  ASSERT_LT(canceled + 1, screen.size());
  // No HTTP status line and no countdown after the cancelled cycle.
  EXPECT_EQ(screen[canceled + 1], "Test cycle all done: Pass 2, Fail 0 ");
  EXPECT_EQ(Occurrences(sim().console.Text(), "3 / 5 tested"), 0u);
  EXPECT_EQ(http_->Requests().size(), 3u);
  // The run ends with the cancelled cycle's status, not that of the passes.
  ExpectExitSequence("[21] EFI_ABORTED");
  // The log alone tells the cancelled run: the F6, the Esc, the summary and the exit status.
  EXPECT_TRUE(ContainsInOrder(Log(), {"FileDownloader(): INFO: Operator pressed F6\n",
                                      "RunDownloadSequence(): INFO: Operator pressed Esc: abort\n",
                                      "UefiMain(): Test cycle all done: Pass 2, Fail 0, cancelled by the operator\n",
                                      "UefiMain(): Application terminated [21] EFI_ABORTED\n"}))
      << Log();
}

TEST_F(UefiMainTest, WaitsLastWhatTheOperatorIsPromised) {
  // No network: the cycles end at once, so every Stall is one of the waits.
  const uint64_t countdownPollUs = 600000;
  EXPECT_EQ(Run(), EFI_NOT_FOUND);

  const std::vector<uint64_t> &stalls = sim().clock.Stalls();
  ASSERT_GE(stalls.size(), 2u);
  // 1.5 s before the final prompt, 0.5 s after its key.
  EXPECT_EQ(std::vector<uint64_t>(stalls.end() - 2, stalls.end()), (std::vector<uint64_t>{1500000, 500000}));
  // Four countdowns of about ten seconds, polled every 0.6 s.
  const std::vector<uint64_t> countdowns(stalls.begin(), stalls.end() - 2);
  EXPECT_EQ(std::count(countdowns.begin(), countdowns.end(), countdownPollUs), std::ptrdiff_t(countdowns.size()));
  const uint64_t each = countdowns.size() * countdownPollUs / 4;
  EXPECT_GE(each, 9600000u);
  EXPECT_LE(each, 10800000u);
}

TEST_F(UefiMainTest, CyclesWithoutAnyResponseShowTheNoStatusText) {
  EXPECT_EQ(Run(), EFI_NOT_FOUND);

  const auto screen = Screen();
  const size_t first = IndexOf(screen, "Network Device Error.");
  ASSERT_LT(first + 1, screen.size());
  EXPECT_EQ(screen[first + 1], "Valid status not returned from remote host");
  EXPECT_EQ(CountLines(screen, "Network Device Error."), 5u);
  EXPECT_EQ(CountLines(screen, "Valid status not returned from remote host"), 5u);
  EXPECT_EQ(CountLines(screen, kSummaryNone), 1u);
  ExpectExitSequence("[14] EFI_NOT_FOUND");
  // The interface reset runs even though no interface was ever found.
  EXPECT_NE(Log().find("PrivateIfConfigResetAll()\n"), std::string::npos);
}

TEST_F(UefiMainTest, FailedCycleWithoutAResponseShowsTheStatusOfAnEarlierCycle) {
  AddNetwork();
  // After the first (passing) cycle the HTTP child can no longer be had;
  // at the prompt the operator retries, and by then the interfaces are gone.
  sim().console.WhenScreenShows("1 / 5 tested",
                                [&] { sim().FailService("Http.CreateChild").FailAlways(EFI_OUT_OF_RESOURCES); });
  sim().console.WhenScreenShows(kRetryPrompt, [&] {
    sim().handles.FailureOf("LocateHandleBuffer", nullptr, kSimIp4ServiceBindingGuid).FailAlways(EFI_NOT_FOUND);
  });
  for (unsigned prompt = 1; prompt <= 4; prompt++) {
    sim().keyboard.PressWhenScreenShows(kRetryPrompt, SimKey::Char(u'R'), prompt);
  }

  Run();

  const auto screen = Screen();
  EXPECT_EQ(CountLines(screen, "EFI_SUCCESS"), 1u);
  const size_t failed = IndexOf(screen, "Network Device Error.");
  ASSERT_LT(failed + 1, screen.size());
  EXPECT_EQ(screen[failed + 1], "SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT");
  // Four result lines carry it, and the download prompt shows it as well.
  EXPECT_EQ(CountLines(screen, "SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT"), 4u + CountLines(screen, kRetryPrompt));
  EXPECT_EQ(CountLines(screen, "Test cycle all done: Pass 1, Fail 4 "), 1u);
}

TEST_F(UefiMainTest, ConsoleWithout80x25KeepsItsModeAndStillTests) {
  sim().console.SetModes({{80, 50}, {100, 31}}, 1);

  Run();

  EXPECT_EQ(sim().console.SetModeCount(), 1u);  // only the restore before the reset
  EXPECT_EQ(sim().console.CurrentMode(), 1);
  EXPECT_EQ(sim().console.ClearScreenCount(), 1u);
  const std::string log = Log();
  EXPECT_NE(log.find("SetRowColMode(): Mode: 0, Row: 50, Col: 80\nSetRowColMode(): Mode: 1, Row: 31, Col: 100\n"),
            std::string::npos);
  EXPECT_EQ(log.find("SetRowColMode(): ERROR"), std::string::npos);
  EXPECT_EQ(CountLines(Screen(), kSummaryNone), 1u);
}

TEST_F(UefiMainTest, First80x25ModeIsSelectedAndTheStartModeRestoredAtTheEnd) {
  sim().console.SetModes({{100, 31}, {80, 25}, {80, 25}}, 0);

  Run();

  const auto &log = sim().console.Log();
  std::vector<UINTN> modesSet;
  for (const auto &entry : log) {
    if (entry.kind == SimConsole::LogEntry::kSetMode) modesSet.push_back(entry.mode);
  }
  EXPECT_EQ(modesSet, (std::vector<UINTN>{1, 0}));
  EXPECT_EQ(Log().find("Mode: 2"), std::string::npos);
  EXPECT_NE(Log().find("UefiMain(): Original Text Mode = 0\n"), std::string::npos);
}

TEST_F(UefiMainTest, FailedConsoleSetUpEndsTheRunWithoutTesting) {
  struct Case {
    const char *what;
    std::function<void(Sim &)> arm;
    std::string logLine;
    std::string exitText;
  } cases[] = {
      {"QueryMode fails before an 80x25 mode",
       [](Sim &s) { s.console.SetModes({{100, 31}, {0, 0, false}, {80, 25}}, 0); },
       "SetRowColMode(): Mode: 0, Row: 31, Col: 100\nUefiMain(): ERROR: SetRowColMode Failed: EFI_UNSUPPORTED\n",
       "[3] EFI_UNSUPPORTED"},
      {"SetMode fails",
       [](Sim &s) { s.console.setModeFailure.FailNext(1, EFI_DEVICE_ERROR); },
       "SetRowColMode(): ERROR: SetMode Failed [7]\nUefiMain(): ERROR: SetRowColMode Failed: EFI_DEVICE_ERROR\n",
       "[7] EFI_DEVICE_ERROR"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.arm(sim());

    EXPECT_NE(Run(), EFI_SUCCESS);

    EXPECT_NE(Log().find(c.logLine), std::string::npos) << Log();
    const std::string text = sim().console.Text();
    EXPECT_EQ(text.rfind("UefiMain(): ERROR: SetRowColMode Failed: ", 0), 0u) << text;
    EXPECT_EQ(text.find("Korvane"), std::string::npos);
    EXPECT_EQ(text.find("Start downloading."), std::string::npos);
    EXPECT_EQ(text.find("Test cycle all done"), std::string::npos);
    EXPECT_EQ(sim().console.ClearScreenCount(), 0u);
    EXPECT_EQ(Log().find("PrivateIfConfigResetAll()"), std::string::npos);
    ExpectExitSequence(c.exitText);
  }
}

TEST_F(UefiMainTest, WithoutAClockTheCyclesFollowWithoutWaiting) {
  sim().runtime.getTimeFailure.FailAlways(EFI_DEVICE_ERROR);

  Run();

  const std::string text = sim().console.Text();
  EXPECT_EQ(text.find("tested: Wait"), std::string::npos);
  // No line feed of a countdown either: each result line is followed by the
  // next cycle's first line.
  EXPECT_NE(text.find("Valid status not returned from remote host\nStart downloading.\n"), std::string::npos);
  EXPECT_EQ(CountLines(Screen(), kSummaryNone), 1u);
  // Only the exit sequence's pauses (1.5 s and 0.5 s) took time.
  EXPECT_LT(sim().clock.NowUs(), 3 * kSimUsPerSecond);
}

TEST_F(UefiMainTest, FailedReadingsInsideTheCountdownOnlyCostAPoll) {
  // The first countdown's opening reading works; every other poll of it fails.
  sim().runtime.getTimeFailure.FailWhen([](uint64_t call) { return call >= 2 && call <= 12 && call % 2 == 0; },
                                        EFI_DEVICE_ERROR);

  Run();

  EXPECT_EQ(sim().runtime.getTimeFailure.Failures(), 6u);
  EXPECT_EQ(Occurrences(sim().console.Text(), "tested: Wait for the next download"), 40u);
}

TEST_F(UefiMainTest, StoppedClockCannotHoldTheRunForever) {
  sim().runtime.StopClock();

  Run();

  EXPECT_EQ(Occurrences(sim().console.Text(), "tested: Wait"), 0u);
  EXPECT_EQ(CountLines(Screen(), kSummaryNone), 1u);
}

TEST_F(UefiMainTest, LogsTheStartAndBannerBeforeTheModeSearch) {
  Run();

  std::string banner;
  for (const auto &line : kBanner) banner += line + "\n";
  EXPECT_EQ(Log().rfind("UefiMain(): Start\nUefiMain(): Original Text Mode = 2\n" + banner +
                            "SetRowColMode(): Mode: 0, Row: 25, Col: 80\n",
                        0),
            0u)
      << Log();
  // The screen shows the same banner, right after the screen is cleared.
  std::u16string afterClear;
  bool cleared = false;
  for (const auto &entry : sim().console.Log()) {
    cleared = cleared || entry.kind == SimConsole::LogEntry::kClearScreen;
    if (cleared && entry.kind == SimConsole::LogEntry::kText) afterClear += entry.text;
  }
  std::string shownBanner;
  for (const auto &line : kBanner) shownBanner += line + "\r\n";
  EXPECT_EQ(SimToUtf8(afterClear).rfind(shownBanner, 0), 0u);
}

TEST_F(UefiMainTest, NamesThePcAfterTheBannerAndBeforeTheFirstCycle) {
  Run();

  // In the log between the mode search and the first cycle, so the lines
  // before and after keep their order; on the screen right after the banner.
  const std::string log = Log();
  const size_t mode = log.find("SetRowColMode(): Mode: 0, Row: 25, Col: 80\n");
  const size_t first = log.find("LogPcIdentity(): INFO: UEFI revision: ");
  const size_t last = log.find("LogPcIdentity(): INFO: Adapters: 0\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_LT(mode, first);
  EXPECT_EQ(log.find("GetNetworkInterface() start\n"), log.find('\n', last) + 1) << log;
  const auto screen = Screen();
  // The notice, the closing rule, the empty line, then the PC.
  const size_t notice = IndexOf(screen, kBanner[4]);
  ASSERT_LT(notice + 4, screen.size());
  EXPECT_EQ(screen[notice + 3], "PC: unknown unknown, BIOS unknown");
  EXPECT_EQ(screen[notice + 4], "Start downloading.");
}

TEST_F(UefiMainTest, AFailedConsoleSetUpStillNamesThePc) {
  sim().console.setModeFailure.FailNext(1, EFI_DEVICE_ERROR);

  Run();

  EXPECT_NE(Log().find("UefiMain(): ERROR: SetRowColMode Failed: EFI_DEVICE_ERROR\nLogPcIdentity(): INFO: UEFI revision: "),
            std::string::npos)
      << Log();
  EXPECT_TRUE(sim().console.ContainsInOrder({"SetRowColMode Failed", "PC: unknown unknown, BIOS unknown",
                                             "Application terminated"}));
}

TEST_F(UefiMainTest, SwitchesTheWatchdogOffAndRecordsTheImageHandle) {
  Run();

  ASSERT_FALSE(sim().runtime.WatchdogCalls().empty());
  const auto &watchdog = sim().runtime.WatchdogCalls()[0];
  EXPECT_EQ(watchdog.timeout, 0u);
  EXPECT_EQ(watchdog.code, 0u);
  EXPECT_EQ(watchdog.dataSize, 0u);
  EXPECT_EQ(gAppImageHandle, ImageHandle());
}

TEST_F(UefiMainTest, KeysTypedDuringTheRunDoNotEndIt) {
  sim().keyboard.Press(SimKey::Char(u'x'));
  uint64_t promptUs = 0;
  sim().console.WhenScreenShows(kKeyPrompt, [&] { promptUs = sim().clock.NowUs(); });
  sim().keyboard.PressWhenScreenShows(kKeyPrompt, SimKey::Enter(), 1, 5 * kSimUsPerSecond);

  UefiMain(ImageHandle(), SystemTable());

  // The early key was dropped: the run waited for the key after the prompt.
  ASSERT_EQ(sim().runtime.Resets().size(), 1u);
  EXPECT_GE(sim().runtime.Resets()[0].timeUs, promptUs + 5 * kSimUsPerSecond);
  EXPECT_EQ(sim().keyboard.PendingCount(), 0u);
}

class InitializeTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    stick_ = std::make_unique<sim::SimVolume>();
    stick_->AddDirectory(u"\\VarnikLog");
    stick_->Install(sim(), sim::DevicePathBuilder::UsbStick());
    gAppImageHandle = ImageHandle();
  }
  std::string Log() const { return stick_->ReadText(kLogPath).value_or(""); }

  std::unique_ptr<sim::SimVolume> stick_;
  sim::SimLoadedImage image_;
};

TEST_F(InitializeTest, LoadOptionsOfAnyContentAreReadAndDropped) {
  std::vector<std::vector<uint8_t>> optionSets = {
      {},                               // none
      {'a', 0, 'b'},                    // odd size, no terminator
      std::vector<uint8_t>(4000, 'x'),  // 2000 characters, no terminator
      {0, 0},                           // an empty string
  };
  for (auto &options : optionSets) {
    SCOPED_TRACE(options.size());
    TearDown();
    SetUp();
    image_.Install(sim(), options);

    Initialize();

    EXPECT_EQ(Log(), "");
  }
}

TEST_F(InitializeTest, MissingLoadedImageIsLoggedWithTheStatusName) {
  Initialize();
  EXPECT_EQ(Log(), "Initialize(): ERROR: LoadedImage Protocol Not found: EFI_UNSUPPORTED\n");
}

TEST_F(InitializeTest, LoadedImageWithoutAnInterfaceIsLoggedAsNotFound) {
  // The protocol is on the handle, but its interface is NULL: HandleProtocol
  // succeeds and hands back nothing to read.
  sim().handles.Install(ImageHandle(), gEfiLoadedImageProtocolGuid, nullptr);

  Initialize();

  EXPECT_EQ(Log(), "Initialize(): ERROR: LoadedImage Protocol Not found: EFI_SUCCESS\n");
}

TEST_F(InitializeTest, CopyThatCannotBeAllocatedIsLogged) {
  image_.InstallText(sim(), u"-v");
  sim().pool.FailNthAllocation(1);

  Initialize();

  EXPECT_EQ(Log(), "Initialize(): ERROR: No CommandLine Args\n");
}

}  // namespace
