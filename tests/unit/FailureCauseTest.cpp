// The cause of every failure, one row per cause: a whole cycle on the
// simulated firmware driven into the failure, its "Cause: " line in the log
// right after the line that reports the failure, and on the screen as the
// last line before the prompt's key wait.
#include <functional>
#include <string>
#include <vector>

#include "DownloadSequenceFixture.h"
#include "sequence/FailureCause.h"
#include "sim/SimDns4.h"
#include "sim/SimTestFile.h"

#include <openssl/sha.h>

namespace {

// Declared ahead because the two types need each other: a row's arrange function takes the
// fixture, and the fixture derives from a template over the row.
class FailureCauseTest;

struct CauseRow {
  const char *name;
  // Runs in the test body before the cycle and puts the fault in place. Being a plain function
  // pointer, it accepts captureless lambdas and instances of the function templates below, but no
  // lambda with captures.
  void (*arrange)(FailureCauseTest &);
  const char *cause;    ///< the whole expected line
  const char *after;    ///< the start of the log line it follows
  // When false, the test also requires that the prompt text never reached the screen.
  bool        prompt;   ///< the cycle ends at a prompt (answered with Esc)
};

void PrintTo(const CauseRow &row, std::ostream *os) { *os << row.name; }

class FailureCauseTest : public DownloadSequenceTest, public ::testing::WithParamInterface<CauseRow> {
 public:
  using DownloadSequenceTest::AddNic;
  using DownloadSequenceTest::http;
  using DownloadSequenceTest::net;
  using DownloadSequenceTest::nic;
  using SimTest::sim;

  /// One NIC whose HTTP service resolves names through its DNS servers.
  SimHttpService &Server() {
    // Call this once per test. A second call would add another NIC and server, while http() would
    // still return the first server, whose resolver would then point at the wrong NIC. The
    // resolver is a pointer to the NIC's own configuration, so a row may still change the DHCP
    // lease after this call.
    SimNic &added = AddNic();
    http().resolver = &added.config2;
    return http();
  }

  /// The DNS4 protocol on the server's NIC, answering as its DNS server does.
  SimDns4Service &Dns() {
    dns_ = std::make_unique<SimDns4Service>(sim(), http());
    dns_->Install(nic(0).Handle());
    return *dns_;
  }

 private:
  std::unique_ptr<SimDns4Service> dns_;
};

constexpr const char *kDownloadFailed = "RunDownloadSequence(): ERROR: HTTP Download Failed";
constexpr const char *kNotFound       = "RunDownloadSequence(): Network device not found";

TEST_P(FailureCauseTest, IsLoggedAfterTheFailureAndShownBeforeTheKeyWait) {
  const CauseRow &row = GetParam();
  row.arrange(*this);
  AnswerPrompt(SimKey::Esc());

  RunCycle();

  const std::vector<std::string> log = LogLines();
  std::vector<std::string> causes;
  size_t first = log.size();
  for (size_t index = 0; index < log.size(); ++index) {
    if (log[index].rfind("Cause: ", 0) == 0) {
      causes.push_back(log[index]);
      first = std::min(first, index);
    }
  }
  ASSERT_FALSE(causes.empty()) << Log();
  ASSERT_GT(first, 0u);
  EXPECT_EQ(log[first - 1].rfind(row.after, 0), 0u) << log[first - 1];
  for (const std::string &cause : causes) {
    EXPECT_EQ(cause, row.cause);
    EXPECT_LE(cause.size(), 79u);
  }
  if (row.prompt) {
    const std::string ending = std::string(kRetryPrompt) + "\n" + row.cause + "\n";
    const std::string screen = Screen();
    ASSERT_GE(screen.size(), ending.size()) << screen;
    EXPECT_EQ(screen.substr(screen.size() - ending.size()), ending) << screen;
  } else {
    EXPECT_FALSE(sim().console.Contains(kRetryPrompt)) << Screen();
  }
  if (std::string(row.after) == kNotFound) {
    // No prompt: the cause stands under the operator's line.
    EXPECT_TRUE(sim().console.Contains(std::string("Network device not found. Please check your PC setting\n") +
                                       row.cause + "\n"))
        << Screen();
  }
}

/// A server answering every request with Status.
template <EFI_HTTP_STATUS_CODE Status, bool FailsResponse = true>
void Answer(FailureCauseTest &t) {
  // Status and FailsResponse are template parameters so that an instance such as
  // Answer<HTTP_STATUS_404_NOT_FOUND> fits the arrange pointer directly. FailsResponse chooses
  // whether the refusal comes with a failing Response or with a successful one that merely carries
  // the status; both must lead to the same cause.
  t.Server().defaults.status               = Status;
  t.http().defaults.refusedFailsResponse   = FailsResponse;
}

/// A 200 with these headers alone.
void AnswerHeaders(FailureCauseTest &t, std::vector<SimHttpHeader> headers) {
  // The extra parameter keeps this from fitting the arrange pointer, so rows wrap it in a lambda.
  t.Server().defaults.status  = HTTP_STATUS_200_OK;
  t.http().defaults.headers   = std::move(headers);
}

/// Every connection closes after 64 KiB of its body; the Response after the cut returns Status.
template <EFI_STATUS Status, bool EmptiesBody = false>
void CutMidBody(FailureCauseTest &t) {
  // Set in the defaults, so resumed transfers are cut too. Six attempts bring at most 6 * 65536 =
  // 393216 bytes, too few to complete the test file, and the cycle reaches the prompt.
  t.Server().defaults.cutAfterBytes = 65536;
  t.http().defaults.cutStatus       = Status;
  t.http().defaults.cutEmptiesBody  = EmptiesBody;
}

const CauseRow kRows[] = {
    {"NoAdapter", [](FailureCauseTest &) {},
     "Cause: no network adapter: enable the NIC in firmware setup or fit one", kNotFound, false},
    {"AdapterWithoutIpv4Stack",
     [](FailureCauseTest &t) {
       t.net().AddRng();
       t.AddNic({.mac = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E}, .ipv4Stack = SimIpv4Stack::Off});
     },
     "Cause: NIC 00:1b:21:3c:4d:5e lacks IPv4: enable network stack and IPv4 in setup", kNotFound, false},
    {"NoRandomNumberSource", [](FailureCauseTest &t) { t.AddNic({.stackNeedsRng = true}); },
     "Cause: no RNG: the network stack cannot start: firmware fault, tell its maker", kNotFound, false},
    {"NoInterfaceWhenTheAdaptersCannotBeListed",
     [](FailureCauseTest &t) {
       t.AddNic({.ipv4Stack = SimIpv4Stack::Off});
       t.sim().handles.FailureOf("LocateHandleBuffer", nullptr, kSimSimpleNetworkGuid).FailAlways(EFI_DEVICE_ERROR);
     },
     "Cause: no IPv4 interface: turn on the network stack in firmware setup", kNotFound, false},
    {"NoLink", [](FailureCauseTest &t) { t.AddNic({.linkUp = false}); },
     "Cause: no link on the network port: check the cable and the switch port",
     "RunDownloadSequence(): ERROR: [eth0] Media check no connection", true},
    {"NoDhcpAnswer", [](FailureCauseTest &t) { t.AddNic().config2.dhcpDelayUs.reset(); },
     "Cause: no DHCP answer in time: check the DHCP server and the VLAN",
     "RunDownloadSequence(): ERROR: [eth0] DHCP timout", true},
    {"DhcpRefused", [](FailureCauseTest &t) { t.AddNic().config2.setDataFailure.FailAlways(EFI_DEVICE_ERROR); },
     "Cause: DHCP could not start (EFI_DEVICE_ERROR): check the NIC driver",
     "RunDownloadSequence(): ERROR: [eth0] DHCP error", true},
    {"NoDnsServer", [](FailureCauseTest &t) { t.Server(); t.nic(0).config2.lease.dnsServers.clear(); },
     "Cause: HOST is a name but DHCP gave no DNS server: check the DHCP options", kDownloadFailed, true},
    {"NameNotResolved", [](FailureCauseTest &t) { t.Server().nameResolves = false; },
     "Cause: DNS cannot resolve downloads.example.com", kDownloadFailed, true},
    {"PortSilent", [](FailureCauseTest &t) { t.Server().portFault = EFI_TIMEOUT; },
     "Cause: the server does not answer on its port: check firewall, server up", kDownloadFailed, true},
    // A Request that timed out at once (a broken adapter driver, say): by
    // its duration alone the name; our own look-up finds the name, so the port.
    {"PortSilentByTheLookUp",
     [](FailureCauseTest &t) {
       t.Server();
       t.Dns();
       t.sim().FailService("Http.Request").FailAlways(EFI_TIMEOUT);
     },
     "Cause: the server does not answer on its port: check firewall, server up", kDownloadFailed, true},
    {"NameNotResolvedByTheLookUp",
     [](FailureCauseTest &t) {
       t.Server().nameResolves = false;
       t.Dns();
     },
     "Cause: DNS cannot resolve downloads.example.com", kDownloadFailed, true},
    {"PortClosed", [](FailureCauseTest &t) { t.Server().portFault = EFI_CONNECTION_RESET; },
     "Cause: the server refused the connection: nothing listens on its port", kDownloadFailed, true},
    {"TlsRefused", [](FailureCauseTest &t) { t.Server(); t.sim().FailService("Http.Request").FailAlways(EFI_ABORTED); },
     "Cause: connection or TLS refused: check CA enrolled, TLS 1.2, RSA cert for HOST", kDownloadFailed, true},
    {"NoCaList", [](FailureCauseTest &t) { t.Server(); t.sim().FailService("Http.Request").FailAlways(EFI_NOT_FOUND); },
     "Cause: connection or TLS refused: check CA enrolled, TLS 1.2, RSA cert for HOST", kDownloadFailed, true},
    {"NoStatusLineIn5s",
     [](FailureCauseTest &t) { t.Server().defaults.responseFaults[1] = SimHttpResponseFault::Fail(EFI_TIMEOUT); },
     "Cause: no HTTP answer within 5 s: check the server's load and the link", kDownloadFailed, true},
    {"ClosedAfterTheHead",
     [](FailureCauseTest &t) { t.Server().defaults.responseFaults[1] = SimHttpResponseFault::Fail(EFI_CONNECTION_FIN); },
     "Cause: the connection closed mid-body: check server time-outs and the link", kDownloadFailed, true},
    {"EmptyFile", [](FailureCauseTest &t) { AnswerHeaders(t, {{"Content-Length", "0"}}); },
     "Cause: the file on the server is empty (Content-Length 0): copy it again", kDownloadFailed, true},
    {"Http404", Answer<HTTP_STATUS_404_NOT_FOUND>,
     "Cause: HTTP 404: the file is missing on the server: check its path", kDownloadFailed, true},
    {"Http404InASuccessfulResponse", Answer<HTTP_STATUS_404_NOT_FOUND, false>,
     "Cause: HTTP 404: the file is missing on the server: check its path", kDownloadFailed, true},
    {"Http500", Answer<HTTP_STATUS_500_INTERNAL_SERVER_ERROR>,
     "Cause: HTTP 500: the server failed: check the server's error log", kDownloadFailed, true},
    {"Http503", Answer<HTTP_STATUS_503_SERVICE_UNAVAILABLE>,
     "Cause: HTTP 503: the server is busy or in maintenance: retries follow", kDownloadFailed, true},
    {"Http302", Answer<HTTP_STATUS_302_FOUND, false>,
     "Cause: HTTP 302: a redirect the firmware does not follow: serve the file here", kDownloadFailed, true},
    {"Http403", Answer<HTTP_STATUS_403_FORBIDDEN>,
     "Cause: HTTP 403 refused the download: check the server's access rules", kDownloadFailed, true},
    {"Chunked", [](FailureCauseTest &t) { AnswerHeaders(t, {{"Transfer-Encoding", "chunked"}}); },
     "Cause: no usable Content-Length (chunked?): serve it as a plain static file", kDownloadFailed, true},
    {"OddContentLength", [](FailureCauseTest &t) { AnswerHeaders(t, {{"Content-Length", "many"}}); },
     "Cause: no usable Content-Length (chunked?): serve it as a plain static file", kDownloadFailed, true},
    {"RangeMismatch", [](FailureCauseTest &t) { t.Server().defaults.serveFrom = 1000; },
     "Cause: the server's range answer did not match: check its Range support", kDownloadFailed, true},
    {"RangeRefused", Answer<HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED>,
     "Cause: the server refused the resume (416): check the file did not change", kDownloadFailed, true},
    {"BodyOverrun", [](FailureCauseTest &t) { AnswerHeaders(t, {{"Content-Length", "1000"}}); },
     "Cause: the server sent more bytes than the file: check proxies on the way", kDownloadFailed, true},
    {"Stalled", [](FailureCauseTest &t) { t.Server().defaults.stallAfterBytes = 65536; },
     "Cause: the transfer stalled: check the link and the server's send time-out", kDownloadFailed, true},
    {"ClosedFin", CutMidBody<EFI_CONNECTION_FIN>,
     "Cause: the connection closed mid-body: check server time-outs and the link", kDownloadFailed, true},
    {"ClosedReset", CutMidBody<EFI_CONNECTION_RESET>,
     "Cause: the connection closed mid-body: check server time-outs and the link", kDownloadFailed, true},
    {"ClosedAsOvmfReportsIt", CutMidBody<EFI_INVALID_PARAMETER, true>,
     "Cause: the connection closed mid-body: check server time-outs and the link", kDownloadFailed, true},
    {"OutOfMemory", [](FailureCauseTest &t) { t.Server(); t.sim().pool.FailAllocationsOfSize(kSimTestFileSize); },
     "Cause: not enough memory for the file: use a smaller file or more memory", kDownloadFailed, true},
    {"OutOfMemoryForTheReceiveBuffer",
     [](FailureCauseTest &t) { t.Server(); t.sim().pool.FailAllocationsOfSize(1048576); },
     "Cause: out of memory for the 1 MiB receive buffer: check the firmware", kDownloadFailed, true},
    {"OutOfMemoryInRequest",
     [](FailureCauseTest &t) { t.Server(); t.sim().FailService("Http.Request").FailAlways(EFI_OUT_OF_RESOURCES); },
     "Cause: out of memory for the firmware's Request: check the firmware", kDownloadFailed, true},
    {"Digest", [](FailureCauseTest &t) { t.Server().file[4096] ^= 0x01; },
     "Cause: digest differs: wrong SHA256 in the build, other file, or bytes damaged",
     "RunDownloadSequence(): ERROR: File Verification Failed", false},
    {"VerificationOutOfMemory",
     [](FailureCauseTest &t) { t.Server(); t.sim().pool.FailAllocationsOfSize(sizeof(SHA256_CTX)); },
     "Cause: out of memory for the digest check: check the firmware",
     "RunDownloadSequence(): ERROR: File Verification Failed", false},
    {"CancelledByF6", [](FailureCauseTest &t) {
       t.Server();
       t.sim().keyboard.PressWhenScreenShows("Downloaded 30%", SimKey::F6());
     },
     "Cause: cancelled by the operator (F6)", kDownloadFailed, true},
    {"Unknown", [](FailureCauseTest &t) { t.Server(); t.sim().FailService("Http.Configure").FailAlways(EFI_DEVICE_ERROR); },
     "Cause: HTTP set-up failed (EFI_DEVICE_ERROR): see the lines above", kDownloadFailed, true},
};

// Row names become test names, so they must be unique and hold letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(, FailureCauseTest, ::testing::ValuesIn(kRows),
                         [](const auto &info) { return std::string(info.param.name); });

// The decision from facts the simulation cannot give: HOST as an IP literal.
// A Request to an IP literal that times out timed out at the port.
TEST(FailureCauseDecisionTest, AnIpLiteralNeverBlamesTheNameOrTheDnsServer) {
  FAILURE_FACTS facts = {};
  facts.Stage          = FAILED_DOWNLOAD;
  facts.Attempt.Step   = HTTP_STEP_REQUEST;
  facts.Attempt.Status = EFI_TIMEOUT;
  facts.HostIsName     = FALSE;
  EXPECT_EQ(DecideFailureCause(&facts), CAUSE_PORT_SILENT);
  facts.Attempt.Status = EFI_NOT_FOUND;
  EXPECT_EQ(DecideFailureCause(&facts), CAUSE_TLS_REFUSED);
}

// The application's own completion wait gave up (a token that never
// completes): ten seconds of simulated polling per attempt, too slow for a
// whole cycle of six attempts, so the facts are given here.  A request
// that never completed never connected.
TEST(FailureCauseDecisionTest, AWaitThatGaveUpIsNoAnswerBeforeTheHeadAndAStallAfterIt) {
  FAILURE_FACTS facts       = {};
  facts.Stage               = FAILED_DOWNLOAD;
  facts.Attempt.Status      = EFI_ABORTED;
  facts.Attempt.MessageCode = NETWORK_TIMEOUT_ERROR;
  facts.Attempt.Step        = HTTP_STEP_REQUEST;
  EXPECT_EQ(DecideFailureCause(&facts), CAUSE_PORT_SILENT);
  facts.Attempt.Step = HTTP_STEP_FIRST_RESPONSE;
  EXPECT_EQ(DecideFailureCause(&facts), CAUSE_NO_HTTP_ANSWER);
  facts.Attempt.Step = HTTP_STEP_BODY;
  EXPECT_EQ(DecideFailureCause(&facts), CAUSE_STALLED);
}

// A name without a DNS server: OVMF fails at once, or after its DNS tries.
TEST(FailureCauseDecisionTest, ANameWithoutDnsServerIsTheDhcpOptionsWhateverTheRequestEndsWith) {
  FAILURE_FACTS facts = {};
  facts.Stage          = FAILED_DOWNLOAD;
  facts.Attempt.Step   = HTTP_STEP_REQUEST;
  facts.HostIsName     = TRUE;
  facts.HasDnsServer   = FALSE;
  for (EFI_STATUS status : {EFI_NOT_FOUND, EFI_TIMEOUT}) {
    facts.Attempt.Status = status;
    EXPECT_EQ(DecideFailureCause(&facts), CAUSE_NO_DNS_SERVER) << status;
  }
  EXPECT_FALSE(FailureNeedsNameLookup(&facts));
}

// A Request to a name that timed out: our own look-up decides when it
// could be made, the Request's duration when not.
TEST(FailureCauseDecisionTest, ATimedOutNameIsTheNameOrThePortByTheLookUpOrTheDuration) {
  const struct {
    IFCONFIG_NAME_LOOKUP lookup;
    BOOLEAN              timed;
    UINT32               seconds;
    FAILURE_CAUSE        cause;
  } cases[] = {
      {IFCONFIG_NAME_NOT_LOOKED_UP, TRUE, 2, CAUSE_NAME_NOT_RESOLVED},
      {IFCONFIG_NAME_NOT_LOOKED_UP, TRUE, 19, CAUSE_NAME_NOT_RESOLVED},
      {IFCONFIG_NAME_NOT_LOOKED_UP, TRUE, 20, CAUSE_PORT_SILENT},
      {IFCONFIG_NAME_NOT_LOOKED_UP, TRUE, 60, CAUSE_PORT_SILENT},
      {IFCONFIG_NAME_NOT_LOOKED_UP, FALSE, 0, CAUSE_NAME_NOT_RESOLVED},
      {IFCONFIG_NAME_RESOLVED, TRUE, 2, CAUSE_PORT_SILENT},
      {IFCONFIG_NAME_NOT_RESOLVED, TRUE, 60, CAUSE_NAME_NOT_RESOLVED},
  };
  for (const auto &c : cases) {
    FAILURE_FACTS facts          = {};
    facts.Stage                  = FAILED_DOWNLOAD;
    facts.Attempt.Step           = HTTP_STEP_REQUEST;
    facts.Attempt.Status         = EFI_TIMEOUT;
    facts.Attempt.RequestTimed   = c.timed;
    facts.Attempt.RequestSeconds = c.seconds;
    facts.HostIsName             = TRUE;
    facts.HasDnsServer           = TRUE;
    facts.NameLookup             = c.lookup;
    EXPECT_EQ(DecideFailureCause(&facts), c.cause) << c.lookup << " " << c.seconds;
    EXPECT_TRUE(FailureNeedsNameLookup(&facts));
  }
}

// A first Response that timed out after its status 200 came, without a
// byte (as OVMF hands back an empty file: the status, not its headers):
// empty or stalled; with bytes from an earlier attempt: a stall; with a
// head that says the file is empty: the file.
TEST(FailureCauseDecisionTest, AFirstResponseTimingOutAfterItsStatusIsAStallOrAnEmptyFile) {
  FAILURE_FACTS facts      = {};
  facts.Stage              = FAILED_DOWNLOAD;
  facts.Attempt.Step       = HTTP_STEP_FIRST_RESPONSE;
  facts.Attempt.Status     = EFI_TIMEOUT;
  facts.Attempt.HttpStatus = HTTP_STATUS_200_OK;
  EXPECT_EQ(DecideFailureCause(&facts), CAUSE_EMPTY_OR_STALLED);
  facts.Attempt.StoredBytes = 65536;
  EXPECT_EQ(DecideFailureCause(&facts), CAUSE_STALLED);
  facts.Attempt.StoredBytes = 0;
  facts.Attempt.EmptyFile = TRUE;
  EXPECT_EQ(DecideFailureCause(&facts), CAUSE_EMPTY_FILE);
  facts.Attempt.EmptyFile  = FALSE;
  facts.Attempt.HttpStatus = HTTP_STATUS_UNSUPPORTED_STATUS;
  EXPECT_EQ(DecideFailureCause(&facts), CAUSE_NO_HTTP_ANSWER);
}

TEST(FailureCauseDecisionTest, HostIsANameUnlessItIsAnAddressLiteral) {
  const struct {
    const char16_t *host;
    BOOLEAN         name;
  } cases[] = {
      {u"10.0.2.100", FALSE},        {u"10.0.2.100:8443", FALSE}, {u"[fd00::1]:443", FALSE},
      {u"downloads.example.com", TRUE}, {u"download.test:443", TRUE}, {u"10.0.2", TRUE}, {u"1.2.3.4x", TRUE},
  };
  for (const auto &c : cases) {
    // CHAR16 and char16_t are both 16-bit units, which the cast relies on. The message narrows the
    // host character by character, which is enough for these ASCII strings.
    EXPECT_EQ(HostIsName(reinterpret_cast<const CHAR16 *>(c.host)), c.name)
        << std::string(c.host, c.host + std::char_traits<char16_t>::length(c.host)).c_str();
  }
}

// Values are never cut: the longest step word and status name fill the
// unknown cause's line whole (the compiler checks every row this way).
TEST(FailureCauseDecisionTest, TheLongestValuesFitTheLineWhole) {
  FAILURE_FACTS facts = {};
  facts.Stage  = FAILED_VERIFY;
  facts.Status = ENCODE_ERROR(36);
  CHAR16 line[FAILURE_CAUSE_LINE_SIZE];
  FormatFailureCause(line, ARRAY_SIZE(line), CAUSE_UNKNOWN, &facts);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(line)),
            u"Cause: the verification failed (Valid status not returned): see the lines above");
  facts.Stage  = FAILED_BRING_UP;
  facts.Status = EFI_OUT_OF_RESOURCES;
  FormatFailureCause(line, ARRAY_SIZE(line), CAUSE_DHCP_ERROR, &facts);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(line)),
            u"Cause: DHCP could not start (EFI_OUT_OF_RESOURCES): check the NIC driver");
}

}  // namespace
