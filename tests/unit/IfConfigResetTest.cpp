// Interface reset and NIC diagnostics: PrivateIfConfigResetAll on the
// simulated NICs.
#include <algorithm>
#include <functional>
#include <optional>

#include "IfConfigFixture.h"
#include "netif/IfConfigInternal.h"

namespace {

constexpr uint64_t kPauseUs = 100000;

class ResetTest : public IfConfigTest {
 protected:
  /// Discover the NICs added so far and bring the first one up.
  void DiscoverAndBringUp() {
    ASSERT_EQ(Discover(), EFI_SUCCESS);
    ASSERT_EQ(IfConfigSetDhcpPolicy(Record(0)), EFI_SUCCESS);
    Entries().at(0)->Configured = TRUE;
    sim().console.ClearRecording();
    logBefore_ = LogLines().size();
  }

  /// The log lines written since DiscoverAndBringUp.
  std::vector<std::string> NewLogLines() const {
    auto lines = LogLines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(logBefore_), lines.end());
  }

  /// Counters 1, 2, 3, ... with two edge values of the "%d" view.
  static EFI_NETWORK_STATISTICS Counters() {
    EFI_NETWORK_STATISTICS counters{};
    auto *values = reinterpret_cast<UINT64 *>(&counters);
    for (size_t i = 0; i < sizeof(counters) / sizeof(UINT64); ++i) {
      values[i] = i + 1;
    }
    counters.RxTotalBytes = 0x80000000ULL;    // top bit of the low 32 bits: negative
    counters.TxTotalBytes = 0x100000000ULL;   // 2 to the 32: shows 0
    return counters;
  }

  size_t logBefore_ = 0;
};

TEST_F(ResetTest, EmptyListOnlyLogsTheCall) {
  PrivateIfConfigResetAll();   // no list at all
  MakeList();
  PrivateIfConfigResetAll();   // a list without entries

  EXPECT_EQ(Log(), "PrivateIfConfigResetAll()\nPrivateIfConfigResetAll()\n");
  EXPECT_EQ(sim().console.Text(), "");
}

TEST_F(ResetTest, EthernetOnOvmfShowsIdentityModeAndTheStatisticsFailure) {
  SimNic &eth0 = net().AddNic();
  DiscoverAndBringUp();
  const auto before = Entries();

  PrivateIfConfigResetAll();

  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{
                               "INFO: Status of [eth0]",
                               "MAC address: 52.54.00.00.00.01",
                               "StationAddress: 10.0.2.15",
                               "SubnetMask: 255.255.255.0",
                               "EFI_SIMPLE_NETWORK_MODE Revision[65536]",
                               "State[2]: 0 Stopped, 1 Started, 2 Initialized, 3 MaxState",
                               "Maximum packet size supported by network interface: 1500 byte",
                               "1: Network interface can transmit more than one packet at a time [1]",
                               "1: Connected to the network interface [1]",
                               "ERROR: Calling Statistics() EFI_UNSUPPORTED. Size 208",
                           }));
  EXPECT_EQ(NewLogLines(), (std::vector<std::string>{
                               "PrivateIfConfigResetAll()",
                               "INFO: Status of [eth0]",
                               "State[2]: 0 Stopped, 1 Started, 2 Initialized, 3 MaxState ",
                               "Maximum packet size supported by network interface: 1500 byte",
                               "1: Network interface can transmit more than one packet at a time [1]",
                               "1: Connected to the network interface [1]",
                               "ERROR: Calling Statistics() 3 ",
                           }));
  // A failed Statistics skips the scan and the reset, as on this firmware.
  ASSERT_EQ(eth0.snp.StatisticsCalls().size(), 1u);
  EXPECT_FALSE(eth0.snp.StatisticsCalls()[0].reset);
  EXPECT_EQ(eth0.snp.StatisticsCalls()[0].sizeIn, 208u);
  EXPECT_TRUE(eth0.snp.ResetCalls().empty());
  // The list, its records and the bring-up state are left as they were.
  EXPECT_EQ(Entries(), before);
  EXPECT_TRUE(Entries()[0]->Configured);
  EXPECT_TRUE(gNicConfigured);
  EXPECT_GT(sim().handles.OpenCalls(), 0u);
  EXPECT_TRUE(sim().handles.UnbalancedOpens().empty()) << sim().handles.DescribeOpens(sim().handles.UnbalancedOpens());
}

TEST_F(ResetTest, EthernetWithCountersLogsAllOfThemAndResets) {
  SimNic &eth0 = net().AddNic();
  eth0.snp.SupportStatistics(Counters());
  eth0.snp.resetResult = EFI_SUCCESS;
  DiscoverAndBringUp();

  PrivateIfConfigResetAll();

  const auto log = NewLogLines();
  const std::vector<std::string> counters(log.end() - 27, log.end() - 1);
  EXPECT_EQ(counters, (std::vector<std::string>{
                          "RxTotalFrames [1]",      "RxGoodFrames [2]",        "RxUndersizeFrames [3]",
                          "RxOversizeFrames [4]",   "RxDroppedFrames [5]",     "RxUnicastFrames [6]",
                          "RxBroadcastFrames [7]",  "RxMulticastFrames [8]",   "RxCrcErrorFrames [9]",
                          "RxTotalBytes [-2147483648]", "TxTotalFrames [11]",  "TxGoodFrames [12]",
                          "TxUndersizeFrames [13]", "TxOversizeFrames [14]",   "TxDroppedFrames [15]",
                          "TxUnicastFrames [16]",   "TxBroadcastFrames [17]",  "TxMulticastFrames [18]",
                          "TxCrcErrorFrames [19]",  "TxTotalBytes [0]",        "Collisions [21]",
                          "UnsupportedProtocol [22]", "RxDuplicatedFrames [23]", "RxDecryptErrorFrames [24]",
                          "TxErrorFrames [25]",     "TxRetryFrames [26]",
                      }));
  EXPECT_EQ(log.back(), "SUCCESS: NIC reset");
  EXPECT_EQ(ScreenLines().back(), "SUCCESS: NIC reset");
  EXPECT_FALSE(sim().console.Contains("RxTotalFrames"));
  EXPECT_FALSE(sim().console.Contains("GetNetworks"));
  EXPECT_EQ(eth0.snp.ResetCalls(), std::vector<BOOLEAN>{TRUE});
  EXPECT_EQ(eth0.snp.Counters()->RxGoodFrames, 2u);   // not cleared
}

TEST_F(ResetTest, FailedResetIsReportedByName) {
  SimNic &eth0 = net().AddNic();
  eth0.snp.SupportStatistics(Counters());   // resetResult stays EFI_UNSUPPORTED, as OVMF
  DiscoverAndBringUp();

  PrivateIfConfigResetAll();

  EXPECT_EQ(NewLogLines().back(), "ERROR: Reset() failed [3]");
  EXPECT_EQ(ScreenLines().back(), "ERROR: Reset() failed [EFI_UNSUPPORTED]");
}

TEST_F(ResetTest, FirstInterfaceWithoutSimpleNetworkLeavesTheSecondFullyReported) {
  SimNic &eth0 = net().AddNic({.name = u"eth0"});
  SimNic &eth1 = net().AddNic({.name = u"eth1", .mac = {0x52, 0x54, 0x00, 0x00, 0x00, 0x02}});
  eth1.snp.SupportStatistics(Counters());
  eth1.snp.resetResult = EFI_SUCCESS;
  DiscoverAndBringUp();
  sim().handles.FailureOf("OpenProtocol", eth0.Handle(), kSimSimpleNetworkGuid).FailAlways(EFI_ACCESS_DENIED);

  PrivateIfConfigResetAll();

  EXPECT_TRUE(sim().console.ContainsInOrder({"INFO: Status of [eth0]\n",
                                             "ERROR: OpenProtocol EFI_SIMPLE_NETWORK_PROTOCOL failed [EFI_ACCESS_DENIED]\n",
                                             "INFO: Status of [eth1]\n", "EFI_SIMPLE_NETWORK_MODE Revision[65536]\n",
                                             "SUCCESS: NIC reset\n"}));
  EXPECT_TRUE(Has(NewLogLines(), "ERROR: OpenProtocol EFI_SIMPLE_NETWORK_PROTOCOL failed [15]"));
  EXPECT_TRUE(eth0.snp.StatisticsCalls().empty());
  EXPECT_EQ(eth1.snp.ResetCalls().size(), 1u);
}

TEST_F(ResetTest, RecordWithoutInformationSkipsOnlyTheIdentity) {
  SimNic &eth0 = net().AddNic();
  eth0.snp.SupportStatistics(Counters());
  eth0.snp.resetResult = EFI_SUCCESS;
  DiscoverAndBringUp();
  FreePool(Record(0)->IfInfo);   // as a failed buffer replacement leaves it
  Record(0)->IfInfo = nullptr;

  PrivateIfConfigResetAll();

  EXPECT_EQ(ScreenLines().front(), "EFI_SIMPLE_NETWORK_MODE Revision[65536]");
  EXPECT_EQ(ScreenLines().back(), "SUCCESS: NIC reset");
}

// ---- the Wi-Fi scan ----

struct ScanCase {
  const char             *name;
  std::optional<uint64_t> delayUs;   ///< from GetNetworks to the scan's end; empty: never
  std::string             line;
  size_t                  pauses;
  bool                    tokenKept;
};

const ScanCase kScanCases[] = {
    {"CompletedBeforeTheFirstCheck", 0, "GetNetworks SUCCESS [0]", 0, false},
    {"CompletesDuringTheThirdPause", 250000, "GetNetworks SUCCESS [3]", 3, false},
    // Seen only after the 50th pause: still a time-out, but the scan itself
    // has completed, so its token is released.
    {"CompletesDuringTheLastPause", 4950000, "ERROR: GetNetworks timeout", 50, false},
    {"NeverCompletes", std::nullopt, "ERROR: GetNetworks timeout", 50, true},
};

class WifiScanTest : public ResetTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(WifiScanTest, ScanLinesThenTheReset) {
  const ScanCase &scan = GetParam();
  SimNic &wlan = net().AddNic({.name = u"wlan0", .wireless = true});
  wlan.snp.SupportStatistics(Counters());
  wlan.snp.resetResult = EFI_SUCCESS;
  wlan.wifi->scanDelayUs = scan.delayUs;
  DiscoverAndBringUp();
  const size_t stallsBefore = sim().clock.Stalls().size();

  PrivateIfConfigResetAll();

  auto screen = ScreenLines();
  const std::vector<std::string> tail(screen.end() - 4, screen.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL SUCCESS", "GetNetworks() SUCCESS",
                                            scan.line, "SUCCESS: NIC reset"}));
  const std::vector<uint64_t> stalls(sim().clock.Stalls().begin() + static_cast<long>(stallsBefore),
                                     sim().clock.Stalls().end());
  EXPECT_EQ(stalls, std::vector<uint64_t>(scan.pauses, kPauseUs));
  EXPECT_EQ(wlan.snp.ResetCalls().size(), 1u);
  // Started at the level of its own notification, waited for below it.
  EXPECT_EQ(wlan.wifi->GetNetworksTpls(), std::vector<EFI_TPL>{TPL_CALLBACK});
  EXPECT_EQ(sim().events.CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
  if (scan.tokenKept) {
    // The driver may still write into the token: it stays, with its event.
    ExpectPoolLeftovers({sizeof(IFCONFIG_WIFI_SCAN)});
    ExpectOpenEvents(1);
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, WifiScanTest, ::testing::ValuesIn(kScanCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The done flag is shared: wlan0's scan, timed out, completes during
// wlan1's wait and ends it.  wlan1's driver still holds wlan1's token, so
// the token, its event and the result to come must stay.
TEST_F(ResetTest, LateScanOfTheFirstInterfaceLeavesTheSecondTokenToItsDriver) {
  SimNic &wlan0 = net().AddNic({.name = u"wlan0", .wireless = true});
  SimNic &wlan1 = net().AddNic({.name = u"wlan1", .mac = {0x52, 0x54, 0x00, 0x00, 0x00, 0x02}, .wireless = true});
  for (SimNic *wlan : {&wlan0, &wlan1}) {
    wlan->snp.SupportStatistics(Counters());
    wlan->snp.resetResult = EFI_SUCCESS;
  }
  wlan0.wifi->scanDelayUs = 5500000;   // 0.5 s into wlan1's wait
  wlan1.wifi->scanDelayUs = 2000000;
  DiscoverAndBringUp();

  PrivateIfConfigResetAll();
  sim().clock.Advance(2 * kSimUsPerSecond);   // wlan1's driver completes its scan

  EXPECT_TRUE(sim().console.ContainsInOrder({"INFO: Status of [wlan0]\n", "ERROR: GetNetworks timeout\n",
                                             "SUCCESS: NIC reset\n", "INFO: Status of [wlan1]\n",
                                             "GetNetworks() SUCCESS\n", "GetNetworks SUCCESS [5]\n",
                                             "SUCCESS: NIC reset\n"}));
  EXPECT_EQ(wlan1.wifi->ScanCompletions().size(), 1u);
  const size_t result = offsetof(EFI_80211_GET_NETWORKS_RESULT, NetworkDesc) + 2 * sizeof(EFI_80211_NETWORK_DESCRIPTION);
  ExpectPoolLeftovers({sizeof(IFCONFIG_WIFI_SCAN), result, sizeof(IFCONFIG_WIFI_SCAN), result});
  ExpectOpenEvents(2);
}

// A scan kept because its wait ended early stays while its driver holds it
// (a release then would let the driver write into a freed block: the
// simulation reports that, and so would AddressSanitizer), and is released
// at the first reset after it completed.
TEST_F(ResetTest, KeptScanIsReleasedAtTheNextResetOnceItCompleted) {
  SimNic &wlan = net().AddNic({.name = u"wlan0", .wireless = true});
  wlan.snp.SupportStatistics(Counters());
  wlan.snp.resetResult = EFI_SUCCESS;
  wlan.wifi->scanDelayUs = 20 * kSimUsPerSecond;   // past this wait and the next reset
  DiscoverAndBringUp();
  auto liveScans = [this] {
    const std::vector<SimPool::Block> blocks = sim().pool.LiveBlocks();
    return std::count_if(blocks.begin(), blocks.end(),
                         [](const SimPool::Block &block) { return block.size == sizeof(IFCONFIG_WIFI_SCAN); });
  };

  PrivateIfConfigResetAll();
  ASSERT_TRUE(sim().console.Contains("ERROR: GetNetworks timeout\n"));
  ASSERT_EQ(liveScans(), 1);

  wlan.wifi->scanDelayUs = 0;   // the next scans complete at once
  PrivateIfConfigResetAll();
  EXPECT_EQ(liveScans(), 1) << "a scan still pending was released";
  EXPECT_EQ(sim().events.OpenCount(), 1u);

  sim().clock.Advance(20 * kSimUsPerSecond);
  ASSERT_EQ(wlan.wifi->ScanCompletions().size(), 2u);
  PrivateIfConfigResetAll();
  // The kept scan, its event and the result its driver handed over are
  // gone (the fixture checks the pool and the events at the end).
  EXPECT_EQ(liveScans(), 0) << sim().pool.DescribeLive();
  EXPECT_EQ(sim().events.OpenCount(), 0u);
  EXPECT_EQ(wlan.snp.ResetCalls().size(), 3u);
}

TEST_F(ResetTest, WifiProtocolThatCannotBeOpenedSkipsTheReset) {
  SimNic &wlan = net().AddNic({.name = u"wlan0", .wireless = true});
  wlan.snp.SupportStatistics(Counters());
  wlan.snp.resetResult = EFI_SUCCESS;
  DiscoverAndBringUp();
  sim().handles.FailureOf("OpenProtocol", wlan.Handle(), kSimWiFi2Guid).FailAlways(EFI_UNSUPPORTED);

  PrivateIfConfigResetAll();

  EXPECT_EQ(ScreenLines().back(), "ERROR: EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL failed [EFI_UNSUPPORTED]");
  EXPECT_EQ(NewLogLines().back(), "ERROR: EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL failed [3]");
  EXPECT_TRUE(wlan.snp.ResetCalls().empty());
  EXPECT_EQ(wlan.wifi->GetNetworksCalls(), 0u);
}

// Every failure on the way to the scan is reported on the screen, and the
// controller reset still follows.
struct ScanStartFailure {
  const char                                *name;
  std::function<void(Sim &, SimNic &)>       arm;
  std::string                                line;
};

const ScanStartFailure kScanStartFailures[] = {
    {"NoPoolForToken",
     [](Sim &sim, SimNic &) { sim.pool.FailAllocationsOfSize(sizeof(IFCONFIG_WIFI_SCAN)); },
     "EFI_80211_GET_NETWORKS_TOKEN AllocateZeroPool() failed"},
    {"NoEvent", [](Sim &sim, SimNic &) { sim.FailService("CreateEvent").FailNext(1, EFI_OUT_OF_RESOURCES); },
     "ERROR: GetNetworksToken Event Creation Failed"},
    {"GetNetworksRefused", [](Sim &, SimNic &nic) { nic.wifi->getNetworksFailure.FailAlways(EFI_NOT_READY); },
     "ERROR: GetNetworks() Failed [6]"},
};

class ScanStartFailureTest : public ResetTest, public ::testing::WithParamInterface<ScanStartFailure> {};

TEST_P(ScanStartFailureTest, IsReportedAndTheResetFollows) {
  const ScanStartFailure &failure = GetParam();
  SimNic &wlan = net().AddNic({.name = u"wlan0", .wireless = true});
  wlan.snp.SupportStatistics(Counters());
  wlan.snp.resetResult = EFI_SUCCESS;
  DiscoverAndBringUp();
  failure.arm(sim(), wlan);

  PrivateIfConfigResetAll();

  auto screen = ScreenLines();
  const std::vector<std::string> tail(screen.end() - 3, screen.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL SUCCESS", failure.line,
                                            "SUCCESS: NIC reset"}));
  EXPECT_EQ(wlan.snp.ResetCalls().size(), 1u);
  EXPECT_EQ(sim().events.CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
  // The token of a scan that never started is released with its event (the
  // fixture checks pool and events at the end).
}

INSTANTIATE_TEST_SUITE_P(Failures, ScanStartFailureTest, ::testing::ValuesIn(kScanStartFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ResetTest, StatisticsTableThatCannotBeAllocatedSkipsScanAndReset) {
  SimNic &wlan = net().AddNic({.name = u"wlan0", .wireless = true});
  wlan.snp.SupportStatistics(Counters());
  wlan.snp.resetResult = EFI_SUCCESS;
  DiscoverAndBringUp();
  sim().pool.FailAllocationsOfSize(sizeof(EFI_NETWORK_STATISTICS));

  PrivateIfConfigResetAll();

  EXPECT_EQ(ScreenLines().back(), "ERROR: AllocateZeroPool for Statistics() failed [208]");
  EXPECT_EQ(NewLogLines().back(), "ERROR: AllocateZeroPool for Statistics() failed [208]");
  EXPECT_TRUE(wlan.snp.StatisticsCalls().empty());
  EXPECT_EQ(wlan.wifi->GetNetworksCalls(), 0u);
  EXPECT_TRUE(wlan.snp.ResetCalls().empty());
}

}  // namespace
