// The log upload of an image built with LOG_UPLOAD (gLogUploadUrl set) on
// the simulated PC: the memory log and its bound, the PUT of a whole run
// (method, path, headers, a body equal to what the stick got), the file
// name and the run counter, and refused or failed uploads, after each of
// which the run still reaches its restart prompt and reset.
#include <regex>
#include <string>
#include <vector>

#include <Library/MemoryAllocationLib.h>

#include "DownloadSequenceFixture.h"
#include "app/UefiMain.h"
#include "context/RunContext.h"
#include "output/DebugLog.h"
#include "output/MemoryLog.h"
#include "sequence/LogUpload.h"
#include "sim/SimLoadedImage.h"

namespace {

constexpr CHAR16 kFolder[]       = u"https://lab.example:8443/upload/logs";
constexpr char   kKeyPrompt[]    = "Press any key to restart.";
constexpr char   kSummary[]      = "Test cycle all done: Pass 5, Fail 0 \n";
constexpr char   kUploadedLine[] = "LogUpload(): Log uploaded to ";
constexpr char   kFailedLine[]   = "LogUpload(): Log upload failed: ";
// The file of eth0 (MAC 52:54:00:00:00:01): the run's end in UTC, run 1.
const std::regex kFileUrl(R"(https://lab\.example:8443/upload/logs/525400000001-20240620T12\d{4}Z-1\.log)");

std::string Text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

/// Take the memory log as a string (empty when nothing was kept).
std::string TakeMemoryLog(EFI_STATUS *status = nullptr, UINT64 *leftOut = nullptr) {
  UINT8     *body   = nullptr;
  UINTN      length = 0;
  UINT64     lines  = 0;
  EFI_STATUS result = MemoryLogTake(&body, &length, &lines);
  std::string text  = body != nullptr ? std::string(reinterpret_cast<char *>(body), length) : std::string();
  if (body != nullptr) {
    FreePool(body);
  }
  if (status != nullptr) *status = result;
  if (leftOut != nullptr) *leftOut = lines;
  return text;
}

class LogUploadTest : public DownloadSequenceTest {
 protected:
  void SetUp() override {
    DownloadSequenceTest::SetUp();
    image_.InstallText(sim(), u"\\EFI\\BOOT\\BOOTX64.EFI");
    gLogUploadUrl = kFolder;
  }

  /// A whole run over one NIC; `atSummary` changes the server or the link
  /// once the cycles are done.
  EFI_STATUS RunApplication(std::function<void()> atSummary = nullptr) {
    if (atSummary) {
      sim().console.WhenScreenShows(kSummary, atSummary);
    }
    if (gUnattendedWaitSeconds == 0) {
      sim().keyboard.PressWhenScreenShows(kKeyPrompt, SimKey::Enter());
    }
    return UefiMain(ImageHandle(), SystemTable());
  }

  /// The PUTs the server received.
  std::vector<SimHttpRequestRecord> Puts() {
    std::vector<SimHttpRequestRecord> puts;
    for (const auto &request : http().Requests()) {
      if (request.method == HttpMethodPut) puts.push_back(request);
    }
    return puts;
  }

  /// The run still ends as always: the upload's line after the diagnostics,
  /// then the restart prompt and the cold reset.
  void ExpectRunEnds(const std::string &uploadLine) {
    EXPECT_EQ(Count(Log(), uploadLine), 1u) << Log();
    EXPECT_TRUE(sim().console.ContainsInOrder({kSummary, uploadLine, kKeyPrompt})) << Screen();
    EXPECT_LT(Log().find("PrivateIfConfigResetAll()"), Log().find(uploadLine));
    EXPECT_EQ(sim().runtime.Resets().size(), 1u);
    EXPECT_EQ(sim().events.OpenCount(), 0u) << sim().events.DescribeOpen();
    EXPECT_EQ(http().LiveChildren(), 0u);
  }

 private:
  sim::SimLoadedImage image_;
};

}  // namespace

TEST_F(LogUploadTest, WholeRunIsPutWithTheBytesTheStickGot) {
  AddNic();

  EXPECT_EQ(RunApplication(), EFI_SUCCESS);

  const auto puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  const SimHttpRequestRecord &put = puts[0];
  EXPECT_TRUE(std::regex_match(put.url, kFileUrl)) << put.url;
  EXPECT_EQ(put.Header("Host"), "lab.example:8443");
  EXPECT_EQ(put.Header("Content-Type"), "text/plain");
  EXPECT_EQ(put.Header("Content-Length"), std::to_string(put.body.size()));
  // The copy is the stick's log up to the upload's own first line.
  const std::string stick  = Log();
  const size_t      putsAt = stick.find("LogUpload(): PUT ");
  ASSERT_NE(putsAt, std::string::npos) << stick;
  EXPECT_EQ(Text(put.body), stick.substr(0, putsAt));
  EXPECT_EQ(Text(put.body).rfind("UefiMain(): Start\n", 0), 0u);
  EXPECT_NE(Text(put.body).find("PrivateIfConfigResetAll()"), std::string::npos);
  ExpectRunEnds(kUploadedLine + put.url + "\n");
}

TEST_F(LogUploadTest, WithoutAStickTheRunIsStillPut) {
  sim().handles.Uninstall(sim().handles.HandlesWith(gEfiSimpleFileSystemProtocolGuid).at(0),
                          gEfiSimpleFileSystemProtocolGuid);
  AddNic();

  RunApplication();

  const auto puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(Text(puts[0].body).rfind("UefiMain(): Start\n", 0), 0u);
  EXPECT_TRUE(sim().console.Contains(kUploadedLine + puts[0].url + "\n")) << Screen();
}

namespace {

struct RefusalCase {
  const char          *name;
  std::function<void(SimHttpService &, SimNic &, Sim &)> fault;   ///< set at the summary
  size_t               puts;                    ///< PUTs tried
  std::string          cause;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class LogUploadRefusalTest : public LogUploadTest, public ::testing::WithParamInterface<RefusalCase> {};

}  // namespace

TEST_P(LogUploadRefusalTest, SaysWhyAndTheRunGoesOn) {
  const RefusalCase &c = GetParam();
  AddNic();

  EXPECT_EQ(RunApplication([this, &c] { c.fault(http(), nic(0), sim()); }), EFI_SUCCESS);

  EXPECT_EQ(Puts().size(), c.puts);
  ExpectRunEnds(kFailedLine + c.cause + "\n");
  EXPECT_EQ(Count(Log(), kUploadedLine), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , LogUploadRefusalTest,
    ::testing::Values(
        // An answer is the server's decision: asked once.
        RefusalCase{"Forbidden", [](SimHttpService &server, SimNic &eth0, Sim &sim) {
                      server.defaults.status = HTTP_STATUS_403_FORBIDDEN;
                    }, 1, "the server answered ERROR HTTP_STATUS_403_FORBIDDEN: the folder takes no upload of this name"},
        RefusalCase{"Conflict", [](SimHttpService &server, SimNic &eth0, Sim &sim) {
                      server.defaults.status = HTTP_STATUS_409_CONFLICT;
                    }, 1, "the server answered ERROR HTTP_STATUS_409_CONFLICT: a log of this name is there already"},
        RefusalCase{"TooLarge", [](SimHttpService &server, SimNic &eth0, Sim &sim) {
                      server.defaults.status =
                          HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE;
                    }, 1, "the server answered ERROR HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE: the log is over the "
                          "server's size limit"},
        // A server in trouble, a cut connection or a refused one: tried three times.
        RefusalCase{"ServerError", [](SimHttpService &server, SimNic &eth0, Sim &sim) {
                      server.defaults.status =
                          HTTP_STATUS_503_SERVICE_UNAVAILABLE;
                    }, 3, "the server answered ERROR HTTP_STATUS_503_SERVICE_UNAVAILABLE"},
        RefusalCase{"CutBeforeTheAnswer", [](SimHttpService &server, SimNic &eth0, Sim &sim) {
                      server.defaults.responseFaults[1] =
                          SimHttpResponseFault::Fail(EFI_CONNECTION_FIN);
                    }, 3, "EFI_CONNECTION_FIN [104] at the response"},
        RefusalCase{"NoAnswer", [](SimHttpService &server, SimNic &eth0, Sim &sim) {
                      server.defaults.responseFaults[1] = SimHttpResponseFault::NeverComplete();
                    }, 3, "EFI_TIMEOUT [18] at the response"},
        RefusalCase{"ConnectionReset", [](SimHttpService &server, SimNic &eth0, Sim &sim) {
                      sim.FailService("Http.Request").FailNext(3, EFI_CONNECTION_RESET);
                    }, 0, "EFI_CONNECTION_RESET [105] at the request"},
        // No link: named as such, nothing sent.
        RefusalCase{"NoLink", [](SimHttpService &, SimNic &eth0, Sim &) { eth0.SetLink(false); },
                    0, "no link on [eth0]"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LogUploadTest, RunWithoutAnInterfaceSaysSo) {
  RunApplication();

  EXPECT_EQ(Count(Log(), std::string(kFailedLine) + "no interface was brought up in this run\n"), 1u) << Log();
  EXPECT_TRUE(sim().console.Contains(kKeyPrompt));
}

TEST_F(LogUploadTest, AnUnattendedImageUploadsBeforeItsReset) {
  gUnattendedWaitSeconds = 3;
  AddNic();

  RunApplication();

  ASSERT_EQ(Puts().size(), 1u);
  EXPECT_TRUE(sim().console.ContainsInOrder(
      {kUploadedLine, "UefiMain(): No key within 3 s: cold reset unattended\n"})) << Screen();
  EXPECT_EQ(sim().runtime.Resets().size(), 1u);
}

// ---- the memory log ----

class MemoryLogTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    gLogUploadUrl = kFolder;
  }
  void TearDown() override {
    TakeMemoryLog();   // frees what a test left kept
    SimTest::TearDown();
  }
  static std::string NumberedLine(size_t n) { return "line " + std::to_string(n) + " " + std::string(60, 'x') + "\n"; }
};

TEST_F(MemoryLogTest, KeepsEveryRecordInOrderWhileItFits) {
  DebugLog(u"UefiMain(): Start\n");
  for (UINT32 Index = 0; Index < 16; Index++) {
    DebugLog(u"%02x", Index);   // pieces of one line join, as on the stick
  }
  DebugLog(u"\n");
  DebugLog(u"%s\n", std::u16string(250, u'y').c_str());   // cut at 200 bytes, as on the stick

  EFI_STATUS status;
  UINT64     leftOut;
  EXPECT_EQ(TakeMemoryLog(&status, &leftOut),
            "UefiMain(): Start\n000102030405060708090a0b0c0d0e0f\n" + std::string(200, 'y'));
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(leftOut, 0u);
}

TEST_F(MemoryLogTest, OverTheBoundKeepsTheFirstAndLastLinesAndCountsTheRest) {
  const size_t total = 2 * (MEMORY_LOG_HEAD_BYTES + MEMORY_LOG_TAIL_BYTES) / NumberedLine(0).size();
  for (size_t n = 0; n < total; n++) {
    const std::string line = NumberedLine(n);
    MemoryLogAppend(reinterpret_cast<const UINT8 *>(line.data()), line.size());
  }

  EFI_STATUS        status;
  UINT64            leftOut;
  const std::string kept = TakeMemoryLog(&status, &leftOut);

  ASSERT_EQ(status, EFI_SUCCESS);
  EXPECT_LE(kept.size(), MEMORY_LOG_HEAD_BYTES + MEMORY_LOG_TAIL_BYTES + 128);
  EXPECT_EQ(kept.rfind(NumberedLine(0) + NumberedLine(1), 0), 0u);
  EXPECT_EQ(kept.substr(kept.size() - 2 * NumberedLine(total - 1).size()),
            NumberedLine(total - 2) + NumberedLine(total - 1));
  // Whole lines on both sides of the left-out line, and every line either
  // kept or counted.
  const std::string marker = "LogUpload(): INFO: " + std::to_string(leftOut) +
                             " lines left out here: the log outgrew the 1024 KiB kept\n";
  const size_t at = kept.find(marker);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(kept[at - 1], '\n');
  EXPECT_EQ(kept.compare(at + marker.size(), 5, "line "), 0);
  const size_t keptLines = std::count(kept.begin(), kept.end(), '\n') - 1;
  EXPECT_EQ(keptLines + leftOut, total);
  EXPECT_GT(leftOut, 0u);
}

TEST_F(MemoryLogTest, NothingIsKeptWithoutTheUploadOrAfterTheTake) {
  gLogUploadUrl = NULL;
  DebugLog(u"not kept\n");
  EFI_STATUS status;
  EXPECT_EQ(TakeMemoryLog(&status), "");
  EXPECT_EQ(status, EFI_NOT_STARTED);
  EXPECT_EQ(sim().pool.LiveCount(), 0u);

  gLogUploadUrl = kFolder;
  DebugLog(u"kept\n");
  EXPECT_EQ(TakeMemoryLog(), "kept\n");
  DebugLog(u"after the take\n");
  EXPECT_EQ(TakeMemoryLog(&status), "");
  EXPECT_EQ(status, EFI_NOT_STARTED);
}

TEST_F(MemoryLogTest, NoMemoryForTheLogIsToldAtTheTake) {
  sim().FailService("AllocatePool").FailNext(1, EFI_OUT_OF_RESOURCES);
  MemoryLogAppend(reinterpret_cast<const UINT8 *>("x\n"), 2);
  MemoryLogAppend(reinterpret_cast<const UINT8 *>("y\n"), 2);

  EFI_STATUS status;
  EXPECT_EQ(TakeMemoryLog(&status), "");
  EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
}

// ---- the file name and the run counter ----

namespace {

struct NameCase {
  const char *name;
  EFI_TIME    time;
  const char *expected;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class LogUploadNameTest : public SimTest, public ::testing::WithParamInterface<NameCase> {};

}  // namespace

TEST_P(LogUploadNameTest, MacUtcTimeAndRun) {
  const NameCase &c = GetParam();
  alignas(8) UINT8 record[sizeof(IFCONFIG_NIC_DATA)] = {};
  EFI_IP4_CONFIG2_INTERFACE_INFO info = {};
  info.HwAddressSize = 6;
  const UINT8 mac[] = {0x52, 0x54, 0x00, 0x77, 0x01, 0xAB};
  std::copy(std::begin(mac), std::end(mac), info.HwAddress.Addr);
  auto *nicData   = reinterpret_cast<IFCONFIG_NIC_DATA *>(record);
  nicData->IfInfo = &info;
  CHAR16 name[LOG_UPLOAD_NAME_SIZE] = {};

  LogUploadFileName(name, LOG_UPLOAD_NAME_SIZE, nicData, &c.time, 7);

  EXPECT_EQ(SimToUtf8(std::u16string(reinterpret_cast<char16_t *>(name))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    , LogUploadNameTest,
    ::testing::Values(
        NameCase{"NoTimeZoneIsTakenAsUtc", {2027, 1, 1, 1, 45, 12, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0},
                 "5254007701ab-20270101T014512Z-7.log"},
        // UEFI's TimeZone: the local time's offset from UTC in minutes.
        NameCase{"AheadOfUtcAcrossNewYear", {2027, 1, 1, 0, 30, 5, 0, 0, 60, 0, 0},
                 "5254007701ab-20261231T233005Z-7.log"},
        NameCase{"BehindUtcAcrossALeapDay", {2028, 2, 28, 20, 0, 0, 0, 0, -300, 0, 0},
                 "5254007701ab-20280229T010000Z-7.log"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SimTest, RunNumberCountsInANonVolatileVariable) {
  EXPECT_EQ(LogUploadNextRunNumber(), 1u);
  EXPECT_EQ(LogUploadNextRunNumber(), 2u);
  const auto &counter = sim().runtime.variables.at(u"HttpsTestRuns");
  EXPECT_EQ(counter.attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS);

  // A counter that cannot be written still names the run; one that cannot
  // be read gives 0.
  sim().FailService("SetVariable").FailNext(1, EFI_WRITE_PROTECTED);
  EXPECT_EQ(LogUploadNextRunNumber(), 3u);
  EXPECT_EQ(LogUploadNextRunNumber(), 3u);
  sim().FailService("GetVariable").FailNext(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(LogUploadNextRunNumber(), 0u);
}
