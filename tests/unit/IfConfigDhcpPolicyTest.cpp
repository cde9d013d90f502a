// DHCP bring-up: IfConfigSetDhcpPolicy with its media check, the one-second
// waits and the address wait, on the simulated NICs.
#include <algorithm>
#include <functional>
#include <optional>

#include "IfConfigFixture.h"

namespace {

// The simulated clock counts microseconds, so times in these tests are built as multiples of this
// value, and stall lengths such as 100000 are 0.1 s.
constexpr uint64_t kSecond = kSimUsPerSecond;

// DiscoverOne() has to run before nic(), Start() or Elapsed() is used: it sets the NIC pointer and
// the start time they rely on. A test that needs its lease set before discovery, such as the DNS
// one, adds its own NIC and leaves these helpers alone.
class DhcpPolicyTest : public IfConfigTest {
 protected:
  /// One NIC, discovered; the clock starts at the bring-up.
  IFCONFIG_NIC_DATA *DiscoverOne(const SimNicOptions &options = {}) {
    nic_ = &net().AddNic(options);
    EXPECT_EQ(Discover(), EFI_SUCCESS);
    // Drops the screen output of discovery, so that WaitLines() and ScreenLines() show the
    // bring-up alone. The log is not cleared by this: messages from before the call can still be
    // found in LogLines().
    sim().console.ClearRecording();
    // Taken after Discover(), so time spent in discovery does not count in Elapsed().
    start_ = sim().clock.NowUs();
    return Record(0);
  }

  // Dereferences nic_, which is null until DiscoverOne() has run.
  SimNic  &nic() { return *nic_; }
  uint64_t Start() const { return start_; }
  uint64_t Elapsed() { return sim().clock.NowUs() - start_; }

  /// The countdown and try lines of the screen, in order.
  std::vector<std::string> WaitLines() {
    // Lines are picked by a fixed part of their text and keep their screen order, so a comparison
    // with a full list checks the count, the numbers and the interleaving of countdown and try
    // lines at once.
    std::vector<std::string> lines;
    for (const std::string &line : ScreenLines()) {
      if (line.find("Obtaining IP address") != std::string::npos || line.find("go to next try") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  // Builds the wired form of the line; the wireless form starts with another word and is spelled
  // out in its own test.
  static std::string Waiting(int seconds, const std::string &name = "eth0") {
    return "Ethernet [" + name + "]: Obtaining IP address. Waiting for " + std::to_string(seconds) + " sec.";
  }
  // The number is what is left after the failed try, so the line after Waiting(14) is Try(13), and
  // the last possible one is Try(0).
  static std::string Try(int left) {
    return "IfConfigSetDhcpPolicy(): GetData() Ip4Config2DataTypeInterfaceInfo w/ no IP assigned, go to next try #[" +
           std::to_string(left) + "]";
  }

 private:
  SimNic  *nic_ = nullptr;
  uint64_t start_ = 0;
};

// The address is due at 1 + 1.5 = 2.5 s. The queries at 1 s and 2 s find none and print Try(13)
// and Try(12); the one at 3 s finds it, so the call takes whole seconds and ends at 3 s. Without a
// route the information does not grow, which keeps the buffer-too-small path out of this test.
TEST_F(DhcpPolicyTest, AddressDuringTheSecondWait) {
  IFCONFIG_NIC_DATA *record = DiscoverOne();
  nic().config2.lease.routes.clear();        // the information keeps its size
  nic().config2.dhcpDelayUs = 1500000;       // DHCP is switched on after 1 s

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);

  EXPECT_TRUE(gNicConfigured);
  EXPECT_EQ(Elapsed(), 3 * kSecond);
  ASSERT_EQ(nic().config2.DhcpRequests().size(), 1u);
  EXPECT_EQ(nic().config2.DhcpRequests()[0], Start() + 1 * kSecond);
  EXPECT_EQ(WaitLines(), (std::vector<std::string>{Waiting(14), Try(13), Waiting(13), Try(12), Waiting(12)}));
  EXPECT_EQ(ScreenLines().back(), "PrintStationAddress(): SUCCESS: 10.0.2.15");
  const auto log = LogLines();
  EXPECT_TRUE(Has(log, "IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY"));
  EXPECT_TRUE(Has(log, Try(12)));
  EXPECT_EQ(log.back(), "IfConfigSetDhcpPolicy(): End [0]");
  EXPECT_FALSE(Has(log, Waiting(14)));   // the countdown is for the screen only
}

// Same timing as the test before, but the lease now adds one route entry of three IPv4 addresses,
// 12 bytes: 128 + 12 = 140. The query at 3 s therefore first reports a buffer that is too small.
TEST_F(DhcpPolicyTest, GrownInformationGetsALargerBufferWithoutUsingATry) {
  IFCONFIG_NIC_DATA *record = DiscoverOne();   // 128 bytes, no route yet
  nic().config2.dhcpDelayUs = 1500000;         // the lease brings one route

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);

  EXPECT_EQ(record->IfInfoSize, 140u);
  ASSERT_NE(record->IfInfo, nullptr);
  EXPECT_EQ(record->IfInfo->StationAddress.Addr[0], 10);
  EXPECT_EQ(record->IfInfo->RouteTableSize, 1u);
  // Waiting(12) appears twice because the pass that enlarges the buffer goes round again with the
  // same number. It prints no try line and costs no second, so the elapsed time stays at 3 s.
  EXPECT_EQ(WaitLines(),
            (std::vector<std::string>{Waiting(14), Try(13), Waiting(13), Try(12), Waiting(12), Waiting(12)}));
  EXPECT_EQ(Matching(LogLines(), "EFI_BUFFER_TOO_SMALL"),
            std::vector<std::string>{"IfConfigSetDhcpPolicy(): INFO: GetData() failed w/ EFI_BUFFER_TOO_SMALL"});
  EXPECT_EQ(Elapsed(), 3 * kSecond);
}

TEST_F(DhcpPolicyTest, AddressThatNeverArrivesEndsWithTimeout) {
  IFCONFIG_NIC_DATA *record = DiscoverOne();
  // An empty delay means that the simulated DHCP server never answers.
  nic().config2.dhcpDelayUs.reset();
  gNicConfigured = TRUE;   // from an earlier cycle: cleared by this bring-up

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_TIMEOUT);

  EXPECT_FALSE(gNicConfigured);
  // One second passes before DHCP is requested and one after each of the 14 failed tries: 1 + 14 =
  // 15.
  EXPECT_EQ(Elapsed(), 15 * kSecond);
  std::vector<std::string> expected;
  // Builds 14 pairs, from Waiting(14), Try(13) down to Waiting(1), Try(0).
  for (int seconds = 14; seconds >= 1; --seconds) {
    expected.push_back(Waiting(seconds));
    expected.push_back(Try(seconds - 1));
  }
  EXPECT_EQ(WaitLines(), expected);
  // The station address is printed on the failure path too. The print itself succeeds and shows
  // the address as still zero.
  EXPECT_EQ(ScreenLines().back(), "PrintStationAddress(): SUCCESS: 0.0.0.0");
  // 18 is EFI_TIMEOUT without its error bit.
  EXPECT_EQ(LogLines().back(), "IfConfigSetDhcpPolicy(): End [18]");
}

// Two waits that had no bound: a timer that cannot be armed (it would never
// fire), and an interface that answers every query that its information
// does not fit.  Both bring-ups end in their fifteen seconds.
TEST_F(DhcpPolicyTest, FailedTimerAndEndlessBufferTooSmallStillEndInTime) {
  {
    SCOPED_TRACE("SetTimer fails");
    IFCONFIG_NIC_DATA *record = DiscoverOne();
    nic().config2.dhcpDelayUs.reset();
    sim().FailService("SetTimer").FailAlways(EFI_DEVICE_ERROR);
    EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_TIMEOUT);
    EXPECT_EQ(Elapsed(), 15 * kSecond);
    sim().FailService("SetTimer").Clear();
  }
  {
    SCOPED_TRACE("GetData keeps answering EFI_BUFFER_TOO_SMALL");
    sim().console.ClearRecording();
    IFCONFIG_NIC_DATA *record = Record(0);
    const uint64_t start      = sim().clock.NowUs();
    nic().config2.GetDataFailure(Ip4Config2DataTypeInterfaceInfo).FailAlways(EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_TIMEOUT);
    EXPECT_EQ(sim().clock.NowUs() - start, 15 * kSecond);
    EXPECT_TRUE(Has(WaitLines(), Try(0)));
  }
}

TEST_F(DhcpPolicyTest, WirelessInterfaceCountsDownAsWireless) {
  IFCONFIG_NIC_DATA *record = DiscoverOne({.name = u"wlan0", .wireless = true});
  nic().config2.dhcpDelayUs = 500000;

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);

  EXPECT_EQ(WaitLines().front(), "Wireless [wlan0]: Obtaining IP address. Waiting for 14 sec.");
}

// The firmware takes DHCP set again as no change: a second bring-up (R at
// the prompt) that only set DHCP would wait on the first, failed exchange.
TEST_F(DhcpPolicyTest, SecondBringUpStartsANewDhcpExchange) {
  IFCONFIG_NIC_DATA *record = DiscoverOne();
  nic().config2.dhcpDelayUs.reset();   // no DHCP server answers the first exchange
  ASSERT_EQ(IfConfigSetDhcpPolicy(record), EFI_TIMEOUT);
  ASSERT_EQ(nic().config2.DhcpExchanges().size(), 1u);
  EXPECT_EQ(Matching(LogLines(), "SetData()"),
            std::vector<std::string>{"IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY"})
      << "the first bring-up finds the policy static";

  // The first exchange stays unanswered, so only a new exchange can pick up this delay and bring
  // an address.
  nic().config2.dhcpDelayUs = 1500000;   // the server is up now
  sim().console.ClearRecording();
  // The retry is timed from here, since Start() still marks the first bring-up, 15 s earlier.
  const uint64_t retry = sim().clock.NowUs();

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);

  EXPECT_TRUE(gNicConfigured);
  ASSERT_EQ(nic().config2.DhcpExchanges().size(), 2u);
  // The extra static step adds no wait: the new exchange starts one second into the retry, just as
  // in a first bring-up.
  EXPECT_EQ(nic().config2.DhcpExchanges()[1], retry + 1 * kSecond);
  EXPECT_EQ(nic().config2.Policy(), Ip4Config2PolicyDhcp);
  // The log holds both calls. The first line belongs to the first bring-up, which found a static
  // policy and set DHCP directly; the other two are the static step and the DHCP set of the retry.
  EXPECT_EQ(Matching(LogLines(), "SetData()"),
            (std::vector<std::string>{"IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY",
                                      "IfConfigSetDhcpPolicy(): INFO: SetData() static policy first, for a new DHCP exchange",
                                      "IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY"}));
}

// A first bring-up keeps what the firmware holds: a lease got before the
// application ran (the HTTP Boot of a netbooted PC) is not dropped by a
// static step, and the address is there at the first query.
TEST_F(DhcpPolicyTest, FirstBringUpKeepsTheLeaseTheFirmwareHolds) {
  IFCONFIG_NIC_DATA *record = DiscoverOne();
  nic().config2.BindNow();   // DHCP already, with its lease

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);

  EXPECT_EQ(Elapsed(), 1 * kSecond);
  EXPECT_TRUE(nic().config2.DhcpExchanges().empty());
  EXPECT_TRUE(Matching(LogLines(), "static policy").empty()) << Log();
}

// The static step is a help, not a condition: when it fails, the bring-up
// goes on with the DHCP set as before and says so in the log.
TEST_F(DhcpPolicyTest, FailedStaticStepLeavesTheDhcpSetToGoOn) {
  IFCONFIG_NIC_DATA *record = DiscoverOne();
  nic().config2.dhcpDelayUs = 500000;
  ASSERT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);   // this run's bring-up: DHCP with its lease
  sim().console.ClearRecording();
  const uint64_t calls = nic().config2.SetDataCalls();
  nic().config2.setDataFailure.FailNext(1, EFI_DEVICE_ERROR);

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);

  EXPECT_EQ(nic().config2.SetDataCalls() - calls, 2u);
  EXPECT_EQ(Matching(LogLines(), "SetData()"),
            (std::vector<std::string>{"IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY",
                                      "IfConfigSetDhcpPolicy(): ERROR: SetData() static policy for a new DHCP exchange "
                                      "failed [7] EFI_DEVICE_ERROR",
                                      "IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY"}));
}

// ---- the media check ----

struct LinkCase {
  const char                *name;
  bool                       adapterInfo;
  bool                       linkUp;
  std::optional<EFI_STATUS>  adapterState;       ///< what the adapter reports instead of the link
  bool                       adapterUnsupported;  ///< the adapter does not report media state
  // Also selects which half of the test body runs: EFI_NO_MEDIA expects the full link wait, any
  // other value expects DHCP to start.
  EFI_STATUS                 returned;
};

// The rows cover both sources of the link state. Without adapter information, or with an adapter
// that does not report media state, the answer has to come from Simple Network; an adapter that
// answers EFI_NOT_READY must not stop the bring-up.
const LinkCase kLinkCases[] = {
    {"AdapterReportsNoMedia", true, false, std::nullopt, false, EFI_NO_MEDIA},
    {"SimpleNetworkSeesNoLink", false, false, std::nullopt, false, EFI_NO_MEDIA},
    {"AdapterWithoutMediaStateFallsBack", true, false, std::nullopt, true, EFI_NO_MEDIA},
    {"AdapterNotReadyCountsAsLink", true, true, EFI_NOT_READY, false, EFI_SUCCESS},
    {"SimpleNetworkSeesLink", false, true, std::nullopt, false, EFI_SUCCESS},
};

class MediaCheckTest : public DhcpPolicyTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(MediaCheckTest, NoLinkWithinFiveSecondsStartsNoDhcp) {
  const LinkCase &link = GetParam();
  IFCONFIG_NIC_DATA *record = DiscoverOne({.adapterInfo = link.adapterInfo});
  nic().config2.dhcpDelayUs = 500000;
  // Pulled after start-up: Simple Network still shows the old state until
  // its status is read again.
  nic().SetLink(link.linkUp);
  // The adapter information object is touched only for a NIC that was created with one.
  if (link.adapterInfo) {
    nic().adapterInfo->mediaState        = link.adapterState;
    nic().adapterInfo->reportsMediaState = !link.adapterUnsupported;
  }
  // Set beforehand so that the no-media branch can tell "left alone" from "cleared". The media
  // check returns before the flag is reset, unlike the later failures in BringUpFailureTest.
  gNicConfigured = TRUE;

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), link.returned);

  if (link.returned == EFI_NO_MEDIA) {
    EXPECT_TRUE(gNicConfigured);   // untouched
    // A link that may yet come back is read every 0.1 s for 5 s.
    EXPECT_EQ(sim().clock.Stalls(), std::vector<uint64_t>(50, 100000));
    EXPECT_EQ(Elapsed(), 5 * kSecond);
    EXPECT_TRUE(nic().config2.DhcpRequests().empty());
    EXPECT_TRUE(WaitLines().empty());
    // The detection call itself succeeds, hence the 0 and EFI_SUCCESS; the missing link is
    // reported through the separate media status. MediaFailureTest covers the reverse, where the
    // call fails.
    EXPECT_TRUE(sim().console.ContainsInOrder({
        "IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() failed (0) EFI_SUCCESS, "
        "MediaStatus: EFI_NO_MEDIA\n",
        "PrintStationAddress(): SUCCESS: 0.0.0.0\n"}));
    const auto log = LogLines();
    // Compares the last four log lines as a block, so an extra message among them fails the test.
    // 12 is EFI_NO_MEDIA without its error bit.
    const std::vector<std::string> tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "IfConfigSetDhcpPolicy(): INFO: Waited 5000 ms for the link",
                        "IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() failed [0] Media [12]",
                        "PrintStationAddress(): SUCCESS: 0.0.0.0",
                        "IfConfigSetDhcpPolicy(): End [12]",
                    }));
  } else {
    ASSERT_EQ(nic().config2.DhcpRequests().size(), 1u);
    EXPECT_EQ(nic().config2.DhcpRequests()[0], Start() + 1 * kSecond) << "a present link is not waited for";
    EXPECT_FALSE(sim().console.Contains("NetLibDetectMediaWaitTimeout"));
    EXPECT_TRUE(Matching(LogLines(), "for the link").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Links, MediaCheckTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- a link that comes back ----

struct LinkBackCase {
  const char   *name;
  SimNicOptions options;
  bool          resetFirst;   ///< the operator's retry: every controller reset, then the bring-up
  // Expected link wait in milliseconds. The link is polled every 0.1 s, so the delays in the table
  // are multiples of 100 ms and the wait matches them exactly.
  int           waitedMs;
};

const LinkBackCase kLinkBackCases[] = {
    {"CopperLinkAMomentAfterTheDriverStarts", {.linkUpAfterUs = 800000}, false, 800},
    {"CopperRenegotiatingAfterTheReset", {.renegotiationUs = 2500000}, true, 2500},
    {"WifiAssociatingAgainAfterTheReset", {.name = u"wlan0", .wireless = true, .renegotiationUs = 2500000}, true,
     2500},
};

class LinkBackTest : public DhcpPolicyTest, public ::testing::WithParamInterface<LinkBackCase> {};

TEST_P(LinkBackTest, IsWaitedForAndBroughtUp) {
  const LinkBackCase &link = GetParam();
  IFCONFIG_NIC_DATA *record = DiscoverOne(link.options);
  nic().config2.dhcpDelayUs = 500000;
  // The reset must come before the bring-up is timed, because the renegotiation that the bring-up
  // has to sit out starts with it. The assertion on one reset call makes sure that the link really
  // was disturbed; otherwise there would be nothing to wait for.
  if (link.resetFirst) {
    nic().snp.SupportStatistics({});
    nic().snp.resetResult = EFI_SUCCESS;   // a real adapter's reset works
    PrivateIfConfigResetAll();
    ASSERT_EQ(nic().snp.ResetCalls().size(), 1u);
  }
  sim().console.ClearRecording();
  const uint64_t bringUp = sim().clock.NowUs();

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);

  EXPECT_TRUE(gNicConfigured);
  ASSERT_EQ(nic().config2.DhcpRequests().size(), 1u);
  // The link wait comes on top of the usual second before DHCP. For 2500 ms that is 2500 * 1000 +
  // 1000000 us, so the request goes out 3.5 s after the bring-up began.
  EXPECT_EQ(nic().config2.DhcpRequests()[0], bringUp + link.waitedMs * 1000 + 1 * kSecond);
  EXPECT_TRUE(Has(LogLines(), "IfConfigSetDhcpPolicy(): INFO: Waited " + std::to_string(link.waitedMs) +
                                  " ms for the link"));
  EXPECT_FALSE(sim().console.Contains("EFI_NO_MEDIA"));
  EXPECT_EQ(ScreenLines().back(), "PrintStationAddress(): SUCCESS: 10.0.2.15");
}

INSTANTIATE_TEST_SUITE_P(Links, LinkBackTest, ::testing::ValuesIn(kLinkBackCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct MediaFailure {
  const char                                *name;
  bool                                       adapterInfo;
  // Takes the whole simulation as well as the NIC, because one case removes a protocol from the
  // handle database instead of making a NIC call fail.
  std::function<void(Sim &, SimNic &)>       arm;
  EFI_STATUS                                 returned;
  int                                        shown;   ///< the status's low 32 bits
  const char                                *statusName;
};

// Each row breaks a different step of reading the link: the Simple Network status, the adapter
// query, and finding Simple Network on the handle at all.
const MediaFailure kMediaFailures[] = {
    {"FallbackDetectionFails", false,
     [](Sim &, SimNic &nic) { nic.snp.getStatusFailure.FailAlways(EFI_DEVICE_ERROR); }, EFI_DEVICE_ERROR, 7,
     "EFI_DEVICE_ERROR"},
    {"AdapterQueryFails", true,
     [](Sim &, SimNic &nic) { nic.adapterInfo->getInformationFailure.FailAlways(EFI_DEVICE_ERROR); },
     EFI_DEVICE_ERROR, 7, "EFI_DEVICE_ERROR"},
    {"NoSimpleNetworkHandle", false,
     [](Sim &sim, SimNic &nic) { sim.handles.Uninstall(nic.Handle(), kSimSimpleNetworkGuid); },
     EFI_INVALID_PARAMETER, 2, "EFI_INVALID_PARAMETER"},
};

class MediaFailureTest : public DhcpPolicyTest, public ::testing::WithParamInterface<MediaFailure> {};

// An error while reading the link state is not treated like a missing link. It is returned at
// once, with no time spent on the 5 s wait and no DHCP request, and the media status is printed as
// 0 because none was obtained.
TEST_P(MediaFailureTest, UnreadableLinkStateEndsTheCall) {
  const MediaFailure &failure = GetParam();
  IFCONFIG_NIC_DATA *record = DiscoverOne({.adapterInfo = failure.adapterInfo});
  // Armed after DiscoverOne(), so that discovery still works and the failure hits the bring-up.
  failure.arm(sim(), nic());

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), failure.returned);

  const std::string shown = std::to_string(failure.shown);
  EXPECT_TRUE(Has(LogLines(), "IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() API failed [" + shown +
                                  "] Media [0]"));
  EXPECT_TRUE(Has(ScreenLines(), "IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() failed (" + shown +
                                     ") " + failure.statusName + ", MediaStatus: 0"));
  EXPECT_TRUE(nic().config2.DhcpRequests().empty());
  EXPECT_EQ(Elapsed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Failures, MediaFailureTest, ::testing::ValuesIn(kMediaFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- failures after the media check ----

struct BringUpFailure {
  const char                           *name;
  std::function<void(Sim &, SimNic &)>  arm;
  EFI_STATUS                            returned;
  std::string                           screenLine;
  // Whether the failure comes late enough for a DHCP request to have gone out already.
  bool                                  dhcpStarted;
};

// The rows follow the order of the bring-up: creating the timer, setting the policy, querying the
// address. In the last row one information query passes without an address and the second fails,
// so DHCP is already running by then.
const BringUpFailure kBringUpFailures[] = {
    {"NoTimer", [](Sim &sim, SimNic &) { sim.FailService("CreateEvent").FailNext(1, EFI_OUT_OF_RESOURCES); },
     EFI_OUT_OF_RESOURCES, "IfConfigSetDhcpPolicy(): ERROR: Could not create Timer event", false},
    {"PolicyRefused", [](Sim &, SimNic &nic) { nic.config2.setDataFailure.FailNext(1, EFI_DEVICE_ERROR); },
     EFI_DEVICE_ERROR, "IfConfigSetDhcpPolicy(): ERROR: SetData() EFI_IP4_CONFIG2_POLICY failed 7 EFI_DEVICE_ERROR",
     false},
    {"InformationQueryFails",
     [](Sim &, SimNic &nic) { nic.config2.GetDataFailure(Ip4Config2DataTypeInterfaceInfo).FailNth(2, EFI_NO_MAPPING); },
     EFI_NO_MAPPING,
     "IfConfigSetDhcpPolicy(): ERROR: GetData() Ip4Config2DataTypeInterfaceInfo failed [17] EFI_NO_MAPPING", true},
};

class BringUpFailureTest : public DhcpPolicyTest, public ::testing::WithParamInterface<BringUpFailure> {};

TEST_P(BringUpFailureTest, EndsAtOnceWithItsOwnStatus) {
  const BringUpFailure &failure = GetParam();
  IFCONFIG_NIC_DATA *record = DiscoverOne();
  // Starts as TRUE to show that a bring-up which gets past the media check clears the flag even
  // when it fails afterwards.
  gNicConfigured = TRUE;
  failure.arm(sim(), nic());

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), failure.returned);

  EXPECT_FALSE(gNicConfigured);
  EXPECT_TRUE(Has(ScreenLines(), failure.screenLine)) << sim().console.Text();
  EXPECT_EQ(nic().config2.DhcpRequests().empty(), !failure.dhcpStarted);
  // The latest failure is that of the second information query, one second after the first, so two
  // seconds bound all the rows.
  EXPECT_LE(Elapsed(), 2 * kSecond);
  // The cast keeps the low 32 bits and so drops the error bit at the top of a 64-bit status:
  // EFI_DEVICE_ERROR, 0x8000000000000007, is logged as 7.
  EXPECT_EQ(LogLines().back(), "IfConfigSetDhcpPolicy(): End [" +
                                   std::to_string(static_cast<int32_t>(failure.returned)) + "]");
}

INSTANTIATE_TEST_SUITE_P(Failures, BringUpFailureTest, ::testing::ValuesIn(kBringUpFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the record that lost its interface information ----

TEST_F(DhcpPolicyTest, RecordThatLostItsInformationRecoversOnTheRetry) {
  IFCONFIG_NIC_DATA *record = DiscoverOne();
  nic().config2.dhcpDelayUs = 500000;
  // 140 bytes is the information with one route. The 128-byte form can still be allocated, so the
  // call fails only once the lease has arrived.
  sim().pool.FailAllocationsOfSize(140);   // the grown buffer cannot be had

  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(record->IfInfo, nullptr);
  EXPECT_EQ(record->IfInfoSize, 0u) << "no buffer, no size: the next query asks for the size";
  EXPECT_TRUE(Has(ScreenLines(), "IfConfigSetDhcpPolicy(): ERROR: AllocateZeroPool #2 for GetData() failed"));
  // The station-address line of a missing address has no line break.
  EXPECT_TRUE(Has(LogLines(), "PrintStationAddress(): ERROR: Station Ip Address ErrorIfConfigSetDhcpPolicy(): End [9]"));
  // The name is read from the interface information, so it is gone together with the buffer. This
  // is why the countdown of the retry prints "<null string>".
  EXPECT_EQ(IfConfigInterfaceName(record), nullptr);

  // The operator retries: the same record is brought up again, by a DHCP
  // exchange of its own, and each query that finds the information grown
  // gets its buffer without using a try (128 bytes first, 140 with the lease).
  sim().pool.ClearFailures();
  sim().console.ClearRecording();
  EXPECT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);

  // The first pass finds a size of 0 and gets 128 bytes, the second finds no address and uses a
  // try, the third grows the buffer to 140, the fourth finds the address. The name stays "<null
  // string>" even after the buffer is back, so the countdown keeps using the name it had at the
  // start of the call.
  EXPECT_EQ(WaitLines(), (std::vector<std::string>{Waiting(14, "<null string>"), Waiting(14, "<null string>"), Try(13),
                                                   Waiting(13, "<null string>"), Waiting(13, "<null string>")}));
  // One exchange belongs to the failed call, which did obtain a lease, and one to the retry.
  EXPECT_EQ(nic().config2.DhcpExchanges().size(), 2u);
  ASSERT_NE(record->IfInfo, nullptr);
  EXPECT_EQ(record->IfInfoSize, 140u);
  EXPECT_EQ(ScreenLines().back(), "PrintStationAddress(): SUCCESS: 10.0.2.15");
  EXPECT_EQ(IfConfigInterfaceName(record), std::u16string_view(u"eth0"));
}

// The DNS servers come with the lease: discovery, before DHCP, finds none
// (and says so); the bring-up reads them again once the address is there,
// so a lease without a DNS server is told apart from one with servers.
struct DnsAfterDhcpCase {
  const char                   *name;
  std::vector<EFI_IPv4_ADDRESS> servers;
  UINT32                        count;
  std::vector<std::string>      lines;
  /// The DNS server queries of the bring-up (1 = its size query) that answer otherwise.
  std::function<void(SimFailureSwitch &)> answers = nullptr;
};

// GoogleTest finds this overload by argument type and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const DnsAfterDhcpCase &c, std::ostream *os) { *os << c.name; }

class DnsAfterDhcpTest : public DhcpPolicyTest, public ::testing::WithParamInterface<DnsAfterDhcpCase> {};

TEST_P(DnsAfterDhcpTest, AreReadAgainAndLoggedOnceTheAddressIsThere) {
  const DnsAfterDhcpCase &c = GetParam();
  net().AddNic().config2.lease.dnsServers = c.servers;
  ASSERT_EQ(Discover(), EFI_SUCCESS);
  IFCONFIG_NIC_DATA *record = Record(0);
  EXPECT_TRUE(Has(LogLines(), "IfConfigGetInterfaceInfo2(): GetData() Ip4Config2DataTypeDnsServer returned zero DNS"));
  EXPECT_EQ(record->DnsCount, 0u);
  if (c.answers) {
    c.answers(net().Nic(0).config2.GetDataFailure(Ip4Config2DataTypeDnsServer));
  }

  ASSERT_EQ(IfConfigSetDhcpPolicy(record), EFI_SUCCESS);

  EXPECT_EQ(record->DhcpDnsCount, c.count);
  std::vector<std::string> log = LogLines();
  if (c.lines.empty()) {
    EXPECT_TRUE(Has(log, "IfConfigSetDhcpPolicy(): ERROR: GetData() Ip4Config2DataTypeDnsServer after DHCP failed [7]"))
        << Log();
    return;
  }
  auto dns = std::find_if(log.begin(), log.end(), [](const std::string &line) {
    return line.rfind("IfConfigSetDhcpPolicy(): INFO: ", 0) == 0 && line.find("DNS server") != std::string::npos;
  });
  ASSERT_NE(dns, log.end());
  EXPECT_EQ(std::vector<std::string>(dns, dns + c.lines.size()), c.lines);
  EXPECT_EQ(*(dns + c.lines.size()), "PrintStationAddress(): SUCCESS: 10.0.2.15");
}

INSTANTIATE_TEST_SUITE_P(
    , DnsAfterDhcpTest,
    ::testing::Values(DnsAfterDhcpCase{"TwoServers",
                                       {{{10, 0, 2, 3}}, {{192, 168, 7, 254}}},
                                       2,
                                       {"IfConfigSetDhcpPolicy(): INFO: DNS server [10.0.2.3]",
                                        "IfConfigSetDhcpPolicy(): INFO: DNS server [192.168.7.254]"}},
                      DnsAfterDhcpCase{"NoServer", {}, 0, {"IfConfigSetDhcpPolicy(): INFO: no DNS server after DHCP"}},
                      // A firmware that answers the size query with success and nothing to give.
                      DnsAfterDhcpCase{"NoServerAsSuccess",
                                       {{{10, 0, 2, 3}}},
                                       0,
                                       {"IfConfigSetDhcpPolicy(): INFO: no DNS server after DHCP"},
                                       [](SimFailureSwitch &s) { s.FailNth(1, EFI_SUCCESS); }},
                      // The list grew between the size query and the read: read again.
                      DnsAfterDhcpCase{"ListGrewBetweenTheReads",
                                       {{{10, 0, 2, 3}}, {{192, 168, 7, 254}}},
                                       2,
                                       {"IfConfigSetDhcpPolicy(): INFO: DNS server [10.0.2.3]",
                                        "IfConfigSetDhcpPolicy(): INFO: DNS server [192.168.7.254]"},
                                       [](SimFailureSwitch &s) { s.FailNth(2, EFI_BUFFER_TOO_SMALL); }},
                      DnsAfterDhcpCase{"SecondReadFails",
                                       {{{10, 0, 2, 3}}},
                                       0,
                                       {},
                                       [](SimFailureSwitch &s) { s.FailNth(2, EFI_DEVICE_ERROR); }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
