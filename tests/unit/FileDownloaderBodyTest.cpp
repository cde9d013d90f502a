// The body loop: failures in the middle of the transfer and the resumed
// attempt that completes the file, the operator's F6, an instance that lost
// its configuration, and bodies that do not fit the content buffer.
#include <cstring>
#include <functional>

#include "FileDownloaderFixture.h"
#include "http/HttpCallState.h"

namespace {

// Plays server faults and operator keys against the body loop and checks what each ending leaves
// behind. A test first scripts the simulated server or keyboard, then runs Download from the
// fixture, then compares the returned status, the message code, the download globals and the log
// and screen lines. Scripts must be in place before the call. Server faults sit on exchange 1, so
// a second attempt meets an undisturbed server. Two groups skip the transfer and call
// HttpBodyResponseFailed and HttpDownloadedPercent directly.
class BodyTest : public FileDownloaderTest {};

/// Where the first attempt stops: not on a piece boundary, past 1 MiB.
constexpr uint64_t kStopAt = 1048576 + 5000;

// One way for the server to stop. In log and screen, %D stands for the number of bytes stored,
// which is known only after the attempt; the test fills it in before comparing.
struct StopCase {
  const char                             *name;
  // Applied to exchange 1 before the first attempt; the resumed attempt uses exchange 2, which
  // keeps its defaults.
  std::function<void(SimHttpExchange &)>  script;
  EFI_STATUS                              status;
  NETWORK_MESSAGE_CODE                    code;
  EFI_HTTP_STATUS_CODE                    httpStatus;   // after the failure
  std::vector<std::string>                log;      // lines the failure writes
  std::vector<std::string>                screen;
};

class ServerStopsTest : public BodyTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ServerStopsTest, FailsKeepingTheBytesAndTheResumedAttemptCompletesTheFile) {
  const StopCase &c = GetParam();
  c.script(http().Exchange(1));

  EXPECT_EQ(Download(false), c.status);
  EXPECT_EQ(messageCode, c.code);
  EXPECT_EQ(httpStatus, c.httpStatus);
  // Copied now because the resumed attempt moves gDownloadedBytes on, while the Range check below
  // needs the old value.
  const uint64_t stored = gDownloadedBytes;
  EXPECT_GT(stored, 1000000u);
  EXPECT_LE(stored, kStopAt);
  EXPECT_EQ(gContentCursor, gContentBuffer + stored);
  EXPECT_EQ(std::memcmp(gContentBuffer, http().file.data(), stored), 0);
  std::vector<std::string> log = LogLines();
  std::vector<std::string> screen = ScreenLines();
  for (std::string line : c.log) {
    if (line.find("%D") != std::string::npos) {
      line.replace(line.find("%D"), 2, std::to_string(stored));
    }
    EXPECT_TRUE(Has(log, line)) << line << "\n" << Log();
  }
  for (std::string line : c.screen) {
    if (line.find("%D") != std::string::npos) {
      line.replace(line.find("%D"), 2, std::to_string(stored));
    }
    EXPECT_TRUE(Has(screen, line)) << line;
  }
  ExpectChannelReleased();

  // The next attempt of the sequence: resume from the bytes stored.
  sim().console.ClearRecording();
  // Remembered to show that the resumed attempt appends to the same allocation instead of starting
  // a new one.
  UINT8 *buffer = gContentBuffer;
  ASSERT_EQ(Download(true), EFI_SUCCESS);
  // Requests() counts from 0 while Exchange() counts from 1, so at(1) is the resumed request. With
  // 1050000 bytes stored it would have to read bytes=1050000-, an open range starting at the first
  // missing byte.
  EXPECT_EQ(http().Requests().at(1).Header("Range"), "bytes=" + std::to_string(stored) + "-");
  EXPECT_EQ(gContentBuffer, buffer);
  EXPECT_EQ(gRequestCount, 2u);
  ExpectContent(http().file);
  EXPECT_EQ(http().ChildrenCreated(), 2u);
  ExpectChannelReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ServerStopsTest,
    ::testing::Values(
        // The firmware's own time-out: Response returns EFI_TIMEOUT after 5 s.
        StopCase{"StalledServer",
                 [](SimHttpExchange &e) { e.stallAfterBytes = kStopAt; },
                 EFI_TIMEOUT,
                 NETWORK_TIMEOUT_ERROR,
                 HTTP_STATUS_UNSUPPORTED_STATUS,   // "Condition 4" clears it
                 {"FileDownloader(): ERROR: Http Response Failed. Status[18] Downloaded[%D]",
                  "FileDownloader(): ERROR: Condition 4 Detected: EFI_HTTP_RESPONSE_DATA is NULL[0] Previous "
                  "StatusCode[9]",
                  "FileDownloader(): ERROR: Cancelling HttpRequest Status",
                  "FileDownloader(): Returns with Status = 18"},
                 {"FileDownloader(): ERROR: Http Response Failed. EFI_TIMEOUT Downloaded[%D]",
                  "FileDownloader(): ERROR: Condition 4 Detected: EFI_HTTP_RESPONSE_DATA is NULL[0] Previous "
                  "StatusCode[9]",
                  "FileDownloader(): Returns with Status EFI_TIMEOUT"}},
        StopCase{"CutConnection",
                 [](SimHttpExchange &e) { e.cutAfterBytes = kStopAt; },
                 EFI_CONNECTION_FIN,
                 NETWORK_TIMEOUT_ERROR,
                 HTTP_STATUS_UNSUPPORTED_STATUS,
                 {"FileDownloader(): ERROR: Http Response Failed. Status[104] Downloaded[%D]",
                  "FileDownloader(): ERROR: Cancelling HttpRequest Status"},
                 {"FileDownloader(): ERROR: Http Response Failed. EFI_CONNECTION_FIN Downloaded[%D]"}},
        // As OVMF reported nginx closing the connection: no Condition 4.
        StopCase{"CutAsMeasuredOnOvmf",
                 [](SimHttpExchange &e) {
                   e.cutAfterBytes  = kStopAt;
                   e.cutStatus      = EFI_INVALID_PARAMETER;
                   e.cutEmptiesBody = true;
                 },
                 EFI_INVALID_PARAMETER,
                 NETWORK_DOWNLOAD_FAILED,
                 HTTP_STATUS_206_PARTIAL_CONTENT,
                 {"FileDownloader(): ERROR: Http Response Failed. Status[2] Downloaded[%D]",
                  "FileDownloader(): ERROR: Cancelling HttpRequest Status"},
                 {"FileDownloader(): ERROR: Http Response Failed. EFI_INVALID_PARAMETER Downloaded[%D]"}},
        // A token that never completes: the completion wait gives up.
        StopCase{"ResponseNeverCompletes",
                 [](SimHttpExchange &e) {
                   e.responseFaults[1 + (kStopAt - kSimHttpsFirstBodyBytes) / kSimHttpsRecordBytes + 1] =
                       SimHttpResponseFault::NeverComplete();
                 },
                 EFI_ABORTED,
                 NETWORK_TIMEOUT_ERROR,
                 HTTP_STATUS_206_PARTIAL_CONTENT,   // a time-out keeps the status
                 {"FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled. Cancel status "
                  "EFI_SUCCESS",
                  "FileDownloader(): Returns with Status = 21"},
                 {"FileDownloader(): ERROR Poll TIMEOUT: Host Not Responding, HTTPS Request Cancelled",
                  "FileDownloader(): Returns with Status EFI_ABORTED"}}),
    [](const auto &info) { return info.param.name; });

TEST_F(BodyTest, StalledServerCostsTheDriverTimeOut) {
  http().Exchange(1).stallAfterBytes = kStopAt;
  // Simulated microseconds. The exact equality below also requires that the pieces before the
  // stall take no simulated time.
  const uint64_t start = sim().clock.NowUs();
  Download(false);
  // The driver's 5 s; the product adds no wait of its own.
  EXPECT_EQ(sim().clock.NowUs() - start, 5000000u);
  ExpectChannelReleased();
}

// EFI_NOT_STARTED from Response means the HTTP instance is no longer configured, so the usual
// cancel, reset and destroy are skipped and the child stays alive. ExpectChannelReleased cannot be
// used here because it demands zero live children; the other resources are checked one by one.
TEST_F(BodyTest, InstanceThatLostItsConfigurationIsLeftAlone) {
  // Call 4 fails, so calls 1 to 3 have stored the first body and two records.
  http().Exchange(1).responseFaults[4] = SimHttpResponseFault::NotStarted();

  EXPECT_EQ(Download(false), EFI_NOT_STARTED);
  EXPECT_EQ(messageCode, NETWORK_DRIVER_ERROR);
  EXPECT_EQ(httpStatus, HTTP_STATUS_UNSUPPORTED_STATUS);
  EXPECT_EQ(gDownloadedBytes, kSimHttpsFirstBodyBytes + 2 * kSimHttpsRecordBytes);
  std::vector<std::string> log = LogLines();
  EXPECT_TRUE(Has(log, "FileDownloader(): ERROR: Condition 4 Detected: EFI_HTTP_RESPONSE_DATA is NULL[0] Previous "
                       "StatusCode[9]"));
  EXPECT_TRUE(Matching(log, "Cancelling HttpRequest Status").empty());
  EXPECT_TRUE(Matching(log, "cleanup").empty());
  EXPECT_TRUE(Has(log, "FileDownloader(): Returns with Status = 19"));
  // No Cancel, reset or destroy after the failing Response; the binding is
  // still closed, the events and the receive buffer released.
  std::vector<std::string> calls = http().Calls();
  EXPECT_EQ(calls.back(), "Response");
  EXPECT_EQ(http().LiveChildren(), 1u);
  EXPECT_TRUE(sim().handles.UnbalancedOpens().empty());
  EXPECT_EQ(sim().events.OpenCount(), 0u);
  ASSERT_EQ(sim().pool.LiveCount(), 1u);
  EXPECT_TRUE(sim().pool.IsLive(gContentBuffer));
}

TEST_F(BodyTest, ErrorsReportedThroughTheTokenEndTheTransfer) {
  // Plain HTTP reports a lost connection through the token, with no bytes,
  // on every later call: without a look at the token this never ends.
  http().Exchange(1).responseFaults[3] = SimHttpResponseFault::TokenError(EFI_CONNECTION_RESET);

  EXPECT_EQ(Download(false), EFI_CONNECTION_RESET);
  EXPECT_EQ(messageCode, NETWORK_DOWNLOAD_FAILED);
  // Call 3 carries the error and must be the last one: the loop ends there without asking again.
  // Calls 1 and 2 account for the first body and one record.
  EXPECT_EQ(http().ResponseCalls(), 3u);
  EXPECT_EQ(gDownloadedBytes, kSimHttpsFirstBodyBytes + kSimHttpsRecordBytes);
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): ERROR: Http Response Failed. Status[105] Downloaded[" +
                                  std::to_string(gDownloadedBytes) + "]"));
  ExpectChannelReleased();
}

// ---- the shape of a failed body-only response ----

enum class Shape { kNoMessage, kNoBodyLength, kNoBody, kBodyOnly, kWithStatus };

struct ShapeCase {
  const char              *name;
  Shape                    shape;
  EFI_STATUS               status;
  NETWORK_MESSAGE_CODE     code;
  EFI_HTTP_STATUS_CODE     httpStatus;     // after the failure; it was 206 before
  // True when the handler must clear call.ServiceBinding; the log must then have no cancel line.
  bool                     childLeftAlone;
  std::vector<std::string> bothLines;      // beyond the "Http Response Failed" pair
};

class FailedShapeTest : public BodyTest, public ::testing::WithParamInterface<ShapeCase> {};

// Calls the failure handler directly with a hand-made call state. The start state is a message
// with a body and a length but no response data, which is kBodyOnly; every other shape changes
// exactly one thing in it, so the outcome can be traced to that change.
TEST_P(FailedShapeTest, FirstMatchingRuleDecides) {
  const ShapeCase             &c = GetParam();
  HTTP_CALL_STATE              call{};
  EFI_HTTP_RESPONSE_DATA       data{HTTP_STATUS_404_NOT_FOUND};
  UINT8                        body[16] = {};
  EFI_SERVICE_BINDING_PROTOCOL binding{};
  // Starting from 206 separates the three outcomes: still 206 when the status is kept,
  // HTTP_STATUS_UNSUPPORTED_STATUS when Condition 4 clears it, and 404 when it is replaced from
  // the response data.
  httpStatus                      = HTTP_STATUS_206_PARTIAL_CONTENT;
  call.MessageCode                = &messageCode;
  call.HttpStatus                 = &httpStatus;
  call.ServiceBinding             = &binding;
  call.ResponseMessage.Body       = body;
  call.ResponseMessage.BodyLength = sizeof(body);
  call.ResponseToken.Message      = &call.ResponseMessage;
  switch (c.shape) {
    case Shape::kNoMessage:    call.ResponseToken.Message = nullptr; break;
    case Shape::kNoBodyLength: call.ResponseMessage.BodyLength = 0; break;
    case Shape::kNoBody:       call.ResponseMessage.Body = nullptr; break;
    case Shape::kBodyOnly:     break;
    case Shape::kWithStatus:   call.ResponseMessage.Data.Response = &data; break;
  }

  EXPECT_EQ(HttpBodyResponseFailed(&call, c.status), c.status);
  EXPECT_EQ(messageCode, c.code);
  EXPECT_EQ(httpStatus, c.httpStatus);
  EXPECT_EQ(call.ServiceBinding == nullptr, c.childLeftAlone);

  std::vector<std::string> log    = LogLines();
  std::vector<std::string> screen = ScreenLines();
  // The order of the lines counts, as whole vectors are compared: first the failure line, then the
  // rule's lines, and in the log alone the cancel line last.
  std::vector<std::string> expectedLog = {"FileDownloader(): ERROR: Http Response Failed. Status[" +
                                          std::to_string(static_cast<INT32>(c.status)) + "] Downloaded[0]"};
  // The table uses two statuses only, so one choice covers the names; a case with another status
  // needs its name added here.
  std::vector<std::string> expectedScreen = {"FileDownloader(): ERROR: Http Response Failed. " +
                                             std::string(c.status == EFI_NOT_STARTED ? "EFI_NOT_STARTED"
                                                                                     : "EFI_TIMEOUT") +
                                             " Downloaded[0]"};
  for (const std::string &line : c.bothLines) {
    expectedLog.push_back(line);
    expectedScreen.push_back(line);
  }
  if (!c.childLeftAlone) {
    expectedLog.push_back("FileDownloader(): ERROR: Cancelling HttpRequest Status");
  }
  EXPECT_EQ(log, expectedLog);
  EXPECT_EQ(screen, expectedScreen);
}

const char kCondition4[] =
    "FileDownloader(): ERROR: Condition 4 Detected: EFI_HTTP_RESPONSE_DATA is NULL[0] Previous StatusCode[9]";

// Read together, the cases fix the order of the rules: a missing message decides first, then a
// missing body or length, and a message with a body but no response data reaches Condition 4.
// EFI_NOT_STARTED gives up the child in that last shape; with no message or no body it is an
// ordinary failure and the request is still cancelled.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FailedShapeTest,
    ::testing::Values(
        ShapeCase{"NoMessage", Shape::kNoMessage, EFI_TIMEOUT, NETWORK_DOWNLOAD_FAILED,
                  HTTP_STATUS_206_PARTIAL_CONTENT, false,
                  {"FileDownloader(): ERROR: Condition 3 Detected : ResponseToken->Message is NULL"}},
        // The first matching rule wins: no message is not the lost configuration.
        ShapeCase{"NoMessageNotStarted", Shape::kNoMessage, EFI_NOT_STARTED, NETWORK_DOWNLOAD_FAILED,
                  HTTP_STATUS_206_PARTIAL_CONTENT, false,
                  {"FileDownloader(): ERROR: Condition 3 Detected : ResponseToken->Message is NULL"}},
        ShapeCase{"NoBodyLength", Shape::kNoBodyLength, EFI_TIMEOUT, NETWORK_DOWNLOAD_FAILED,
                  HTTP_STATUS_206_PARTIAL_CONTENT, false, {}},
        ShapeCase{"NoBodyNotStarted", Shape::kNoBody, EFI_NOT_STARTED, NETWORK_DOWNLOAD_FAILED,
                  HTTP_STATUS_206_PARTIAL_CONTENT, false, {}},
        ShapeCase{"BodyOnly", Shape::kBodyOnly, EFI_TIMEOUT, NETWORK_TIMEOUT_ERROR, HTTP_STATUS_UNSUPPORTED_STATUS,
                  false, {kCondition4}},
        ShapeCase{"BodyOnlyNotStarted", Shape::kBodyOnly, EFI_NOT_STARTED, NETWORK_DRIVER_ERROR,
                  HTTP_STATUS_UNSUPPORTED_STATUS, true, {kCondition4}},
        ShapeCase{"WithStatus", Shape::kWithStatus, EFI_TIMEOUT, NETWORK_DOWNLOAD_FAILED, HTTP_STATUS_404_NOT_FOUND,
                  false, {"FileDownloader(): ERROR: EFI_HTTP_STATUS_CODE Previous StatusCode[21]"}}),
    [](const auto &info) { return info.param.name; });

// ---- the percentage ----

TEST(DownloadedPercentTest, WholePercentInSixtyFourBits) {
  // The percentage is rounded down: 1073741823 of 1073741824 gives 99, not 100. A length of 0
  // gives 0, so that case must not reach a division. In the last case the length itself is 2 to
  // the power 32 and no longer fits 32 bits; 3221225472 x 100 / 4294967296 = 75.
  struct Case {
    UINTN downloaded, length, percent;
  };
  // From 42,949,673 bytes on, "bytes x 100" no longer fits 32 bits.
  const Case cases[] = {
      {0, 0, 0},
      {0, 1, 0},
      {99, 10000, 0},
      {100, 10000, 1},
      {50000000, 100000000, 50},
      {1073741823, 1073741824, 99},
      {1073741824, 1073741824, 100},
      {3221225472ULL, 4294967296ULL, 75},
  };
  // This test has no fixture to reset the globals, so it puts the old values back itself. EXPECT
  // in the loop, not ASSERT, lets a failing case still reach the restoring lines.
  const UINTN savedDownloaded = gDownloadedBytes;
  const UINTN savedLength     = gContentLength;
  for (const Case &c : cases) {
    gDownloadedBytes = c.downloaded;
    gContentLength   = c.length;
    EXPECT_EQ(HttpDownloadedPercent(), c.percent) << c.downloaded << " of " << c.length;
  }
  gDownloadedBytes = savedDownloaded;
  gContentLength   = savedLength;
}

// ---- F6 ----

struct CancelCase {
  const char *name;
  size_t      keysBefore;   // other keys pressed with F6
  const char *lastShown;
  const char *notShown;
};

class CancelTest : public BodyTest, public ::testing::WithParamInterface<CancelCase> {};

// One key is read per percent step. Pressed just after the 5 % line, F6 alone is read at 6 %;
// behind two other keys, those are read at 6 % and 7 % and F6 at 8 %. The last line shown is
// therefore 5 + keysBefore + 1 percent.
TEST_P(CancelTest, F6TakesEffectAtTheNextPercent) {
  const CancelCase &c = GetParam();
  // Keys pressed just after the 5 % line, while the next pieces arrive.
  http().defaults.usPerResponse = 1000;
  for (size_t i = 0; i < c.keysBefore; ++i) {
    sim().keyboard.PressWhenScreenShows("Downloaded  5%", SimKey::Char(static_cast<char16_t>(u'a' + i)), 1, 1);
  }
  sim().keyboard.PressWhenScreenShows("Downloaded  5%", SimKey::F6(), 1, 1);

  EXPECT_EQ(Download(false), EFI_ABORTED);
  EXPECT_EQ(messageCode, NETWORK_USER_CANCELED);
  // 14 is EFI_NOT_FOUND without its error bit: the request token had already completed, so Cancel
  // found nothing pending.
  EXPECT_TRUE(sim().console.Contains(std::string(c.lastShown) + "\nFileDownloader(): User canceled. Http canceled. 14\n"))
      << sim().console.Text();
  EXPECT_FALSE(sim().console.Contains(c.notShown));
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): User canceled. Cancel status = 14"));
  EXPECT_EQ(sim().keyboard.KeysRead().size(), c.keysBefore + 1);
  // F6 cancels the (completed) request token; the response token goes
  // with the common end.
  std::vector<std::string> calls = http().Calls();
  // Guards the iterator arithmetic in the next check, which needs at least four recorded calls.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"Cancel(Request)", "Cancel(Response)", "Configure(NULL)", "DestroyChild"}));
  // What arrived stays for the resume the operator may choose.
  EXPECT_GT(gDownloadedBytes, 0u);
  EXPECT_EQ(std::memcmp(gContentBuffer, http().file.data(), gDownloadedBytes), 0);
  ExpectChannelReleased();
}

INSTANTIATE_TEST_SUITE_P(Keys, CancelTest,
                         ::testing::Values(CancelCase{"F6Alone", 0, "Downloaded  6%", "Downloaded  7%"},
                                           CancelCase{"AfterTwoOtherKeys", 2, "Downloaded  8%", "Downloaded  9%"}),
                         [](const auto &info) { return info.param.name; });

TEST_F(BodyTest, OnlyTheF6ScanCodeWithoutACharacterCancels) {
  // F6 with a character, and other function keys, are dropped one per percent.
  EFI_INPUT_KEY f6WithCharacter = SimKey::F6();
  f6WithCharacter.UnicodeChar   = u'6';
  EFI_INPUT_KEY f7              = SimKey::F6();
  f7.ScanCode                   = SCAN_F6 + 1;
  sim().keyboard.PressWhenScreenShows("Downloaded  5%", f6WithCharacter);
  sim().keyboard.PressWhenScreenShows("Downloaded  5%", f7);

  EXPECT_EQ(Download(false), EFI_SUCCESS);
  ExpectContent(http().file);
  // Both keys were read, so they did reach the check and were dropped there; without this line the
  // test would pass even if no key had been looked at.
  EXPECT_EQ(sim().keyboard.KeysRead().size(), 2u);
  EXPECT_TRUE(Matching(ScreenLines(), "User canceled").empty());
  ExpectChannelReleased();
}

// ---- bodies that do not fit ----

TEST_F(BodyTest, BodyLongerThanContentLengthNeverPassesTheBufferEnd) {
  // The headers announce 100000 bytes and agree with each other, so the buffer gets that size,
  // while the body sent is the whole, longer file.
  const size_t announced = 100000;
  http().Exchange(1).headers = std::vector<SimHttpHeader>{
      {"Content-Length", std::to_string(announced)}, {"Content-Range", "bytes 0-99999/100000"}};

  EXPECT_EQ(Download(false), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(messageCode, NETWORK_DOWNLOAD_FAILED);
  // After the first body and five records, fewer bytes are left than the next record needs. That
  // record is refused as a whole, not stored in part, so the count stays at a piece boundary.
  const size_t stored = kSimHttpsFirstBodyBytes + 5 * kSimHttpsRecordBytes;
  EXPECT_EQ(gDownloadedBytes, stored);
  EXPECT_EQ(std::memcmp(gContentBuffer, http().file.data(), stored), 0);
  const std::string line = "FileDownloader(): ERROR: Response body of 16384 bytes does not fit the " +
                           std::to_string(announced - stored) + " bytes left of the file";
  EXPECT_TRUE(Has(LogLines(), line));
  EXPECT_TRUE(Has(ScreenLines(), line));
  ExpectChannelReleased();
}

TEST_F(BodyTest, ResumedBodyLongerThanTheRestNeverPassesTheBufferEnd) {
  // A server whose 206 heads the rest of the file but sends the whole file.
  const size_t size = http().file.size();
  StoreFirstBytes(http().file, 1048576);
  http().Exchange(1).body    = http().file;
  // Length and range agree and start at the stored offset, so the answer passes the range check
  // and the surplus is met only in the body loop.
  http().Exchange(1).headers = std::vector<SimHttpHeader>{
      {"Content-Length", std::to_string(size - 1048576)},
      {"Content-Range", "bytes 1048576-" + std::to_string(size - 1) + "/" + std::to_string(size)}};

  EXPECT_EQ(Download(true), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(messageCode, NETWORK_DOWNLOAD_FAILED);
  EXPECT_LE(gDownloadedBytes, gContentLength);
  EXPECT_EQ(gContentCursor, gContentBuffer + gDownloadedBytes);
  ExpectChannelReleased();
}

TEST_F(BodyTest, FreshAttemptReleasesTheBufferOfAFailedOne) {
  http().Exchange(1).stallAfterBytes = kStopAt;
  ASSERT_EQ(Download(false), EFI_TIMEOUT);
  UINT8 *old = gContentBuffer;
  ASSERT_NE(old, nullptr);

  // After a 416 the sequence starts over without resume.
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  // The fresh attempt has a buffer of its own. Were the old one kept, two pool blocks would be
  // live and ExpectChannelReleased would fail as well.
  EXPECT_FALSE(sim().pool.IsLive(old));
  ExpectContent(http().file);
  ExpectChannelReleased();
}

}  // namespace
