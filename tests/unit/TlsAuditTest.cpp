// The TLS audit of an audit image on the simulated PC: after the five
// cycles and before the summary, one HEAD request per audit port in order;
// refusals, acceptances and what is neither; the void control; the
// findings, the clock and the summary; an ordinary image without any of it.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <Library/MemoryAllocationLib.h>

#include "app/UefiMain.h"
#include "http/FileDownloader.h"
#include "netif/IfConfig.h"
#include "sequence/InterfaceList.h"
#include "sequence/TlsAudit.h"
#include "sim/SimFileSystem.h"
#include "sim/SimHttp.h"
#include "sim/SimLoadedImage.h"
#include "sim/SimNetwork.h"
#include "sim/SimTest.h"

namespace {

// Runs the whole application against a simulated PC, network and HTTPS server and checks what the
// TLS audit shows, logs and requests. The fixture builds the machine, a test sets the outcome of
// each audit port, and Run() drives UefiMain to its restart prompt. The tests then compare the
// screen, the boot log and the server's record of requests. Outcomes, clock and key presses must
// be set before Run(), which returns only when the application has ended. A last test checks the
// host formatting on its own.
constexpr char16_t kLogPath[] = u"\\VarnikLog\\boot.log";
// The control uses this port and check n uses this port plus n, so the expired certificate is on
// 8444 and the forged signature, check 8, on 8451.
constexpr unsigned kFirstPort = 8443;
// The trailing blank is part of the screen line; the searches compare whole lines and would find
// nothing without it.
const std::string kSummaryPass = "Test cycle all done: Pass 5, Fail 0 ";

/// The lines of each port, in port order, when every check is refused.
const std::vector<std::string> kRefusedLines = {
    "TLS audit: good certificate (control): connected",
    "TLS audit: expired certificate: refused",
    "TLS audit: not yet valid certificate: refused",
    "TLS audit: certificate for another name: refused",
    "TLS audit: certificate from an unknown CA: refused",
    "TLS audit: leaf signed by a non-CA certificate: refused",
    "TLS audit: 1024-bit RSA key: refused",
    "TLS audit: SHA-1 signature: refused",
    "TLS audit: forged signature: refused",
    "TLS audit: certificate for clients only: refused",
};

// Holds the simulated hardware for one run. A test that runs the application more than once must
// call TearDown() and SetUp() in between, to start from a fresh machine.
class TlsAuditTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    image_.InstallText(sim(), u"\\EFI\\BOOT\\BOOTX64.EFI");
    stick_ = std::make_unique<sim::SimVolume>();
    stick_->AddDirectory(u"\\VarnikLog");
    stick_->Install(sim(), sim::DevicePathBuilder::UsbStick(), "log stick");
    net_ = std::make_unique<SimNetwork>(sim());
    eth0_ = &net_->AddNic();
    http_ = std::make_unique<SimHttpService>(sim());
    http_->Install(eth0_->Handle());
    // This date lies after the expired certificate's range (2020 to 2021) and before that of the
    // not yet valid one (2090 to 2091), so accepting either is a true finding.
    sim().runtime.SetStartTime({2027, 1, 1, 1, 43, 0});
  }

  // The interface list and the download buffer are globals that can outlive a run. They are
  // released and set to NULL before the base class tears down the pool they came from, so that the
  // next run does not meet stale pointers.
  void TearDown() override {
    if (PrivateIfConfig != NULL) PrivateIfConfigCleanup(PrivateIfConfig);
    PrivateIfConfig = NULL;
    if (gContentBuffer != NULL) FreePool(gContentBuffer);
    gContentBuffer = NULL;
    SimTest::TearDown();
  }

  /// An audit image whose server refuses every port but the control's.
  void AuditImageRefusingAll() {
    gTlsAuditFirstPort = kFirstPort;
    // Starts one past the first port, which leaves the control reachable; without a connected
    // control the audit is void and no check is asked.
    for (unsigned port = kFirstPort + 1; port < kFirstPort + TLS_AUDIT_PORT_COUNT; port++) {
      // EFI_ABORTED is the status the audit counts as a refusal; other failures, such as
      // EFI_CONNECTION_RESET, make a check inconclusive.
      http_->requestFailsOnPort[port] = EFI_ABORTED;
    }
  }

  EFI_STATUS Run() {
    // The key is armed beforehand because UefiMain does not return until its final prompt has been
    // answered.
    sim().keyboard.PressWhenScreenShows("Press any key to restart.", SimKey::Enter());
    return UefiMain(ImageHandle(), SystemTable());
  }

  std::vector<std::string> Screen() { return sim().console.VisibleLines(); }
  std::string Log() const { return stick_->ReadText(kLogPath).value_or(""); }

  /// The screen lines that start with "TLS audit: " or "Finding: ", in order.
  std::vector<std::string> AuditLines() {
    std::vector<std::string> lines;
    for (const auto &line : Screen()) {
      // Searching backwards from position 0 can match only at the start of the line, so this is a
      // prefix test.
      if (line.rfind("TLS audit: ", 0) == 0 || line.rfind("Finding: ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  /// The URLs asked for after the five downloads.
  std::vector<std::string> AuditUrls() const {
    // The first five URLs belong to the download cycles. The minimum keeps the start iterator
    // within the list when a run ended early, and the result is then empty.
    const auto &urls = http_->RequestUrls();
    return std::vector<std::string>(urls.begin() + std::min<size_t>(5, urls.size()), urls.end());
  }

  static std::string Url(unsigned port) {
    return "https://downloads.example.com:" + std::to_string(port) + "/dlzone/netprov/efi_staging/testfile1g.dat";
  }

  sim::SimLoadedImage image_;
  std::unique_ptr<sim::SimVolume> stick_;
  std::unique_ptr<SimNetwork> net_;
  // Borrowed from net_, which owns the NIC; valid only as long as net_ is.
  SimNic *eth0_ = nullptr;
  std::unique_ptr<SimHttpService> http_;
};

TEST_F(TlsAuditTest, AnOrdinaryImageHasNoAudit) {
  EXPECT_EQ(Run(), EFI_SUCCESS);

  EXPECT_TRUE(AuditLines().empty());
  EXPECT_EQ(Log().find("TlsAudit"), std::string::npos);
  // Five requests are the five cycles alone, so no audit port was asked.
  EXPECT_EQ(http_->RequestUrls().size(), 5u);
}

TEST_F(TlsAuditTest, AsksEveryPortInOrderAfterTheCyclesAndBeforeTheSummary) {
  AuditImageRefusingAll();

  EXPECT_EQ(Run(), EFI_SUCCESS);

  std::vector<std::string> expected;
  for (unsigned port = kFirstPort; port < kFirstPort + TLS_AUDIT_PORT_COUNT; port++) expected.push_back(Url(port));
  EXPECT_EQ(AuditUrls(), expected);
  // Only the control reached the server: a HEAD that names its port.
  ASSERT_EQ(http_->Requests().size(), 6u);
  // Index 5 is the sixth request, the first after the cycles. Refused requests appear in
  // RequestUrls() but not in Requests(), which is why ten audit URLs go with a single audit
  // request here.
  EXPECT_EQ(http_->Requests()[5].method, HttpMethodHead);
  EXPECT_EQ(http_->Requests()[5].Header("Host"), "downloads.example.com:8443");

  const auto screen = Screen();
  // The search runs from the end, and base() turns the hit into the position just after the last
  // EFI_SUCCESS line. The audit heading may stand exactly there, hence the <= below.
  const auto fifth = std::find(screen.rbegin(), screen.rend(), "EFI_SUCCESS").base();
  const auto audit = std::find(screen.begin(), screen.end(), "TLS audit: 9 checks and the control on ports 8443-8452");
  const auto summary = std::find(screen.begin(), screen.end(), kSummaryPass);
  EXPECT_TRUE(fifth <= audit && audit < summary) << sim().console.Text();
  std::vector<std::string> lines = {"TLS audit: 9 checks and the control on ports 8443-8452"};
  lines.insert(lines.end(), kRefusedLines.begin(), kRefusedLines.end());
  lines.push_back("TLS audit: 9 checks, 9 refused, 0 accepted");
  EXPECT_EQ(AuditLines(), lines);
  // The same lines in the log; each refusal with its status and its time.
  for (const auto &line : lines) EXPECT_NE(Log().find(line + "\n"), std::string::npos) << line;
  // Only the hour of the time is matched, because the minutes depend on how long the cycles took.
  EXPECT_NE(Log().find("TlsAudit(): expired certificate: port 8444: Request() ended EFI_ABORTED [21] at 1:"),
            std::string::npos)
      << Log();
  // The 3 in brackets is the enumerator's ordinal for 200 OK, not the HTTP code.
  EXPECT_NE(Log().find("TlsAudit(): good certificate (control): port 8443: response head, HTTP status [3] "
                       "SUCCESS HTTP_STATUS_200_OK"),
            std::string::npos);
}

TEST_F(TlsAuditTest, AcceptedCertificatesAreFindingsAndOtherFailuresInconclusive) {
  AuditImageRefusingAll();
  // Removing a port's failure lets its request succeed, which for a check means that the firmware
  // accepted the bad certificate.
  http_->requestFailsOnPort.erase(kFirstPort + 1);                     // expired: accepted
  http_->requestFailsOnPort.erase(kFirstPort + 8);                     // forged signature: accepted
  http_->requestFailsOnPort[kFirstPort + 3] = EFI_NO_MAPPING;          // another name: no route
  http_->requestFailsOnPort[kFirstPort + 6] = EFI_CONNECTION_RESET;    // 1024-bit: nobody listens

  EXPECT_EQ(Run(), EFI_SUCCESS);

  const std::vector<std::string> lines = {
      "TLS audit: 9 checks and the control on ports 8443-8452",
      "TLS audit: good certificate (control): connected",
      "TLS audit: expired certificate: ACCEPTED",
      "TLS audit: not yet valid certificate: refused",
      "TLS audit: certificate for another name: inconclusive (EFI_NO_MAPPING [17])",
      "TLS audit: certificate from an unknown CA: refused",
      "TLS audit: leaf signed by a non-CA certificate: refused",
      "TLS audit: 1024-bit RSA key: inconclusive (EFI_CONNECTION_RESET [105])",
      "TLS audit: SHA-1 signature: refused",
      "TLS audit: forged signature: ACCEPTED",
      "TLS audit: certificate for clients only: refused",
      "Finding: the firmware accepts an expired certificate: an old or leaked certificate stays good forever",
      "Finding: the firmware accepts a certificate whose signature is wrong: it does not check signatures",
      "TLS audit: 9 checks, 5 refused, 2 accepted, 2 inconclusive",
  };
  // Findings follow the last check, in port order, and the counts add up: 9 checks less 2 accepted
  // and 2 inconclusive leave 5 refused.
  EXPECT_EQ(AuditLines(), lines);
  // The audit leaves the cycles' count as it was.
  const auto screen = Screen();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), kSummaryPass), 1);
  // The PC's clock and the dates of the time-bound certificates, for the reader.
  EXPECT_NE(Log().find("TlsAudit(): PC clock 2027-01-01 01:4"), std::string::npos);
  EXPECT_NE(Log().find("TlsAudit(): expired certificate: valid 2020-01-01 to 2021-01-01\n"), std::string::npos);
  EXPECT_NE(Log().find("TlsAudit(): not yet valid certificate: valid 2090-01-01 to 2091-01-01\n"),
            std::string::npos);
}

TEST_F(TlsAuditTest, AClockWithinTheDatesIsNoFinding) {
  AuditImageRefusingAll();
  http_->requestFailsOnPort.erase(kFirstPort + 1);   // expired, but the PC thinks it is 2020
  // Replaces the start time from SetUp() with one inside the certificate's range, 2020-01-01 to
  // 2021-01-01, so that accepting it is correct.
  sim().runtime.SetStartTime({2020, 6, 1, 12, 0, 0});

  EXPECT_EQ(Run(), EFI_SUCCESS);

  const auto lines = AuditLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "TLS audit: expired certificate: the PC's clock (2020-06-01) lies within its dates: set "
                      "the clock and audit again"),
            lines.end());
  EXPECT_EQ(Log().find("Finding: "), std::string::npos);
  // The check still counts as accepted, 8 and 1 making 9; only the finding is withheld.
  EXPECT_EQ(lines.back(), "TLS audit: 9 checks, 8 refused, 1 accepted");
}

TEST_F(TlsAuditTest, AControlThatDoesNotConnectMakesTheAuditVoid) {
  struct Case {
    EFI_STATUS  status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {EFI_ABORTED,
       "TLS audit: void: the control did not connect (EFI_ABORTED [21]): the audit server is not set up on port 8443"},
      {EFI_CONNECTION_RESET, "TLS audit: void: the control did not connect (EFI_CONNECTION_RESET [105]): the "
                             "audit server is not set up on port 8443"},
  };
  for (const auto &c : cases) {
    // The framework has already called SetUp() for the first case and calls TearDown() after the
    // last, so each pass tears down first and leaves a machine standing.
    TearDown();
    SetUp();
    AuditImageRefusingAll();
    // Overrides the one port that AuditImageRefusingAll() leaves working.
    http_->requestFailsOnPort[kFirstPort] = c.status;

    EXPECT_EQ(Run(), EFI_SUCCESS);

    // The status changes only the wording of the control's line, refused or inconclusive; either
    // way the audit is void.
    EXPECT_EQ(AuditLines(),
              (std::vector<std::string>{"TLS audit: 9 checks and the control on ports 8443-8452",
                                        "TLS audit: good certificate (control): " +
                                            std::string(c.status == EFI_ABORTED ? "refused"
                                                                                : "inconclusive (EFI_CONNECTION_RESET [105])"),
                                        c.line}));
    // No check is asked after a void control.
    EXPECT_EQ(AuditUrls(), std::vector<std::string>{Url(kFirstPort)});
  }
}

TEST_F(TlsAuditTest, WithoutAnInterfaceUpTheControlCannotBeAsked) {
  AuditImageRefusingAll();
  // No link: every cycle fails its bring-up, and nobody answers its prompt.
  eth0_->SetLink(false);
  gUnattendedWaitSeconds = 1;

  Run();

  const auto lines = AuditLines();
  // Stops the test when there are no lines, since back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "TLS audit: void: the control could not be asked (EFI_NOT_FOUND [14]): no network interface is up");
  EXPECT_TRUE(http_->RequestUrls().empty());
}

TEST_F(TlsAuditTest, ACancelledRunIsNotAudited) {
  AuditImageRefusingAll();
  // The 2 selects the second appearance of the text, so the first cycle passes and the second is
  // cancelled.
  sim().keyboard.PressWhenScreenShows("Press F6 to cancel", SimKey::F6(), 2);
  sim().keyboard.PressWhenScreenShows("Press [R] to retry, [Esc] to abort.", SimKey::Esc());

  Run();

  EXPECT_EQ(AuditLines(), std::vector<std::string>{"TLS audit: not run: the run was cancelled"});
  // One URL for each of the two cycles started; the audit added none.
  EXPECT_EQ(http_->RequestUrls().size(), 2u);
}

// The formatting takes pool memory: the simulated firmware, nothing else.
class TlsAuditHostTest : public SimTest {};

// Covers hosts with and without a port of their own. The colons inside an IPv6 address's brackets
// must not be taken for the start of a port, so only what follows the closing bracket may be
// replaced.
TEST_F(TlsAuditHostTest, TheAuditPortTakesThePlaceOfHostsOwn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"downloads.example.com", "downloads.example.com:8444"},
      {"10.0.2.100:443", "10.0.2.100:8444"},
      {"[fd77:9::1]", "[fd77:9::1]:8444"},
      {"[fd77:9::1]:8443", "[fd77:9::1]:8444"},
  };
  for (const auto &[host, expected] : cases) {
    CHAR16 url[TLS_AUDIT_HOST_SIZE];
    CHAR8  header[TLS_AUDIT_HOST_SIZE];
    // One call fills both forms of the same text, 16-bit characters for the URL and 8-bit ones for
    // the Host header, so the two cannot name different ports.
    TlsAuditFormatHost(host.c_str(), 8444, url, header);
    EXPECT_EQ(std::string(header), expected) << host;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(url)),
              std::u16string(expected.begin(), expected.end()))
        << host;
  }
}

}  // namespace
