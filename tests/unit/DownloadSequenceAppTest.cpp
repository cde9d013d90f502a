// The whole application on the simulated PC, seen from the download
// sequence: what the five cycles leave in pool memory, the operator's Esc
// at either prompt, and a served file that fails its verification.
#include <Library/BaseLib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "DownloadSequenceFixture.h"
#include "app/UefiMain.h"
#include "sim/SimLoadedImage.h"
#include "sim/SimTestFile.h"

namespace {

constexpr char kKeyPrompt[] = "Press any key to restart.";

/// Each block the interface list owns: the head, every entry, its record
/// and the record's interface information.
std::set<const void *> InterfaceListBlocks() {
  std::set<const void *> blocks;
  if (PrivateIfConfig == NULL) {
    return blocks;
  }
  blocks.insert(PrivateIfConfig);
  for (LIST_ENTRY *link = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, link);
       link = GetNextNode(&PrivateIfConfig->Link, link)) {
    IFCONFIG_PRIVATE_DATA2 *entry = BASE_CR(link, IFCONFIG_PRIVATE_DATA2, Link);
    blocks.insert(entry);
    if (entry->NicData != NULL) {
      blocks.insert(entry->NicData);
      if (entry->NicData->IfInfo != NULL) {
        blocks.insert(entry->NicData->IfInfo);
      }
    }
  }
  return blocks;
}

std::set<const void *> LiveBlocks(Sim &sim) {
  std::set<const void *> live;
  for (const SimPool::Block &block : sim.pool.LiveBlocks()) {
    live.insert(block.address);
  }
  return live;
}

/// The log's digest dump of `digest`: heading, two rows, empty line.
std::string DigestDump(const std::array<uint8_t, 32> &digest) {
  std::string dump = "VerifyFile(): Input File Digest:\n";
  char        group[8];
  for (size_t i = 0; i < digest.size(); i++) {
    snprintf(group, sizeof(group), " %02x%02x", digest[i], static_cast<uint8_t>(digest[i] << 4));
    dump += group;
    if (i % 16 == 15) {
      dump += "\n";
    }
  }
  return dump + "\n";
}

class ApplicationTest : public DownloadSequenceTest {
 protected:
  void SetUp() override {
    DownloadSequenceTest::SetUp();
    image_.InstallText(sim(), u"\\EFI\\BOOT\\BOOTX64.EFI");
  }

  EFI_STATUS RunApplication() {
    sim().keyboard.PressWhenScreenShows(kKeyPrompt, SimKey::Enter());
    return UefiMain(ImageHandle(), SystemTable());
  }

  std::vector<std::string> VisibleLines() { return sim().console.VisibleLines(); }
  size_t CountLines(const std::string &line) {
    std::vector<std::string> lines = VisibleLines();
    return std::count(lines.begin(), lines.end(), line);
  }

 private:
  sim::SimLoadedImage image_;
};

}  // namespace

TEST_F(ApplicationTest, FiveCyclesPassAndLeaveOnlyTheInterfaceList) {
  AddNic();

  EXPECT_EQ(RunApplication(), EFI_SUCCESS);

  EXPECT_EQ(CountLines("Test cycle all done: Pass 5, Fail 0 "), 1u) << Screen();
  EXPECT_EQ(CountLines("EFI_SUCCESS"), 5u);
  EXPECT_EQ(Count(Screen(), "Initializing Network..."), 1u);
  EXPECT_EQ(Count(Screen(), "RunDownloadSequence(): NIC has already been configured\n"), 4u);
  EXPECT_EQ(Count(Log(), "RunDownloadSequence(): File Verification SUCCESS\n"), 5u);
  EXPECT_EQ(Count(Log(), "VerifyFile(): Input File Digest:\n"), 5u);
  EXPECT_EQ(http().Requests().size(), 5u);
  ASSERT_EQ(sim().runtime.Resets().size(), 1u);

  // At the cold reset the pool holds the interface list and nothing else:
  // every content buffer, hashing context and transfer buffer is gone.
  std::set<const void *> list = InterfaceListBlocks();
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(LiveBlocks(sim()), list) << sim().pool.DescribeLive();
  EXPECT_EQ(gContentBuffer, nullptr);
}

TEST_F(ApplicationTest, FileWithOneChangedByteFailsEveryCycleWithGenericError) {
  AddNic();
  std::vector<uint8_t> damaged = SimTestFile();
  damaged[damaged.size() / 2] ^= 0x01;
  http().file = damaged;

  EXPECT_EQ(RunApplication(), EFI_ABORTED);

  EXPECT_EQ(CountLines("Generic Error."), 5u) << Screen();
  EXPECT_EQ(CountLines("Test cycle all done: Pass 0, Fail 5 "), 1u) << Screen();
  EXPECT_EQ(Count(Screen(), "RunDownloadSequence(): ERROR: File Verification Failed\n"), 5u);
  EXPECT_EQ(Count(Log(), "RunDownloadSequence(): ERROR: File Verification Failed\n"), 5u);
  // The log shows what was received; a failed verification is not retried.
  EXPECT_EQ(Count(Log(), DigestDump(SimSha256(damaged.data(), damaged.size()))), 5u) << Log();
  EXPECT_EQ(http().Requests().size(), 5u);
  EXPECT_FALSE(sim().console.Contains(kRetryPrompt));
  EXPECT_EQ(LiveBlocks(sim()), InterfaceListBlocks()) << "content buffers freed after a failed verification too";
}

// Esc at either prompt ends the cycles: neither a pass nor a failure.
struct EscCase {
  const char *name;
  bool        atBringUp;   // else at the download prompt
  const char *terminated;
};

void PrintTo(const EscCase &c, std::ostream *os) { *os << c.name; }

class ApplicationEscTest : public ApplicationTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(ApplicationEscTest, EndsTheCyclesWithUserCanceled) {
  const EscCase &c = GetParam();
  SimNic &eth0 = AddNic();
  if (c.atBringUp) {
    eth0.config2.dhcpDelayUs.reset();
  } else {
    http().defaults.status = HTTP_STATUS_404_NOT_FOUND;
  }
  AnswerPrompt(SimKey::Esc());

  RunApplication();

  std::vector<std::string> lines = VisibleLines();
  auto canceled = std::find(lines.begin(), lines.end(), "User canceled.");
  ASSERT_NE(canceled, lines.end()) << Screen();
  ASSERT_NE(canceled + 1, lines.end());
  EXPECT_EQ(*(canceled + 1), "Test cycle all done: Pass 0, Fail 0 ");
  EXPECT_EQ(Count(Screen(), "Start downloading."), 1u);
  EXPECT_FALSE(sim().console.Contains("tested: Wait for the next download"));
  EXPECT_TRUE(sim().console.Contains(c.terminated)) << Screen();
}

INSTANTIATE_TEST_SUITE_P(, ApplicationEscTest,
                         ::testing::Values(EscCase{"AtTheBringUpPrompt", true, "Application terminated [18] EFI_TIMEOUT"},
                                           EscCase{"AtTheDownloadPrompt", false,
                                                   "Application terminated [21] EFI_ABORTED"}),
                         [](const auto &info) { return std::string(info.param.name); });
