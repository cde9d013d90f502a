// The first response and its status check, the headers, and where the body
// goes: fresh, resumed, or started over.
#include <cstring>

#include "FileDownloaderFixture.h"

namespace {

// Scripts the simulated HTTP service, runs a download attempt against it and checks the outcome in
// the returned status, the download globals, the trace log and the screen. The answer has to be
// shaped before Download() runs: http().file is what the server holds, defaults apply to exchanges
// in general, and Exchange(n) changes one of them. Download() then leaves its result in
// messageCode and httpStatus. A resumed attempt also takes its starting point from the globals,
// which StoreFirstBytes sets beforehand. Each test calls ExpectChannelReleased, after success and
// failure alike, because both must give back the channel.
class ResponseTest : public FileDownloaderTest {};

// The length goes under whatever header name the caller passes, so that near misses of
// "Content-Length" can be tried. The list has no Content-Range, so a successful download with it
// needs a status other than 206.
std::vector<SimHttpHeader> LengthHeaders(const std::string &name, size_t length) {
  return {{"Server", "nginx/1.22.1"}, {name, std::to_string(length)}, {"Connection", "keep-alive"}};
}

// Both outputs are compared as whole lists, so an added, dropped, reworded or reordered message
// fails here. Fixed times such as 12:0:0 can be expected because the clock is simulated.
TEST_F(ResponseTest, SmallDownloadWritesTheseLinesInThisOrder) {
  http().file = SimTestFile(40000);
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  ExpectContent(http().file);
  EXPECT_EQ(httpStatus, HTTP_STATUS_206_PARTIAL_CONTENT);
  EXPECT_EQ(messageCode, NETWORK_UNKNOWN_ERROR);   // not written on success

  // The number in brackets is the enumeration's value, not the HTTP code: 206 shows as 9, as 200
  // shows as 3 and 202 as 5.
  const std::string status206 = "FileDownloader(): EFI_HTTP_STATUS_CODE[9] [SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT]";
  std::vector<std::string> screen = ScreenLines();
  // Three responses carry the 40000 bytes. The first brings 16127, and 16127 * 100 / 40000 is 40
  // after rounding down; the second raises the total to 81 %, the third completes it. Entries 3
  // and 5 are copied from the actual output because their addresses are not known beforehand, so
  // this comparison proves nothing about them.
  std::vector<std::string> expectedScreen = {
      "FileDownloader(): Call gBS->OpenProtocol w/ &gEfiHttpServiceBindingProtocolGuid",
      "FileDownloader(): SUCCESS: Call gBS->OpenProtocol " + Hex(sim().handles.Interface(nic(), gEfiHttpServiceBindingProtocolGuid)),
      "FileDownloader(): Call ServiceBinding->CreateChild",
      screen.at(3),   // the child handle, checked below
      "FileDownloader(): Call gBS->HandleProtocol w/ gEfiHttpProtocolGuid",
      screen.at(5),   // the child's protocol
      "FileDownloader(): SUCCESS: Call HttpProtocol->Configure",
      "FileDownloader(): SUCCESS: Call AllocateZeroPool",
      "FileDownloader(): SUCCESS: Call gBS->CreateEvent",
      "FileDownloader(): Calling gRT->GetTime",
      "Download Started at 12:0:0. Press F6 to cancel.",
      "FileDownloader(): SUCCESS: Call gRT->GetTime",
      "downloads.example.com",
      "",
      "FileDownloader(): Call HttpProtocol->Request",
      "FileDownloader(): SUCCESS: Call HttpProtocol->Request",
      "FileDownloader(): Call HttpProtocol->Response",
      "FileDownloader(): SUCCESS: Call HttpProtocol->Response",
      status206,
      "00:00 Request[1] Poll[0] Response[1] Downloaded 40%",
      "00:00 Request[1] Poll[0] Response[2] Downloaded 81%",
      "00:00 Request[1] Poll[0] Response[3] Downloaded 100%",
      "Download completed successfully",
      "Download ended at 12:0:0",
      "FileDownloader(): Download duration 0h 0m 0s",
      "FileDownloader(): Returns with Status EFI_SUCCESS",
  };
  EXPECT_EQ(screen, expectedScreen);
  // rfind with position 0 can match only at the start of the line, so a result of 0 means "begins
  // with this text". These two checks cover the lines that the list comparison took over
  // unchecked.
  EXPECT_EQ(screen.at(3).rfind("FileDownloader(): SUCCESS: Call ServiceBinding->CreateChild ", 0), 0u);
  EXPECT_EQ(screen.at(5).rfind("FileDownloader(): SUCCESS: Call gBS->HandleProtocol ", 0), 0u);

  // The log differs from the screen: it adds the request and response headers and the byte counts,
  // and gives the final status as a number. RoundTrips[2] counts the responses after the first
  // one, so it is one less than the three Response calls.
  std::vector<std::string> expectedLog = {
      "FileDownloader(): Got Handle[" + Hex(nic()) + "] ",
      "Download Started 12:0:0 from https://downloads.example.com/dlzone/netprov/efi_staging/testfile1g.dat",
      "FileDownloader(): Request header: Host: downloads.example.com",
      "FileDownloader(): Request header: Range: bytes=0-",
      "FileDownloader(): Request header: User-Agent: UefiHttpBoot/1.0",
      "FileDownloader(): Request header: Connection: keep-alive",
      "Preset ResponseMessage.BodyLength= 1048576",
      status206,
      "FileDownloader(): Response header: Server: nginx/1.22.1",
      "FileDownloader(): Response header: Date: Thu, 20 Jun 2024 12:00:00 GMT",
      "FileDownloader(): Response header: Content-Type: application/octet-stream",
      "FileDownloader(): Response header: Content-Length: 40000",
      "FileDownloader(): Response header: Connection: keep-alive",
      "FileDownloader(): Response header: Content-Range: bytes 0-39999/40000",
      "FileDownloader(): Response header: Accept-Ranges: bytes",
      "00:00 Request[1] Poll[0] Response[1]",
      "FileDownloader(): Downloaded 16127 ContentLength 40000 Percentage 40 %",
      "FileDownloader(): Need to execute subsequnt downloads, Download Progress:",
      "00:00 Request[1] Poll[0] Response[2] Downloaded 81%",
      "00:00 Request[1] Poll[0] Response[3] Downloaded 100%",
      "FileDownloader(): Download ended at 12:0:0",
      "FileDownloader(): Content[40000] Last StatusCode[9][SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT] RoundTrips[2]",
      "FileDownloader(): Download duration 0h 0m 0s",
      "FileDownloader(): cleanup: HTTPS Request Cancelled",
      "FileDownloader(): Returns with Status = 0",
  };
  EXPECT_EQ(LogLines(), expectedLog);
  // The end of the list fixes the teardown order: the response token is cancelled first, then the
  // child is reset with Configure(NULL), and only then destroyed.
  EXPECT_EQ(http().Calls(), (std::vector<std::string>{"CreateChild", "Configure", "Request", "Response", "Response",
                                                       "Response", "Cancel(Response)", "Configure(NULL)",
                                                       "DestroyChild"}));
  ExpectChannelReleased();
}

TEST_F(ResponseTest, WholeFileArrivesInPiecesWithAProgressLinePerPercent) {
  // Must be set before the download, since it has the service look at each receive buffer as it is
  // handed over; DirtyBodyBuffers() below reports the result.
  http().checkBodyCleared = true;
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  ExpectContent(http().file);

  const size_t size       = http().file.size();
  // Rounds up, so a last, partly filled record counts as a response of its own. In the 40000-byte
  // download above, 16127 bytes came first and the remaining 23873 took two more responses.
  const size_t roundTrips = (size - kSimHttpsFirstBodyBytes + kSimHttpsRecordBytes - 1) / kSimHttpsRecordBytes;
  EXPECT_EQ(http().ResponseCalls(), roundTrips + 1);   // nothing asked after the last byte
  std::vector<std::string> progress = Matching(ScreenLines(), " Downloaded ");
  // An assertion that ends the test, because the loop below indexes progress up to 100 and would
  // read past the end of a shorter list.
  ASSERT_EQ(progress.size(), 101u);   // pieces below 1 %: every percent shows once
  for (size_t percent = 0; percent <= 100; ++percent) {
    // Room for the longest text, "Downloaded 100%", which is 15 characters and the terminator. The
    // width of 2 pads single digits, so 5 percent is looked for as "Downloaded  5%" with two
    // spaces.
    char expected[16];
    std::snprintf(expected, sizeof(expected), "Downloaded %2zu%%", percent);
    EXPECT_NE(progress[percent].find(expected), std::string::npos) << progress[percent];
  }
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): Content[" + std::to_string(size) +
                                  "] Last StatusCode[9][SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT] RoundTrips[" +
                                  std::to_string(roundTrips) + "]"));
  EXPECT_EQ(http().DirtyBodyBuffers(), 0u);
  ExpectChannelReleased();
}

TEST_F(ResponseTest, ReceiveBufferIsClearBeforeEachPieceWhateverThePieceSize) {
  http().checkBodyCleared = true;
  // The sizes lie at two ends: 4096 bytes fill a small part of the receive buffer, while 1048576
  // equals the BodyLength preset that the log shows, so a piece can fill it completely.
  for (size_t piece : {size_t{4096}, size_t{1048576}}) {
    SCOPED_TRACE(piece);
    // The second pass must start fresh. Without these two resets it would begin with the buffer
    // and the byte count that the first pass left behind.
    ReleaseContent();
    gDownloadedBytes               = 0;
    // Both sizes are set because the first response has its own; changing only one would leave the
    // other responses at the default size.
    http().defaults.firstBodyBytes = piece;
    http().defaults.bodyBytesPerResponse = piece;
    ASSERT_EQ(Download(false), EFI_SUCCESS);
    ExpectContent(http().file);
    ExpectChannelReleased();
  }
  EXPECT_EQ(http().DirtyBodyBuffers(), 0u);
}

// 600000 bytes fit into a first response of up to 1048576, so the download ends without entering
// the loop for further responses: one Response call, zero round trips and a single progress line
// that goes straight to 100 %.
TEST_F(ResponseTest, PartialContentWithTheWholeFileInTheFirstResponse) {
  http().file                    = SimTestFile(600000);
  http().defaults.firstBodyBytes = 1048576;
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  ExpectContent(http().file);
  EXPECT_EQ(Matching(ScreenLines(), " Downloaded "),
            std::vector<std::string>{"00:00 Request[1] Poll[0] Response[1] Downloaded 100%"});
  EXPECT_TRUE(Has(ScreenLines(), "Download completed successfully"));
  std::vector<std::string> log = LogLines();
  // The text is spelled as the downloader logs it. Any other spelling would match no line, and
  // this check would then pass whatever happened.
  EXPECT_TRUE(Matching(log, "subsequnt").empty());
  EXPECT_EQ(Matching(log, "RoundTrips[0]").size(), 1u);
  EXPECT_EQ(http().ResponseCalls(), 1u);
  ExpectChannelReleased();
}

// A whole-file answer to "bytes=0-": 200 and 202 alike.
struct WholeFileCase {
  const char          *name;
  EFI_HTTP_STATUS_CODE status;
  const char          *statusLine;
};

// Derives from ResponseTest for the fixture and adds the parameter, so one test body runs for each
// status.
class WholeFileStatusTest : public ResponseTest, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(WholeFileStatusTest, FreshDownloadForcesResumeOffAndReceivesTheFile) {
  const WholeFileCase &c = GetParam();
  // The server ignores the Range header and sends the file from byte 0. The status is scripted
  // separately, which lets 202 go through the same path as 200.
  http().honourRange        = false;
  http().Exchange(1).status = c.status;
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  EXPECT_EQ(httpStatus, c.status);
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): Forced resume OFF"));
  EXPECT_TRUE(Has(ScreenLines(), c.statusLine));
  ExpectContent(http().file);
  ExpectChannelReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, WholeFileStatusTest,
    ::testing::Values(WholeFileCase{"Ok", HTTP_STATUS_200_OK,
                                    "FileDownloader(): EFI_HTTP_STATUS_CODE[3] [SUCCESS HTTP_STATUS_200_OK]"},
                      WholeFileCase{"Accepted", HTTP_STATUS_202_ACCEPTED,
                                    "FileDownloader(): EFI_HTTP_STATUS_CODE[5] [SUCCESS HTTP_STATUS_202_ACCEPTED]"}),
    [](const auto &info) { return info.param.name; });

// The first 1048576 bytes, offsets 0 to 1048575, are already stored, so the request has to ask
// from 1048576 on.
TEST_F(ResponseTest, ResumedPartialContentIsAppendedAtTheCursor) {
  const std::vector<uint8_t> &file = http().file;
  StoreFirstBytes(file, 1048576);
  UINT8 *buffer = gContentBuffer;

  ASSERT_EQ(Download(true), EFI_SUCCESS);
  EXPECT_EQ(http().Requests().at(0).Header("Range"), "bytes=1048576-");
  // The same address shows that the rest was appended in place; a new allocation would have lost
  // the stored bytes or needed a copy.
  EXPECT_EQ(gContentBuffer, buffer);
  ExpectContent(file);
  std::vector<std::string> log = LogLines();
  EXPECT_TRUE(Has(log, "Resume download remaining length [" + std::to_string(file.size() - 1048576) + "]"));
  EXPECT_TRUE(Matching(log, "Forced resume OFF").empty());
  // The first progress line counts the bytes of the earlier attempt too.
  EXPECT_TRUE(sim().console.Contains("Response[1] Downloaded 33%\n"));
  ExpectChannelReleased();
}

// An answer of 200 carries the file from byte 0. Appending it at the cursor would put the start of
// the file behind the stored megabyte, so the attempt has to drop what it holds and begin again.
TEST_F(ResponseTest, ResumedDownloadAnsweredWithOkStartsOverInANewBuffer) {
  const std::vector<uint8_t> &file = http().file;
  StoreFirstBytes(file, 1048576);
  // Overwrites the correct bytes with a pattern, so that ExpectContent fails if any of the old
  // content is kept. With the real bytes left in place, such a mistake would go unnoticed.
  std::memset(gContentBuffer, 0x55, 1048576);   // must not survive
  // Kept only to ask the pool about this address later; it must not be dereferenced after the
  // download, which frees the block.
  UINT8 *old = gContentBuffer;
  http().honourRange = false;

  ASSERT_EQ(Download(true), EFI_SUCCESS);
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): Forced resume OFF"));
  EXPECT_TRUE(Matching(LogLines(), "Resume download remaining length").empty());
  EXPECT_FALSE(sim().pool.IsLive(old));   // one 1 GiB buffer at a time
  ExpectContent(file);
  ExpectChannelReleased();
}

// ---- refused statuses ----

struct RefusedCase {
  // In each case, code is the message code the caller gets and line is the text expected in the
  // log and on the screen alike.
  const char          *name;
  EFI_HTTP_STATUS_CODE status;
  bool                 asResponseError;   // the firmware's way: EFI_HTTP_ERROR from the first Response
  NETWORK_MESSAGE_CODE code;
  const char          *line;
};

class RefusedStatusTest : public ResponseTest, public ::testing::WithParamInterface<RefusedCase> {};

// The same status can arrive with a failed Response call or with a successful one. Both ways must
// end in EFI_ABORTED and the same message code, so the caller need not know how the firmware
// reported it.
TEST_P(RefusedStatusTest, StatusCheckDecidesTheMessageCode) {
  const RefusedCase &c = GetParam();
  http().Exchange(1).status               = c.status;
  http().Exchange(1).refusedFailsResponse = c.asResponseError;

  EXPECT_EQ(Download(false), EFI_ABORTED);
  EXPECT_EQ(messageCode, c.code);
  EXPECT_EQ(httpStatus, c.status);
  std::vector<std::string> log    = LogLines();
  std::vector<std::string> screen = ScreenLines();
  const std::string number = std::to_string(static_cast<int>(c.status));
  // Only a failed call writes these lines. The log gives EFI_HTTP_ERROR as 35, without the error
  // bit, and the screen gives its name. "But Signaled" marks a failure that still delivered an
  // HTTP status, which is then examined like any other.
  if (c.asResponseError) {
    EXPECT_TRUE(Has(log, "FileDownloader(): ERROR: Response() call failed. Status = 35 Response Token Status = " +
                             number));
    EXPECT_TRUE(Has(screen, "FileDownloader(): ERROR: Response() call failed. Status EFI_HTTP_ERROR Response Token "
                            "Status " + number));
    EXPECT_TRUE(Has(log, "FileDownloader(): ERROR: Response() call failed. But Signaled."));
    EXPECT_TRUE(Has(screen, "FileDownloader(): ERROR: Response() call failed. But Signaled."));
  }
  for (const auto *lines : {&log, &screen}) {
    EXPECT_EQ(Matching(*lines, "FileDownloader(): EFI_HTTP_STATUS_CODE[" + number + "] [ERROR ").size(), 1u);
    EXPECT_TRUE(Has(*lines, c.line));
  }
  EXPECT_TRUE(Has(screen, "FileDownloader(): Returns with Status EFI_ABORTED"));
  EXPECT_TRUE(Has(log, "FileDownloader(): Returns with Status = 21"));
  // A refused fresh request must leave no content buffer, as there is no file length to size one
  // by.
  EXPECT_EQ(gContentBuffer, nullptr);
  ExpectChannelReleased();   // the headers of the refusal are freed too
}

// Only 416 maps to NETWORK_HTTP_RANGE_ERROR; 404, 503 and 302 all become NETWORK_DOWNLOAD_FAILED.
// A redirect is therefore treated as a failure and is not followed.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RefusedStatusTest,
    ::testing::Values(
        RefusedCase{"RangeAsFirmwareReportsIt", HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, true,
                    NETWORK_HTTP_RANGE_ERROR,
                    "FileDownloader(): ERROR: Response() with HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED"},
        RefusedCase{"RangeInASuccessfulResponse", HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, false,
                    NETWORK_HTTP_RANGE_ERROR,
                    "FileDownloader(): ERROR: Response() with HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED"},
        RefusedCase{"NotFoundAsFirmwareReportsIt", HTTP_STATUS_404_NOT_FOUND, true, NETWORK_DOWNLOAD_FAILED,
                    "FileDownloader(): ERROR: Response() Remote host returned error."},
        RefusedCase{"NotFoundInASuccessfulResponse", HTTP_STATUS_404_NOT_FOUND, false, NETWORK_DOWNLOAD_FAILED,
                    "FileDownloader(): ERROR: Response() Remote host returned error."},
        RefusedCase{"ServerErrorAsFirmwareReportsIt", HTTP_STATUS_503_SERVICE_UNAVAILABLE, true,
                    NETWORK_DOWNLOAD_FAILED, "FileDownloader(): ERROR: Response() Remote host returned error."},
        RefusedCase{"RedirectInASuccessfulResponse", HTTP_STATUS_302_FOUND, false, NETWORK_DOWNLOAD_FAILED,
                    "FileDownloader(): ERROR: Response() Remote host returned error."}),
    [](const auto &info) { return info.param.name; });

TEST_F(ResponseTest, RangePastTheEndOfTheFileIsRefusedByTheServer) {
  // A resume point at the end: the server answers 416, the sequence then
  // starts over from byte 0.
  gDownloadedBytes = http().file.size();
  // The count alone decides the range asked for, so no stored bytes are needed. A file of 40000
  // bytes ends at offset 39999, and "bytes=40000-" would name nothing in it.
  EXPECT_EQ(Download(true), EFI_ABORTED);
  EXPECT_EQ(messageCode, NETWORK_HTTP_RANGE_ERROR);
  EXPECT_EQ(httpStatus, HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED);
  ExpectChannelReleased();
}

TEST_F(ResponseTest, FirstResponseFailingWithoutStatusIsADownloadFailure) {
  // The index is the number of the response within the exchange, so the very first one fails,
  // before any head has arrived.
  http().Exchange(1).responseFaults[1] = SimHttpResponseFault::Fail(EFI_TIMEOUT);
  // With no HTTP status to judge, the firmware's own error is returned unchanged instead of
  // EFI_ABORTED.
  EXPECT_EQ(Download(false), EFI_TIMEOUT);
  EXPECT_EQ(messageCode, NETWORK_DOWNLOAD_FAILED);
  // This value means that no status came in; it is the 0 shown as the token status in the log line
  // below.
  EXPECT_EQ(httpStatus, HTTP_STATUS_UNSUPPORTED_STATUS);
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): ERROR: Response() call failed. Status = 18 Response Token Status = 0"));
  EXPECT_TRUE(Matching(LogLines(), "But Signaled").empty());
  EXPECT_TRUE(Matching(LogLines(), "EFI_HTTP_STATUS_CODE[").empty());
  ExpectChannelReleased();
}

// ---- headers ----

struct HeaderCase {
  // recognised tells whether the list yields a usable length, and so which half of the test
  // applies.
  const char                *name;
  std::vector<SimHttpHeader> headers;
  bool                       recognised;
};

class ContentLengthNameTest : public ResponseTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ContentLengthNameTest, WholeNameMatchesWithoutRegardToCase) {
  const HeaderCase &c        = GetParam();
  http().file                = SimTestFile(50000);
  http().Exchange(1).status  = HTTP_STATUS_200_OK;   // no Content-Range needed
  http().Exchange(1).headers = c.headers;

  EFI_STATUS status = Download(false);
  if (c.recognised) {
    EXPECT_EQ(status, EFI_SUCCESS);
    ExpectContent(http().file);
  } else {
    // No usable length: the attempt fails before any allocation or division.
    EXPECT_EQ(status, EFI_PROTOCOL_ERROR);
    EXPECT_EQ(messageCode, NETWORK_GENERIC_ERROR);
    EXPECT_EQ(gContentLength, 0u);
    EXPECT_EQ(gContentBuffer, nullptr);
    EXPECT_TRUE(Has(ScreenLines(), "FileDownloader(): ERROR: Response carries no usable Content-Length"));
  }
  // Every header is logged, matching or not.
  EXPECT_EQ(Matching(LogLines(), "FileDownloader(): Response header: ").size(), c.headers.size());
  ExpectChannelReleased();
}

// With two matching headers the later one wins: 7 is replaced by 50000, and the whole file
// arrives. Longer or prefixed names must not match, and a value without digits ends like a missing
// header.
INSTANTIATE_TEST_SUITE_P(
    Names, ContentLengthNameTest,
    ::testing::Values(HeaderCase{"AsSent", LengthHeaders("Content-Length", 50000), true},
                      HeaderCase{"LowerCase", LengthHeaders("content-length", 50000), true},
                      HeaderCase{"UpperCase", LengthHeaders("CONTENT-LENGTH", 50000), true},
                      HeaderCase{"LastOneCounts",
                                 {{"Content-Length", "7"}, {"content-Length", "50000"}}, true},
                      HeaderCase{"LongerName", LengthHeaders("Content-Length-Extra", 50000), false},
                      HeaderCase{"Prefixed", LengthHeaders("X-Content-Length", 50000), false},
                      HeaderCase{"Missing", {{"Server", "nginx/1.22.1"}}, false},
                      HeaderCase{"NotANumber", {{"Content-Length", "many"}}, false}),
    [](const auto &info) { return info.param.name; });

// An empty file is known from its head: as OVMF hands it back (the first
// Response times out waiting for body bytes, the head filled in) and as a
// driver that returns the head at once does, the attempt fails with its own
// line, allocating nothing.
TEST_F(ResponseTest, EmptyFileFailsAtTheHeadWithItsOwnLine) {
  for (bool timesOut : {true, false}) {
    SCOPED_TRACE(timesOut ? "OVMF: the first Response times out" : "the head at once");
    // Set in defaults and not in Exchange(1), because the loop makes two attempts and the second
    // is a new exchange.
    http().defaults.headers           = LengthHeaders("Content-Length", 0);
    http().defaults.emptyFileTimesOut = timesOut;
    const uint64_t start              = sim().clock.NowUs();
    // The return codes differ with the way the head arrived, so EmptyFile in gLastAttempt is what
    // identifies an empty file in both cases.
    EXPECT_EQ(Download(false), timesOut ? EFI_TIMEOUT : EFI_END_OF_FILE);
    EXPECT_TRUE(gLastAttempt.EmptyFile);
    EXPECT_EQ(gContentBuffer, nullptr);
    // The clock counts simulated microseconds, so the attempt must end in under 6 seconds even
    // when the first Response times out. The start is taken anew in each pass because the clock
    // runs on between them.
    EXPECT_LT(sim().clock.NowUs() - start, 6000000u);
    EXPECT_TRUE(Has(LogLines(), "FileDownloader(): ERROR: Response says the file is empty (Content-Length 0)"));
    EXPECT_TRUE(Matching(LogLines(), "no usable Content-Length").empty());
    ExpectChannelReleased();
  }
}

// The value exceeds 18446744073709551615, the largest 64-bit number. That is an error of its own,
// EFI_UNSUPPORTED, unlike a value without digits, which gives EFI_PROTOCOL_ERROR.
TEST_F(ResponseTest, LengthTooLargeForAUintnFailsTheParse) {
  http().Exchange(1).headers = std::vector<SimHttpHeader>{
      {"Server", "nginx/1.22.1"}, {"Content-Length", "99999999999999999999999"}, {"Connection", "keep-alive"}};
  EXPECT_EQ(Download(false), EFI_UNSUPPORTED);
  EXPECT_EQ(messageCode, NETWORK_GENERIC_ERROR);
  std::vector<std::string> log = LogLines();
  EXPECT_TRUE(Has(log, "ERROR: AsciiStrDecimalToUintnS Failed"));
  // The refused header and those after it are not logged.
  EXPECT_EQ(Matching(log, "FileDownloader(): Response header: "),
            std::vector<std::string>{"FileDownloader(): Response header: Server: nginx/1.22.1"});
  EXPECT_EQ(gContentLength, 0u);
  EXPECT_EQ(gContentBuffer, nullptr);
  ExpectChannelReleased();
}

// Of the 150 characters only 99 reach the log line. The cut must not disturb the parsing: the
// Content-Length that follows is still read, and the download succeeds.
TEST_F(ResponseTest, LongHeaderIsLoggedCut) {
  const std::string longValue(150, 'v');
  http().Exchange(1).headers = std::vector<SimHttpHeader>{{"X-Long", longValue},
                                                          {"Content-Length", std::to_string(http().file.size())}};
  // The scripted headers replace the server's own and include no Content-Range, which a 206 would
  // need to be accepted.
  http().Exchange(1).status  = HTTP_STATUS_200_OK;
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): Response header: X-Long: " + std::string(99, 'v')));
  ExpectChannelReleased();
}

}  // namespace
