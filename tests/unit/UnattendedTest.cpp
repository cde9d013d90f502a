// An unattended image (gUnattendedWaitSeconds set) on the simulated PC:
// each prompt's time-out and a key just before it, the restart without a
// key, the banner line, and a whole run nobody answers.  The ordinary
// image's prompts are the other tests' (they run with the setting at 0).
#include <optional>
#include <string>
#include <vector>

#include "DownloadSequenceFixture.h"
#include "app/AppSteps.h"
#include "app/UefiMain.h"
#include "context/RunContext.h"
#include "sim/SimLoadedImage.h"

namespace {

constexpr UINT32   kWaitSeconds = 30;
constexpr uint64_t kWaitUs      = kWaitSeconds * kSimUsPerSecond;
/// A key this long before (negative: after) the end of the wait.
constexpr int64_t  kJustBeforeUs = 100000;
constexpr int64_t  kJustAfterUs  = -100000;

constexpr char kGaveUpLine[]  = "RunDownloadSequence(): No key within 30 s: cycle failed unattended\n";
constexpr char kRestartLine[] = "UefiMain(): No key within 30 s: cold reset unattended\n";
constexpr char kKeyPrompt[]   = "Press any key to restart.";
constexpr char kBannerLine[]  = "|        Unattended: prompts give up after 30 s\n";

/// Which prompt a case meets.
enum class Prompt {
  kBringUp,    ///< no interface gets a DHCP address
  kDownload,   ///< the server refuses every range (416): six attempts, then the prompt
  kAfterF6,    ///< the operator's F6 in the middle of the download
};

struct PromptCase {
  const char                  *name;
  Prompt                       prompt;
  std::optional<EFI_INPUT_KEY> key;            ///< pressed at the first prompt, kWaitUs - keyBeforeEndUs after it
  int64_t                      keyBeforeEndUs;
  EFI_STATUS                   status;
  NETWORK_MESSAGE_CODE         code;
  size_t                       prompts;        ///< prompts shown in the cycle
  size_t                       requests;       ///< download attempts
  bool                         gaveUp;         ///< the cycle ended on a prompt nobody answered
};

void PrintTo(const PromptCase &c, std::ostream *os) { *os << c.name; }

class UnattendedPromptTest : public DownloadSequenceTest, public ::testing::WithParamInterface<PromptCase> {
 protected:
  void SetUp() override {
    DownloadSequenceTest::SetUp();
    gUnattendedWaitSeconds = kWaitSeconds;
  }

  /// Simulated times at which the prompt and the give-up line were shown.
  void RecordTimes() {
    sim().console.WhenScreenShows(kRetryPrompt, [this] { promptUs_.push_back(sim().clock.NowUs()); });
    sim().console.WhenScreenShows(kRetryPrompt, [this] { promptUs_.push_back(sim().clock.NowUs()); }, 2);
    sim().console.WhenScreenShows(kGaveUpLine, [this] { gaveUpUs_ = sim().clock.NowUs(); });
  }

  std::vector<uint64_t>   promptUs_;
  std::optional<uint64_t> gaveUpUs_;
};

}  // namespace

TEST_P(UnattendedPromptTest, GivesUpAfterTheWaitUnlessAKeyComesFirst) {
  const PromptCase &c = GetParam();
  SimNic &eth0 = AddNic();
  if (c.prompt == Prompt::kBringUp) {
    eth0.config2.dhcpDelayUs.reset();
  } else if (c.prompt == Prompt::kDownload) {
    http().defaults.status = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED;
  } else {
    sim().keyboard.PressWhenScreenShows("Downloaded 30%", SimKey::F6());
  }
  if (c.key) {
    sim().keyboard.PressWhenScreenShows(kRetryPrompt, *c.key, 1, kWaitUs - c.keyBeforeEndUs);
  }
  RecordTimes();

  EXPECT_EQ(RunCycle(), c.status) << Screen();

  EXPECT_EQ(messageCode, c.code) << Screen();
  EXPECT_EQ(Count(Screen(), kRetryPrompt), c.prompts) << Screen();
  EXPECT_EQ(http().Requests().size(), c.requests);
  EXPECT_EQ(Count(Log(), kGaveUpLine), c.gaveUp ? 1u : 0u) << Log();
  if (c.gaveUp) {
    // The last prompt waited exactly the build's wait, counting down on one
    // line; the countdown is for the screen, the log has the one line.
    ASSERT_TRUE(gaveUpUs_.has_value());
    ASSERT_EQ(promptUs_.size(), c.prompts);
    EXPECT_EQ(*gaveUpUs_ - promptUs_.back(), kWaitUs);
    EXPECT_TRUE(sim().console.ContainsInOrder({kRetryPrompt, "\rNo key: giving up in 30 s   ",
                                               "\rNo key: giving up in 1 s   ", "\rNo key: giving up in 0 s   \n",
                                               kGaveUpLine}))
        << Screen();
    EXPECT_EQ(Log().find("giving up in"), std::string::npos);
  }
  EXPECT_EQ(sim().events.OpenCount(), 0u) << sim().events.DescribeOpen();
}

INSTANTIATE_TEST_SUITE_P(
    , UnattendedPromptTest,
    ::testing::Values(
        // Nobody answers: the failure's own code stays, so UefiMain counts a failed cycle.
        PromptCase{"BringUpNoKey", Prompt::kBringUp, std::nullopt, 0, EFI_TIMEOUT, NETWORK_DEVICES_NOT_FOUND, 1, 0,
                   true},
        PromptCase{"DownloadNoKey", Prompt::kDownload, std::nullopt, 0, EFI_ABORTED, NETWORK_HTTP_RANGE_ERROR, 1, 6,
                   true},
        // An F6 nobody follows up is a failed download, not the operator's cancel.
        PromptCase{"AfterF6NoKey", Prompt::kAfterF6, std::nullopt, 0, EFI_ABORTED, NETWORK_DOWNLOAD_FAILED, 1, 1,
                   true},
        // A key the prompt does not take neither answers nor restarts the wait.
        PromptCase{"BringUpOtherKey", Prompt::kBringUp, SimKey::Char(u'x'), kWaitUs - 1000000, EFI_TIMEOUT,
                   NETWORK_DEVICES_NOT_FOUND, 1, 0, true},
        // Keys just before the end work as in an ordinary image: R retries
        // (and the next prompt gives up in turn), Esc cancels.
        PromptCase{"BringUpRJustBefore", Prompt::kBringUp, SimKey::Char(u'R'), kJustBeforeUs, EFI_TIMEOUT,
                   NETWORK_DEVICES_NOT_FOUND, 2, 0, true},
        PromptCase{"BringUpEscJustBefore", Prompt::kBringUp, SimKey::Esc(), kJustBeforeUs, EFI_TIMEOUT,
                   NETWORK_USER_CANCELED, 1, 0, false},
        PromptCase{"DownloadRJustBefore", Prompt::kDownload, SimKey::Char(u'r'), kJustBeforeUs, EFI_ABORTED,
                   NETWORK_HTTP_RANGE_ERROR, 2, 12, true},
        PromptCase{"DownloadEscJustBefore", Prompt::kDownload, SimKey::Esc(), kJustBeforeUs, EFI_ABORTED,
                   NETWORK_USER_CANCELED, 1, 6, false},
        PromptCase{"AfterF6RJustBefore", Prompt::kAfterF6, SimKey::Char(u'R'), kJustBeforeUs, EFI_SUCCESS,
                   NETWORK_USER_CANCELED, 1, 2, false},
        // R at the very instant of the last tick: the key wins.
        PromptCase{"BringUpRAtTheLastTick", Prompt::kBringUp, SimKey::Char(u'R'), 0, EFI_TIMEOUT,
                   NETWORK_DEVICES_NOT_FOUND, 2, 0, true},
        // Too late: the cycle has already failed.
        PromptCase{"DownloadEscJustAfter", Prompt::kDownload, SimKey::Esc(), kJustAfterUs, EFI_ABORTED,
                   NETWORK_HTTP_RANGE_ERROR, 1, 6, true}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// The whole application: the restart prompt and a run nobody answers.
class UnattendedApplicationTest : public DownloadSequenceTest {
 protected:
  void SetUp() override {
    DownloadSequenceTest::SetUp();
    image_.InstallText(sim(), u"\\EFI\\BOOT\\BOOTX64.EFI");
    gUnattendedWaitSeconds = kWaitSeconds;
    sim().console.WhenScreenShows(kKeyPrompt, [this] { restartPromptUs_ = sim().clock.NowUs(); });
  }

  /// Simulated time from the restart prompt to the cold reset.
  uint64_t RestartWaitUs() {
    EXPECT_EQ(sim().runtime.Resets().size(), 1u);
    return sim().runtime.Resets().empty() ? 0 : sim().runtime.Resets()[0].timeUs - restartPromptUs_;
  }

  uint64_t restartPromptUs_ = 0;

 private:
  sim::SimLoadedImage image_;
};

/// The pause after the restart key (or the end of its wait) before the reset.
constexpr uint64_t kKeySettleUs = 500000;

struct RestartCase {
  const char                  *name;
  std::optional<EFI_INPUT_KEY> key;   ///< at the restart prompt, just before the end of its wait
  uint64_t                     waitUs;
  bool                         logged;
};

void PrintTo(const RestartCase &c, std::ostream *os) { *os << c.name; }

class UnattendedRestartTest : public UnattendedApplicationTest, public ::testing::WithParamInterface<RestartCase> {};

}  // namespace

TEST_P(UnattendedRestartTest, ColdResetsAfterTheWaitOrTheKey) {
  const RestartCase &c = GetParam();
  // No interface: five quick failed cycles without a retry prompt.
  if (c.key) {
    sim().keyboard.PressWhenScreenShows(kKeyPrompt, *c.key, 1, kWaitUs - kJustBeforeUs);
  }

  UefiMain(ImageHandle(), SystemTable());

  EXPECT_EQ(RestartWaitUs(), c.waitUs + kKeySettleUs);
  EXPECT_EQ(sim().runtime.Resets()[0].type, EfiResetCold);
  EXPECT_EQ(Count(Log(), kRestartLine), c.logged ? 1u : 0u) << Log();
  EXPECT_TRUE(sim().console.ContainsInOrder({"Press any key to restart.\n", "\rNo key: restarting in 30 s   "}));
  EXPECT_EQ(sim().console.Contains("\rNo key: restarting in 0 s   \n"), c.logged) << Screen();
  EXPECT_EQ(sim().events.OpenCount(), 0u) << sim().events.DescribeOpen();
}

INSTANTIATE_TEST_SUITE_P(, UnattendedRestartTest,
                         ::testing::Values(RestartCase{"NoKey", std::nullopt, kWaitUs, true},
                                           RestartCase{"KeyJustBefore", SimKey::Enter(), kWaitUs - kJustBeforeUs,
                                                       false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UnattendedApplicationTest, RunNobodyAnswersFailsEveryCycleAndRestartsByItself) {
  AddNic();
  http().defaults.status = HTTP_STATUS_404_NOT_FOUND;

  EXPECT_EQ(UefiMain(ImageHandle(), SystemTable()), EFI_ABORTED);

  // Every cycle met its prompt, gave up and counted as failed; the run
  // reached its summary and reset without a key.
  EXPECT_EQ(Count(Screen(), kRetryPrompt), 5u) << Screen();
  EXPECT_EQ(Count(Log(), kGaveUpLine), 5u) << Log();
  EXPECT_EQ(Count(Screen(), "Download Failed.\n"), 5u) << Screen();
  EXPECT_FALSE(sim().console.Contains("User canceled."));
  EXPECT_TRUE(sim().console.Contains("Test cycle all done: Pass 0, Fail 5 \n")) << Screen();
  EXPECT_EQ(http().Requests().size(), 30u);
  EXPECT_EQ(RestartWaitUs(), kWaitUs + kKeySettleUs);
  EXPECT_EQ(Count(Log(), kRestartLine), 1u);
}

// An Esc meant for a prompt that had just given up stays in the key buffer;
// every prompt empties it first, so it does not end the run at the next.
TEST_F(UnattendedApplicationTest, KeyPressedAfterAPromptGaveUpDoesNotAnswerTheNext) {
  AddNic();
  http().defaults.status = HTTP_STATUS_404_NOT_FOUND;
  sim().keyboard.PressWhenScreenShows(kGaveUpLine, SimKey::Esc(), 1, 100000);

  UefiMain(ImageHandle(), SystemTable());

  EXPECT_EQ(Count(Log(), kGaveUpLine), 5u) << Log();
  EXPECT_FALSE(sim().console.Contains("User canceled.")) << Screen();
  EXPECT_TRUE(sim().console.Contains("Test cycle all done: Pass 0, Fail 5 \n")) << Screen();
}

// A prompt nobody answered after a failure that R answers with a reset and
// a new bring-up: the same reset, and the next cycle brings an interface up
// anew instead of reusing the one that failed; the cycle still fails.
TEST_F(UnattendedApplicationTest, UnansweredPromptResetsTheInterfaceAsRWould) {
  AddNic();
  sim().FailService("Http.Request").FailAlways(EFI_TIMEOUT);

  EXPECT_TRUE(EFI_ERROR(RunCycle()));
  EXPECT_EQ(messageCode, NETWORK_HTTP_TIMEOUT);
  EXPECT_FALSE(gNicConfigured);
  EXPECT_TRUE(sim().console.ContainsInOrder({kGaveUpLine, "INFO: Status of [eth0]"}))
      << Screen();

  sim().console.ClearRecording();
  EXPECT_TRUE(EFI_ERROR(RunCycle()));
  EXPECT_TRUE(sim().console.Contains("Initializing Network...")) << Screen();
  EXPECT_FALSE(sim().console.Contains("NIC has already been configured")) << Screen();
}

// A failing WaitForEvent at a prompt: in an unattended image it counts as a
// second gone, so the prompt still gives up; in an ordinary one the wait
// goes on and the key that comes is taken.
TEST_F(UnattendedApplicationTest, FailedWaitForEventAtAPromptNeitherHoldsNorLosesTheRun) {
  AddNic().config2.dhcpDelayUs.reset();
  sim().console.WhenScreenShows(kRetryPrompt, [this] { sim().FailService("WaitForEvent").FailNext(3); });
  EXPECT_EQ(RunCycle(), EFI_TIMEOUT);
  EXPECT_EQ(Count(Log(), kGaveUpLine), 1u) << Log();

  gUnattendedWaitSeconds = 0;
  sim().console.ClearRecording();
  sim().console.WhenScreenShows(kRetryPrompt, [this] { sim().FailService("WaitForEvent").FailNext(3); });
  sim().keyboard.PressWhenScreenShows(kRetryPrompt, SimKey::Esc(), 1, 2000000);
  EXPECT_EQ(RunCycle(), EFI_TIMEOUT);
  EXPECT_EQ(messageCode, NETWORK_USER_CANCELED);
  EXPECT_NE(Log().find("RunDownloadSequence(): INFO: Operator pressed Esc: abort"), std::string::npos) << Log();
}

TEST_F(UnattendedApplicationTest, BannerOnScreenAndInTheLogNamesTheWait) {
  UefiMain(ImageHandle(), SystemTable());

  const std::string notice = "|        Notice: diagnostic tool, results are not a certification\n";
  const std::string rule   = "======================================================\n";
  EXPECT_NE(Log().find(notice + kBannerLine + rule), std::string::npos) << Log();
  EXPECT_TRUE(sim().console.ContainsInOrder({notice, kBannerLine, rule})) << Screen();
  EXPECT_EQ(Count(Log(), kBannerLine), 1u);
}

// Without its timer the prompt cannot count: it takes its default at once
// rather than wait for ever in a run nobody watches.
class UnattendedTimerFailureTest : public UnattendedApplicationTest,
                                   public ::testing::WithParamInterface<const char *> {};

TEST_P(UnattendedTimerFailureTest, PromptTakesItsDefaultAtOnce) {
  sim().console.WhenScreenShows(kKeyPrompt,
                                [this] { sim().FailService(GetParam()).FailNext(1, EFI_OUT_OF_RESOURCES); });

  UefiMain(ImageHandle(), SystemTable());

  EXPECT_EQ(RestartWaitUs(), kKeySettleUs);
  EXPECT_TRUE(sim().console.ContainsInOrder(
      {"PromptWaitStart(): ERROR: No timer for the prompt [9]: its default at once\n", kRestartLine}))
      << Screen();
  EXPECT_EQ(Count(Log(), "PromptWaitStart(): ERROR: No timer for the prompt [9]: its default at once\n"), 1u);
  EXPECT_EQ(sim().events.OpenCount(), 0u) << sim().events.DescribeOpen();
}

INSTANTIATE_TEST_SUITE_P(, UnattendedTimerFailureTest, ::testing::Values("CreateEvent", "SetTimer"),
                         [](const auto &info) { return std::string(info.param); });
