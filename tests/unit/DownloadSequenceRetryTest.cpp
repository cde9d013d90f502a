// Whole test cycles through the simulated firmware: the download part of
// the sequence - automatic retries within the budget of five, resume after
// a partial transfer, the download prompt and the restart through a new
// interface list.
#include <string>

#include "DownloadSequenceFixture.h"
#include "sim/SimTestFile.h"

namespace {

// Two seconds in microseconds, the unit of the requests' timeUs. A retry after an ordinary error
// must leave at least this gap; a retry after a range error must stay below it.
constexpr uint64_t kRetryPauseUs = 2000000;

std::string RangeOf(const SimHttpRequestRecord &request) { return request.Header("Range").value_or("<none>"); }

}  // namespace

// The 416 sits in the defaults, so it answers every attempt, although none of them asks for a
// resume. Six requests are the first attempt plus the budget of five; the prompt follows the sixth
// failure.
TEST_F(DownloadSequenceTest, RangeRefusedEveryTimeGetsSixAttemptsBackToBackThenThePrompt) {
  AddNic();
  http().defaults.status = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED;
  AnswerPrompt(SimKey::Esc());

  EXPECT_EQ(RunCycle(), EFI_ABORTED);
  // Esc at the prompt replaces the range error code: the caller sees the cancel, not the last
  // failure.
  EXPECT_EQ(messageCode, NETWORK_USER_CANCELED);

  const std::vector<SimHttpRequestRecord> &requests = http().Requests();
  ASSERT_EQ(requests.size(), 6u);
  for (const SimHttpRequestRecord &request : requests) {
    EXPECT_EQ(RangeOf(request), "bytes=0-");
  }
  // The span from the first to the sixth request covers all five gaps, so a single two-second
  // pause anywhere would break the bound.
  EXPECT_LT(requests.back().timeUs - requests.front().timeUs, kRetryPauseUs) << "no pause between range retries";
  EXPECT_TRUE(sim().console.ContainsInOrder(
      {"RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry 5 remaining\n",
       "RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry 4 remaining\n",
       "RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry 3 remaining\n",
       "RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry 2 remaining\n",
       "RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry 1 remaining\n",
       "ERROR HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED\n",
       "Download canceled or failed, please check your network connection.\n",
       "If not recoverable, please restart your PC\n", "Press [R] to retry, [Esc] to abort.\n"}))
      << Screen();
  // The count runs from 5 down to 1. The sixth failure finds the budget spent and goes to the
  // prompt without such a line.
  EXPECT_FALSE(sim().console.Contains("auto-retry 0")) << Screen();
  // The failure is logged per attempt, including the last one that leads to the prompt: 1 + 5 = 6.
  EXPECT_EQ(Count(Log(), "RunDownloadSequence(): ERROR: HTTP Download Failed\n"), 6u);
}

// Exchanges are numbered from 1 in request order. The first delivers 1048576 bytes and breaks off,
// so the second asks for bytes=1048576-; its 416 sends the third back to bytes=0-. Ordinary and
// range errors draw on one budget: the cut takes the retry with 5 remaining, the refusal the one
// with 4.
TEST_F(DownloadSequenceTest, RefusedResumeStartsOverFromTheFirstByteAtOnce) {
  AddNic();
  http().Exchange(1).cutAfterBytes = 1048576;
  http().Exchange(2).status        = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED;

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();

  const std::vector<SimHttpRequestRecord> &requests = http().Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(RangeOf(requests[0]), "bytes=0-");
  EXPECT_EQ(RangeOf(requests[1]), "bytes=1048576-");
  EXPECT_EQ(RangeOf(requests[2]), "bytes=0-");
  // The bound is put on the gap after the refusal alone; the gap before it follows an ordinary
  // error and contains the pause.
  EXPECT_LT(requests[2].timeUs - requests[1].timeUs, kRetryPauseUs);
  EXPECT_TRUE(sim().console.ContainsInOrder({"RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n",
                                             "RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry 4 remaining\n",
                                             "RunDownloadSequence(): File Verification SUCCESS\n"}))
      << Screen();
}

TEST_F(DownloadSequenceTest, FailureAfterPartOfTheFileResumesAfterTwoSecondsWhereItStopped) {
  AddNic();
  // 1052897 is odd, so a resume offset rounded to some block size would not match the expected
  // "bytes=1052897-".
  constexpr uint64_t kCut = 1048576 + 4321;
  http().Exchange(1).cutAfterBytes = kCut;

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();

  const std::vector<SimHttpRequestRecord> &requests = http().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RangeOf(requests[1]), "bytes=" + std::to_string(kCut) + "-");
  // Measured from request to request, the gap holds the partial transfer as well as the pause. The
  // upper bound of four seconds leaves room for that transfer and still rules out a second pause.
  uint64_t gap = requests[1].timeUs - requests[0].timeUs;
  EXPECT_GE(gap, kRetryPauseUs);
  EXPECT_LT(gap, 2 * kRetryPauseUs);
  EXPECT_TRUE(sim().console.ContainsInOrder({"RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n",
                                             "RunDownloadSequence(): File Verification SUCCESS\n"}))
      << Screen();
  EXPECT_FALSE(sim().console.Contains(kRetryPrompt));
  EXPECT_NE(Log().find("RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n"), std::string::npos);
}

TEST_F(DownloadSequenceTest, F6GoesStraightToThePromptAndRResumes) {
  AddNic();
  // The key arrives in the middle of the transfer, so some bytes are already stored when the
  // attempt ends and R has something to resume from.
  sim().keyboard.PressWhenScreenShows("Downloaded 30%", SimKey::F6());
  AnswerPrompt(SimKey::Char(u'R'));

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();

  EXPECT_FALSE(sim().console.Contains("auto-retry")) << "a cancel is never retried on its own\n" << Screen();
  // The status line reads SUCCESS with 206 because the server's answer was good; it was the key
  // press that ended the attempt.
  EXPECT_TRUE(sim().console.ContainsInOrder({"Downloaded 30%", "FileDownloader(): User canceled.",
                                             "SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT\n", kRetryPrompt,
                                             "RunDownloadSequence(): File Verification SUCCESS\n"}))
      << Screen();
  const std::vector<SimHttpRequestRecord> &requests = http().Requests();
  ASSERT_EQ(requests.size(), 2u);
  std::string resumed = RangeOf(requests[1]);
  // rfind with position 0 is a prefix test. The offset itself is left open, since it depends on
  // how much had arrived when the key was noticed; it must merely differ from 0.
  EXPECT_EQ(resumed.rfind("bytes=", 0), 0u) << resumed;
  EXPECT_NE(resumed, "bytes=0-") << "R resumes from the bytes received";
}

// R at the download prompt: a failure of the interface or its driver
// brings the network up anew from a new list; any other only repeats the
// download over the same interface.
struct PromptRetryCase {
  const char          *name;
  const char          *service;   // failed six times: the first attempt and five retries
  // The status matters as much as the service: Http.Request failing with EFI_TIMEOUT rebuilds the
  // list, while EFI_DEVICE_ERROR from the same service does not.
  EFI_STATUS           failure;
  // Compared with messageCode as it stands while the prompt is shown, not after the cycle.
  NETWORK_MESSAGE_CODE expectedCode;
  bool                 rebuildsList;
};

// GoogleTest finds this overload by the argument's type and prints the row name in its messages;
// without it the struct would appear as raw bytes.
void PrintTo(const PromptRetryCase &c, std::ostream *os) { *os << c.name; }

class DownloadSequencePromptRetryTest : public DownloadSequenceTest,
                                        public ::testing::WithParamInterface<PromptRetryCase> {};

TEST_P(DownloadSequencePromptRetryTest, RAfterSixFailedAttempts) {
  const PromptRetryCase &c = GetParam();
  AddNic();
  // Exactly six failures make the attempt after R the first to succeed. With five, the last
  // automatic retry would succeed and no prompt would appear; with seven, the attempt after R
  // would fail too.
  sim().FailService(c.service).FailNext(6, c.failure);
  NETWORK_MESSAGE_CODE codeAtPrompt = NETWORK_UNKNOWN_ERROR;
  // The cycle goes on to succeed after R, so the code of the failure has to be captured while the
  // prompt is on the screen.
  sim().console.WhenScreenShows(kRetryPrompt, [&] { codeAtPrompt = messageCode; });
  // Lower case here, upper case in the other tests: the prompt takes both.
  AnswerPrompt(SimKey::Char(u'r'));

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();

  EXPECT_EQ(codeAtPrompt, c.expectedCode);
  EXPECT_EQ(Count(Screen(), "FileDownloader(): Returns with Status"), 7u) << "six attempts, then one after R";
  EXPECT_TRUE(sim().console.ContainsInOrder({"RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n",
                                             "RunDownloadSequence(): EFI_ERROR auto-retry 1 remaining\n",
                                             kRetryPrompt}))
      << Screen();
  // The bring-up texts are looked for after the prompt, so the lines of the first bring-up cannot
  // satisfy the check.
  if (c.rebuildsList) {
    EXPECT_TRUE(sim().console.ContainsInOrder({kRetryPrompt, "INFO: Status of [eth0]\n", "Initializing Network...\n",
                                               "Ethernet [eth0] Connection success\n",
                                               "RunDownloadSequence(): File Verification SUCCESS\n"}))
        << Screen();
    EXPECT_EQ(Count(Screen(), "Initializing Network..."), 2u);
  } else {
    EXPECT_EQ(Count(Screen(), "Initializing Network..."), 1u) << Screen();
    EXPECT_FALSE(sim().console.Contains("INFO: Status of")) << "no interface reset\n" << Screen();
  }
}

// The prefix argument is empty and the lambda names each test after its row, so row names must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , DownloadSequencePromptRetryTest,
    ::testing::Values(PromptRetryCase{"DriverError", "Http.CreateChild", EFI_DEVICE_ERROR, NETWORK_DRIVER_ERROR, true},
                      PromptRetryCase{"HttpTimeout", "Http.Request", EFI_TIMEOUT, NETWORK_HTTP_TIMEOUT, true},
                      PromptRetryCase{"DownloadFailed", "Http.Request", EFI_DEVICE_ERROR, NETWORK_DOWNLOAD_FAILED,
                                      false}),
    [](const auto &info) { return std::string(info.param.name); });

// A resume the server does not honour - refused with 416, or answered with
// a 206 from another offset - starts over from byte 0 at once.  The stored
// bytes are gone with it: an attempt that then fails before its first
// response must not make the next retry resume at the refused offset.
struct RefusedResumeCase {
  const char *name;
  // Applied to the second exchange, the one that answers the resume request. A plain function
  // pointer is enough because the lambdas in the rows capture nothing.
  void (*refuse)(SimHttpExchange &);
};

void PrintTo(const RefusedResumeCase &c, std::ostream *os) { *os << c.name; }

class DownloadSequenceRefusedResumeTest : public DownloadSequenceTest,
                                          public ::testing::WithParamInterface<RefusedResumeCase> {};

TEST_P(DownloadSequenceRefusedResumeTest, LaterRetriesStartFromTheFirstByte) {
  AddNic();
  http().Exchange(1).cutAfterBytes = 1048576;
  GetParam().refuse(http().Exchange(2));
  // Failing the first response of the third exchange ends that attempt before a byte arrives. The
  // fourth request therefore shows what the refusal left behind: a surviving count would make it
  // ask for bytes=1048576- again.
  http().Exchange(3).responseFaults[1] = SimHttpResponseFault::Fail(EFI_DEVICE_ERROR);

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();

  const std::vector<SimHttpRequestRecord> &requests = http().Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(RangeOf(requests[0]), "bytes=0-");
  EXPECT_EQ(RangeOf(requests[1]), "bytes=1048576-");
  EXPECT_EQ(RangeOf(requests[2]), "bytes=0-");
  EXPECT_EQ(RangeOf(requests[3]), "bytes=0-");
  EXPECT_LT(requests[2].timeUs - requests[1].timeUs, kRetryPauseUs) << "a range error is retried at once";
  EXPECT_TRUE(sim().console.ContainsInOrder({"RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n",
                                             "RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry 4 remaining\n",
                                             "RunDownloadSequence(): EFI_ERROR auto-retry 3 remaining\n",
                                             "RunDownloadSequence(): File Verification SUCCESS\n"}))
      << Screen();
  // Once, though three attempts fail: the first keeps its bytes for the resume, and the third has
  // none left to drop.
  EXPECT_EQ(Count(Log(), "FileDownloader(): Dropped 1048576 stored bytes: the next attempt starts from byte 0\n"), 1u);
}

// In the second row the client asks for byte 1048576 and is served from 1047576. Appending that
// body would repeat 1000 bytes, so it has to count as a range error just like the 416.
INSTANTIATE_TEST_SUITE_P(
    , DownloadSequenceRefusedResumeTest,
    ::testing::Values(
        RefusedResumeCase{"RefusedWith416",
                          [](SimHttpExchange &e) { e.status = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED; }},
        RefusedResumeCase{"AnsweredFromAnotherOffset", [](SimHttpExchange &e) { e.serveFrom = 1048576 - 1000; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DownloadSequenceTest, RAtTheDownloadPromptRestoresTheWholeBudget) {
  AddNic();
  // The failure persists after R, so the renewed budget runs out as well: 6 + 6 = 12 attempts in
  // all.
  sim().FailService("Http.Request").FailAlways(EFI_DEVICE_ERROR);
  AnswerPrompt(SimKey::Char(u'R'));
  // The second showing needs its own answer; Esc there ends the cycle, which is why the prompt is
  // counted twice at the end.
  AnswerPrompt(SimKey::Esc(), 2);

  EXPECT_TRUE(EFI_ERROR(RunCycle()));

  const std::string screen = Screen();
  const size_t      first  = screen.find(kRetryPrompt);
  ASSERT_NE(first, std::string::npos);
  const std::string before = screen.substr(0, first);
  // This part begins with the first prompt itself, so the attempts before and after the key press
  // are counted separately.
  const std::string after  = screen.substr(first);
  EXPECT_EQ(Count(before, "FileDownloader(): Returns with Status"), 6u);
  EXPECT_EQ(Count(after, "FileDownloader(): Returns with Status"), 6u) << "R gives five automatic retries again";
  EXPECT_TRUE(sim().console.ContainsInOrder({kRetryPrompt, "RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n",
                                             "RunDownloadSequence(): EFI_ERROR auto-retry 1 remaining\n",
                                             kRetryPrompt}))
      << screen;
  EXPECT_EQ(Count(screen, kRetryPrompt), 2u);
}

TEST_F(DownloadSequenceTest, FailedVerificationAfterAFailedAttemptIsAGenericError) {
  AddNic();
  std::vector<uint8_t> changed = SimTestFile();
  // One flipped bit leaves the length alone, so the transfer completes and the fault shows at
  // verification. Byte 2000000 lies beyond the cut at 1048576 and arrives with the resumed
  // request.
  changed[2000000] ^= 0x01;
  http().file                      = changed;
  http().Exchange(1).cutAfterBytes = 1048576;

  EXPECT_TRUE(EFI_ERROR(RunCycle()));
  EXPECT_TRUE(sim().console.ContainsInOrder({"RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n",
                                             "RunDownloadSequence(): ERROR: File Verification Failed\n"}))
      << Screen();
  EXPECT_EQ(messageCode, NETWORK_GENERIC_ERROR) << "not the code of the failed attempt before";
  EXPECT_EQ(http().Requests().size(), 2u) << "a failed verification is not retried";
}

// Both cycles use one server. The cut applies to the first request it receives, so the second
// cycle, whose request is the server's third, gets the file in one go.
TEST_F(DownloadSequenceTest, RequestCountStartsAtZeroAtEveryDownload) {
  AddNic();
  http().Exchange(1).cutAfterBytes = 1048576;

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();
  EXPECT_TRUE(sim().console.ContainsInOrder({"Request[1] Poll[", "RunDownloadSequence(): EFI_ERROR auto-retry 5",
                                             "Request[2] Poll[", "File Verification SUCCESS"}))
      << Screen();
  EXPECT_EQ(gRequestCount, 2u);

  // The first cycle has already put "Request[1] Poll[" on the recording, which would satisfy the
  // next check by itself.
  sim().console.ClearRecording();
  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();
  EXPECT_TRUE(sim().console.Contains("Request[1] Poll[")) << Screen();
  // A counter carried over from the first cycle, which ended at 2, would number this request 3.
  EXPECT_FALSE(sim().console.Contains("Request[3] Poll[")) << Screen();
  EXPECT_EQ(gRequestCount, 1u);
}
