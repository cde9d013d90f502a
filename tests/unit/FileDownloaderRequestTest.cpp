// The channel and the request of one download attempt: interface choice,
// set-up failures, the URL and the four headers, the Request call and its
// completion.
#include <Library/BaseMemoryLib.h>

#include <cstring>
#include <functional>

#include "FileDownloaderFixture.h"
#include "context/RunContext.h"
#include "http/HttpCallState.h"

namespace {

// The complete URL the downloader is expected to build and send: scheme, host, path and file name.
// It is 71 characters long (8 + 21 + 28 + 14), below the limit of 100 that the URL cases probe.
const char kUrl[] = "https://downloads.example.com/dlzone/netprov/efi_staging/testfile1g.dat";

// Apart from the URL cases, the tests here share one pattern: prepare the simulated firmware
// through sim() and http(), run an attempt with Download(), then compare the returned status,
// messageCode, the log, the screen and the recorded HTTP calls. Faults have to be set before
// Download(), because the whole attempt runs inside that call.
class RequestTest : public FileDownloaderTest {};

// ---- the request as sent ----

struct RangeCase {
  // Becomes the suffix of the generated test name, so it must be unique within the suite and hold
  // only letters, digits or underscores.
  const char *name;
  bool        resume;
  uint64_t    downloaded;   // resume point
  // Expected header value. The range is open-ended: it names the first wanted byte and leaves the
  // end to the server.
  const char *range;
};

class RangeHeaderTest : public RequestTest, public ::testing::WithParamInterface<RangeCase> {};

// Checks the header order as well as the content, by index. The log is then compared with the same
// sequence, so adding or moving a header means changing both halves.
TEST_P(RangeHeaderTest, SendsTheFourHeadersInOrder) {
  const RangeCase &c = GetParam();
  if (c.resume) {
    // The attempt goes on past the request; only the request is of interest.
    gDownloadedBytes = c.downloaded;
    // No stored content stands behind the resume point set above, so the attempt has to stop
    // before it handles a body. A 416 answer ends it right after the request was recorded.
    http().Exchange(1).status = HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED;
  }
  // The result is ignored on purpose: the fresh case succeeds, while the resumed cases end with
  // the refusal set above.
  Download(c.resume);

  // Stops the test here if nothing was sent, since the next line indexes the first record.
  ASSERT_EQ(http().Requests().size(), 1u);
  const SimHttpRequestRecord &request = http().Requests()[0];
  EXPECT_EQ(request.method, HttpMethodGet);
  EXPECT_EQ(request.url, kUrl);
  ASSERT_EQ(request.headers.size(), 4u);
  EXPECT_EQ(request.headers[0].name, "Host");
  EXPECT_EQ(request.headers[0].value, "downloads.example.com");
  EXPECT_EQ(request.headers[1].name, "Range");
  EXPECT_EQ(request.headers[1].value, c.range);
  EXPECT_EQ(request.headers[2].name, "User-Agent");
  EXPECT_EQ(request.headers[2].value, "UefiHttpBoot/1.0");
  EXPECT_EQ(request.headers[3].name, "Connection");
  EXPECT_EQ(request.headers[3].value, "keep-alive");

  // Logged in the same order, right after the start line.
  std::vector<std::string> log = LogLines();
  size_t at = Find(log, std::string("Download Started 12:0:0 from ") + kUrl);
  ASSERT_NE(at, std::string::npos) << Log();
  // The four header lines are read at fixed offsets from the start line, so the log must reach at
  // least four lines past it.
  ASSERT_LT(at + 4, log.size());
  EXPECT_EQ(log[at + 1], "FileDownloader(): Request header: Host: downloads.example.com");
  EXPECT_EQ(log[at + 2], std::string("FileDownloader(): Request header: Range: ") + c.range);
  EXPECT_EQ(log[at + 3], "FileDownloader(): Request header: User-Agent: UefiHttpBoot/1.0");
  EXPECT_EQ(log[at + 4], "FileDownloader(): Request header: Connection: keep-alive");
  ExpectChannelReleased();
}

// The large resume points are picked to expose narrow formatting: 2147483653 is 2^31 + 5 and would
// print as -2147483643, while 4294967303 is 2^32 + 7 and would be cut to 7.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeHeaderTest,
    ::testing::Values(RangeCase{"Fresh", false, 0, "bytes=0-"},
                      RangeCase{"ResumedAt1MiB", true, 1048576, "bytes=1048576-"},
                      // A 32-bit signed "%d" would show these negative or cut.
                      RangeCase{"ResumedPast2GiB", true, 2147483653ULL, "bytes=2147483653-"},
                      RangeCase{"ResumedPast4GiB", true, 4294967303ULL, "bytes=4294967303-"}),
    [](const auto &info) { return info.param.name; });

TEST_F(RequestTest, ConfiguresHttp11WithTheDefaultAddress) {
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  // The configuration is optional in the record; it must be present before the lines below
  // dereference it.
  ASSERT_TRUE(http().LastConfig().has_value());
  EXPECT_EQ(http().LastConfig()->HttpVersion, HttpVersion11);
  EXPECT_EQ(http().LastConfig()->TimeOutMillisec, 5000u);
  EXPECT_FALSE(http().LastConfig()->LocalAddressIsIPv6);
  const EFI_HTTPv4_ACCESS_POINT node = *http().LastAccessPoint();
  EXPECT_TRUE(node.UseDefaultAddress);
  const EFI_HTTPv4_ACCESS_POINT zero{TRUE, {}, {}, 0};
  // The UEFI address types are plain structs without a comparison operator, so their four bytes
  // are compared directly with a zeroed access point.
  EXPECT_EQ(std::memcmp(&node.LocalAddress, &zero.LocalAddress, 4), 0);
  EXPECT_EQ(std::memcmp(&node.LocalSubnet, &zero.LocalSubnet, 4), 0);
  EXPECT_EQ(node.LocalPort, 0);
  ExpectContent(http().file);
  ExpectChannelReleased();
}

// ---- the interface ----

TEST_F(RequestTest, UsesTheLastConfiguredEntry) {
  // Both configured entries are reported in the log, but the later one wins. This handle comes
  // first and has no HTTP service, so a downloader that stopped at the first configured entry
  // could not succeed.
  EFI_HANDLE first   = sim().handles.CreateHandle("eth1");   // no HTTP service: using it would fail
  EFI_HANDLE skipped = sim().handles.CreateHandle("wlan0");
  SetInterfaces({{first, true}, {skipped, false}, {nic(), true}});

  ASSERT_EQ(Download(false), EFI_SUCCESS);

  EXPECT_EQ(Matching(LogLines(), "Got Handle"),
            (std::vector<std::string>{"FileDownloader(): Got Handle[" + Hex(first) + "] ",
                                      "FileDownloader(): Got Handle[" + Hex(nic()) + "] "}));
  // One child only: the HTTP service is used on the chosen interface, not tried on each configured
  // entry in turn.
  EXPECT_EQ(http().ChildrenCreated(), 1u);
  ExpectContent(http().file);
  ExpectChannelReleased();
}

// An empty list and a list without a configured entry must end alike, before any protocol is
// opened.
TEST_F(RequestTest, NoConfiguredEntryIsADriverError) {
  for (bool emptyList : {true, false}) {
    SCOPED_TRACE(emptyList ? "empty list" : "nothing configured");
    // Screen output is cleared for each round, while the log keeps growing. That is why the log
    // counts after the loop expect two lines, one for each attempt.
    sim().console.ClearRecording();
    if (emptyList) {
      SetInterfaces({});
    } else {
      SetInterfaces({{nic(), false}});
    }
    EXPECT_EQ(Download(false), EFI_NOT_FOUND);
    EXPECT_EQ(messageCode, NETWORK_DRIVER_ERROR);
    EXPECT_TRUE(Has(ScreenLines(), "FileDownloader(): Returns with Status EFI_NOT_FOUND"));
    EXPECT_EQ(http().ChildrenCreated(), 0u);
  }
  std::vector<std::string> log = LogLines();
  EXPECT_EQ(Matching(log, "NicHandle is NULL").size(), 2u);
  EXPECT_TRUE(Matching(log, "Got Handle").empty());
  // The end lines are written, the cleanup line is not: nothing was opened.
  EXPECT_EQ(Matching(log, "FileDownloader(): Download ended at").size(), 2u);
  EXPECT_TRUE(Matching(log, "cleanup").empty());
  // No protocol was opened, so a close call here would be one without a matching open.
  EXPECT_EQ(sim().handles.CloseCalls(), 0u);
  ExpectChannelReleased();
}

// ---- set-up failures ----

struct SetupFailure {
  const char                                         *name;
  // Plants the fault before the attempt. The simulation and the interface handle come in as
  // arguments because the lambdas are built outside the fixture and cannot reach its members.
  std::function<void(Sim &, EFI_HANDLE)>              inject;
  EFI_STATUS                                          status;
  NETWORK_MESSAGE_CODE                                code;
  const char                                         *logLine;
  const char                                         *screenLine;
  // Expected calls in order, with the plain "CreateChild" and "Configure" entries left out.
  // "Configure(NULL)" is a different string and therefore stays in the list.
  std::vector<std::string>                            teardown;   // HTTP calls after the failure
  // False just for the OpenProtocol case: once the binding protocol is open, the cleanup line is
  // expected even if no child was created.
  bool                                                cleanupLine;
};

class SetupFailureTest : public RequestTest, public ::testing::WithParamInterface<SetupFailure> {};

// Each case breaks one later step of the set-up, so the expected teardown grows with what had been
// acquired: nothing, then the child, then the child with its configuration.
TEST_P(SetupFailureTest, EndsWithItsLinesAndUndoesWhatWasDone) {
  const SetupFailure &c = GetParam();
  c.inject(sim(), nic());

  EXPECT_EQ(Download(false), c.status);
  EXPECT_EQ(messageCode, c.code);
  // No response was received, so the reported HTTP status must be the "unsupported" value and not
  // one left from elsewhere.
  EXPECT_EQ(httpStatus, HTTP_STATUS_UNSUPPORTED_STATUS);
  std::vector<std::string> log = LogLines();
  std::vector<std::string> screen = ScreenLines();
  EXPECT_TRUE(Has(log, c.logLine)) << Log();
  EXPECT_TRUE(Has(screen, c.screenLine)) << sim().console.Text();
  // Compares with the flag instead of just testing for presence, so an unexpected cleanup line
  // fails the test too.
  EXPECT_EQ(Has(log, "FileDownloader(): cleanup: HTTPS Request Cancelled"), c.cleanupLine);
  EXPECT_TRUE(http().Requests().empty());
  // The counter belongs to the Request call; a failure during set-up must leave it untouched.
  EXPECT_EQ(gRequestCount, 0u);

  std::vector<std::string> calls = http().Calls();
  std::vector<std::string> after;
  for (const std::string &call : calls) {
    // Drops the set-up calls, which differ from case to case, and keeps the order of the remaining
    // ones.
    if (call != "CreateChild" && call != "Configure") {
      after.push_back(call);
    }
  }
  EXPECT_EQ(after, c.teardown);
  // The end lines still come, in the order of the common end.
  EXPECT_TRUE(sim().console.ContainsInOrder({"Download ended at 12:0:0\n", "FileDownloader(): Download duration",
                                             "FileDownloader(): Returns with Status"}));
  EXPECT_TRUE(Has(log, "FileDownloader(): Content[0] Last StatusCode[0][ERROR HTTP_STATUS_UNSUPPORTED_STATUS] "
                       "RoundTrips[0]"));
  ExpectChannelReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SetupFailureTest,
    ::testing::Values(
        SetupFailure{"OpenProtocol",
                     [](Sim &sim, EFI_HANDLE nic) {
                       // Fails the very first acquisition. There is no child to destroy and no
                       // open protocol to close, hence the empty teardown and no cleanup line.
                       sim.handles.FailureOf("OpenProtocol", nic, gEfiHttpServiceBindingProtocolGuid)
                           .FailNext(1, EFI_UNSUPPORTED);
                     },
                     EFI_UNSUPPORTED, NETWORK_DRIVER_ERROR,
                     "FileDownloader(): ERROR: No Service Binding Protocol Found via OpenProtocol 3 EFI_UNSUPPORTED",
                     "FileDownloader(): ERROR: No Service Binding Protocol Found via OpenProtocol 3 EFI_UNSUPPORTED",
                     {}, false},
        SetupFailure{"CreateChild",
                     [](Sim &sim, EFI_HANDLE) {
                       // The binding is open but no child exists, so cleanup runs without making a
                       // single HTTP call.
                       sim.FailService("Http.CreateChild").FailNext(1, EFI_OUT_OF_RESOURCES);
                     },
                     EFI_OUT_OF_RESOURCES, NETWORK_DRIVER_ERROR,
                     "FileDownloader(): ERROR: EFI_HTTP_SERVICE_BINDING_PROTOCOL CreateChild Failed 9 "
                     "EFI_OUT_OF_RESOURCES",
                     "FileDownloader(): ERROR: EFI_HTTP_SERVICE_BINDING_PROTOCOL CreateChild Failed 9 "
                     "EFI_OUT_OF_RESOURCES",
                     {}, true},
        SetupFailure{"HandleProtocol",
                     [](Sim &sim, EFI_HANDLE) {
                       // The child is created during the attempt, so its handle is not known yet;
                       // the fault is registered with nullptr and tied to the HTTP protocol GUID
                       // instead.
                       sim.handles.FailureOf("HandleProtocol", nullptr, gEfiHttpProtocolGuid)
                           .FailNext(1, EFI_UNSUPPORTED);
                     },
                     EFI_UNSUPPORTED, NETWORK_DRIVER_ERROR,
                     "FileDownloader(): ERROR: Failed to Get EFI_HTTP_PROTOCOL_GUID handle (child) 3 EFI_UNSUPPORTED",
                     "FileDownloader(): ERROR: Failed to Get EFI_HTTP_PROTOCOL_GUID handle (child) 3 EFI_UNSUPPORTED",
                     {"DestroyChild"}, true},
        SetupFailure{"Configure",
                     [](Sim &sim, EFI_HANDLE) {
                       // Only one call fails, so the Configure(NULL) of the teardown is not hit by
                       // the same fault. Cancel and reset are expected even though the
                       // configuration itself was refused.
                       sim.FailService("Http.Configure").FailNext(1, EFI_INVALID_PARAMETER);
                     },
                     EFI_INVALID_PARAMETER, NETWORK_HTTP_ERROR,
                     "FileDownloader(): ERROR: HTTP Configure Failed 2 EFI_INVALID_PARAMETER",
                     "FileDownloader(): ERROR: HTTP Configure Failed 2 EFI_INVALID_PARAMETER",
                     {"Cancel(unknown)", "Configure(NULL)", "DestroyChild"}, true},
        SetupFailure{"ReceiveBuffer",
                     [](Sim &sim, EFI_HANDLE) { sim.pool.FailAllocationsOfSize(1048576); },
                     EFI_OUT_OF_RESOURCES, NETWORK_GENERIC_ERROR,
                     "FileDownloader(): ERROR: AllocateZeroPool failed, No Resources",
                     "FileDownloader(): ERROR: AllocateZeroPool failed, No Resources",
                     {"Cancel(unknown)", "Configure(NULL)", "DestroyChild"}, true},
        SetupFailure{"RequestEvent",
                     [](Sim &sim, EFI_HANDLE) {
                       // The receive buffer has already been allocated at this step, so this path
                       // has to give it back along with the child.
                       sim.FailService("CreateEvent").FailNext(1, EFI_OUT_OF_RESOURCES);
                     },
                     EFI_OUT_OF_RESOURCES, NETWORK_GENERIC_ERROR,
                     "FileDownloader(): ERROR: Event Creation Failed EFI_OUT_OF_RESOURCES",
                     "FileDownloader(): ERROR: Event Creation Failed EFI_OUT_OF_RESOURCES",
                     {"Cancel(unknown)", "Configure(NULL)", "DestroyChild"}, true}),
    [](const auto &info) { return info.param.name; });

// Uses the Configure failure to look at the teardown from another side: not just which calls were
// made, but whether the service binding was still open during each of them.
TEST_F(RequestTest, TearsDownInOrderWhileTheBindingIsHeld) {
  sim().FailService("Http.Configure").FailNext(1, EFI_INVALID_PARAMETER);
  Download(false);
  const std::vector<SimHttpLogEntry> &log = http().Log();
  // Five entries: CreateChild, the failed Configure, Cancel, Configure(NULL) and DestroyChild.
  ASSERT_EQ(log.size(), 5u);
  for (const SimHttpLogEntry &entry : log) {
    // Destroying the child goes through the binding protocol, so closing the binding earlier would
    // break the last step.
    EXPECT_TRUE(entry.bindingOpen) << entry.call;
  }
  EXPECT_EQ(log.back().call, "DestroyChild");
  EXPECT_EQ(http().ChildrenDestroyed(), 1u);
  ExpectChannelReleased();
}

// ---- the URL ----

struct UrlCase {
  // The host name is the only part that varies; scheme, path and file name have fixed lengths.
  size_t      hostLength;
  EFI_STATUS  status;
  const char *logLine;   // nullptr: built
  const char *screenLine;
};

// Calls the URL builder directly, without an attempt around it. The lengths sit on both sides of
// two limits: a host of 49 gives 8 + 49 + 28 + 14 = 99 and fits, 50 gives 100 and fails at the
// file name. With 63 the base is 99 and still fits, with 64 it is 100 and fails first.
TEST_F(RequestTest, BaseUrlOrFileNameThatDoesNotFitFailsWithItsLines) {
  // 8 ("https://") + host + 28 (path) must stay below 100 for the base URL,
  // and 14 more for the file name.
  const UrlCase cases[] = {
      {49, EFI_SUCCESS, nullptr, nullptr},
      {50, EFI_BUFFER_TOO_SMALL, "FileDownloader(): ERROR: FQDN BootURL creation failed for Filename, Status = 5",
       "FileDownloader(): ERROR: FQDN BootURL creation failed for Filename, Status = 5 EFI_BUFFER_TOO_SMALL"},
      {63, EFI_BUFFER_TOO_SMALL, "FileDownloader(): ERROR: FQDN BootURL creation failed for Filename, Status = 5",
       "FileDownloader(): ERROR: FQDN BootURL creation failed for Filename, Status = 5 EFI_BUFFER_TOO_SMALL"},
      {64, EFI_BUFFER_TOO_SMALL, "FileDownloader(): ERROR: FQDN BootURL creation failed for DownloadUrl, Status = 5",
       "FileDownloader(): ERROR: FQDN BootURL creation failed for DownloadUrl, 5 EFI_BUFFER_TOO_SMALL"},
  };
  for (const UrlCase &c : cases) {
    SCOPED_TRACE(c.hostLength);
    sim().console.ClearRecording();
    std::u16string       host(c.hostLength, u'h');
    HTTP_CALL_STATE      call{};
    NETWORK_MESSAGE_CODE code = NETWORK_UNKNOWN_ERROR;
    // The builder reports failures through this pointer, so it must be set before the call. The
    // starting value lets the success case show that the code was not written.
    call.MessageCode          = &code;

    EXPECT_EQ(HttpBuildDownloadUrl(&call, host.c_str()), c.status);
    if (c.logLine == nullptr) {
      EXPECT_EQ(std::u16string(call.DownloadUrl), u"https://" + host + u"/dlzone/netprov/efi_staging/testfile1g.dat");
      EXPECT_EQ(code, NETWORK_UNKNOWN_ERROR);
    } else {
      // Guards the back() below, which is undefined on an empty vector.
      ASSERT_FALSE(LogLines().empty());
      // The log still holds the lines of earlier cases, so only the newest one is compared; the
      // screen was cleared and must hold exactly one line.
      EXPECT_EQ(LogLines().back(), c.logLine);
      EXPECT_EQ(ScreenLines(), std::vector<std::string>{c.screenLine});
      EXPECT_EQ(code, NETWORK_GENERIC_ERROR);
    }
  }
}

// ---- the Request call ----

struct RequestFailure {
  const char          *name;
  // Injected into the Request call and expected back unchanged from the whole attempt.
  EFI_STATUS           status;
  NETWORK_MESSAGE_CODE code;
  // The status as the log prints it, without the top bit that marks UEFI errors: EFI_TIMEOUT
  // appears as 18.
  int                  number;
};

class RequestFailureTest : public RequestTest, public ::testing::WithParamInterface<RequestFailure> {};

// The screen shows the status by name and the log by number, so both forms are checked for the
// same failure.
TEST_P(RequestFailureTest, PicksTheMessageCodeAndCountsTheRequest) {
  const RequestFailure &c = GetParam();
  sim().FailService("Http.Request").FailNext(1, c.status);

  EXPECT_EQ(Download(false), c.status);
  EXPECT_EQ(messageCode, c.code);
  // A request that fails is counted too, unlike a set-up failure, which leaves the counter at 0.
  EXPECT_EQ(gRequestCount, 1u);
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): ERROR: Making Http request Failed. Status = " +
                                  std::to_string(c.number) + " Request Token Status = 0"))
      << Log();
  EXPECT_TRUE(Has(ScreenLines(), std::string("FileDownloader(): ERROR: Making Http request Failed. Status = ") +
                                     c.name + " Request Token Status = 0"));
  EXPECT_TRUE(Has(ScreenLines(), std::string("FileDownloader(): Returns with Status ") + c.name));
  ExpectChannelReleased();
}

// The statuses fall into three groups: missing mapping or not found is a download error, a timeout
// has its own code, and the remaining two, access denied and aborted, count as a failed download.
INSTANTIATE_TEST_SUITE_P(Statuses, RequestFailureTest,
                         ::testing::Values(RequestFailure{"EFI_NO_MAPPING", EFI_NO_MAPPING, NETWORK_DOWNLOAD_ERROR, 17},
                                           RequestFailure{"EFI_NOT_FOUND", EFI_NOT_FOUND, NETWORK_DOWNLOAD_ERROR, 14},
                                           RequestFailure{"EFI_TIMEOUT", EFI_TIMEOUT, NETWORK_HTTP_TIMEOUT, 18},
                                           RequestFailure{"EFI_ACCESS_DENIED", EFI_ACCESS_DENIED,
                                                          NETWORK_DOWNLOAD_FAILED, 15},
                                           RequestFailure{"EFI_ABORTED", EFI_ABORTED, NETWORK_DOWNLOAD_FAILED, 21}),
                         [](const auto &info) { return info.param.name; });

// Without a delay the request event is already signalled when Request returns, so the wait loop
// must notice that before its first poll.
TEST_F(RequestTest, RequestSignalledInsideTheCallIsNotPolled) {
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  EXPECT_EQ(http().PollCalls(), 0u);
  EXPECT_TRUE(sim().console.Contains("Request[1] Poll[0] Response[1] Downloaded  0%\n"));
  ExpectChannelReleased();
}

TEST_F(RequestTest, RequestCompletingLaterIsPolledUntilDone) {
  // The request completes a quarter second after the call: 250000 / 80 = 3125 passes, which the
  // bounds below enclose with some room for a slightly different loop.
  http().Exchange(1).requestDelayUs = 250000;
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  // 80 us between passes: a quarter second is some 3,000 polls.
  EXPECT_GT(http().PollCalls(), 3000u);
  EXPECT_LT(http().PollCalls(), 3200u);
  // The counter on the progress line must equal the polls the simulation saw, so no poll goes
  // uncounted.
  EXPECT_TRUE(sim().console.Contains("Request[1] Poll[" + std::to_string(http().PollCalls()) +
                                     "] Response[1] Downloaded  0%\n"));
  ExpectContent(http().file);
  ExpectChannelReleased();
}

// The clock is read once before the request and again after it. Losing the first reading costs
// only the screen lines that show the time; host name, log line and transfer remain.
TEST_F(RequestTest, StartClockFailureOnlyDropsTheStartLines) {
  sim().runtime.getTimeFailure.FailNth(1);
  ASSERT_EQ(Download(false), EFI_SUCCESS);
  EXPECT_FALSE(sim().console.Contains("Download Started at"));
  EXPECT_FALSE(sim().console.Contains("FileDownloader(): SUCCESS: Call gRT->GetTime"));
  EXPECT_TRUE(sim().console.Contains("FileDownloader(): Calling gRT->GetTime\ndownloads.example.com\n\n"));
  // With no reading the start time stays zero, and the log prints it that way.
  EXPECT_TRUE(Has(LogLines(), std::string("Download Started 0:0:0 from ") + kUrl));
  // Progress and duration count from the first reading after the request.
  EXPECT_TRUE(sim().console.Contains("00:00 Request[1] Poll[0] Response[1] Downloaded  0%\n"));
  // The simulated clock stands at 12:0:0, so a duration counted from the zeroed start time would
  // show 12 hours instead of 0.
  EXPECT_TRUE(sim().console.Contains("FileDownloader(): Download duration 0h 0m 0s\n"));
  ExpectContent(http().file);
  ExpectChannelReleased();
}

// The second reading is the base for progress and duration, so here, unlike at the start, a clock
// failure ends the attempt and its status is returned.
TEST_F(RequestTest, ClockFailureAfterTheRequestIsAGenericError) {
  sim().runtime.getTimeFailure.FailNth(2, EFI_DEVICE_ERROR);
  EXPECT_EQ(Download(false), EFI_DEVICE_ERROR);
  EXPECT_EQ(messageCode, NETWORK_GENERIC_ERROR);
  // EFI_DEVICE_ERROR is number 7 in the log and spelled out on the screen.
  EXPECT_TRUE(Has(LogLines(), "FileDownloader(): ERROR: GetTime Failed #1 7"));
  EXPECT_TRUE(Has(ScreenLines(), "FileDownloader(): ERROR: GetTime Failed #1 EFI_DEVICE_ERROR"));
  ExpectChannelReleased();
}

}  // namespace
