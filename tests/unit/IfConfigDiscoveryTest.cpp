// Interface discovery: IfConfigGetInterfaceInfo2 and PrintStationAddress on
// the simulated NICs.
#include <functional>

#include "IfConfigFixture.h"

namespace {

using DiscoveryTest = IfConfigTest;

// Whether a NIC is wireless must follow from the wireless protocol on its handle. Code that went
// by the interface type would get both IsWireless checks wrong, because eth0 reports 71 and wlan0
// reports 1.
TEST_F(DiscoveryTest, TellsEthernetFromWifiOnlyByTheWifiProtocol) {
  // The interface types are swapped on purpose: 71 is IEEE 802.11's type.
  SimNic &eth0 = net().AddNic({.name = u"eth0", .ifType = 71});
  SimNic &wlan = net().AddNic({.name = u"wlan0", .ifType = 1, .wireless = true});

  ASSERT_EQ(Discover(), EFI_SUCCESS);

  // Asserted, not merely expected: Record() indexes with at(), which throws when the entry does
  // not exist.
  ASSERT_EQ(Entries().size(), 2u);
  // Entries keep the order in which the NICs were added; the handle checks below pin this.
  const IFCONFIG_NIC_DATA *wired    = Record(0);
  const IFCONFIG_NIC_DATA *wireless = Record(1);
  EXPECT_EQ(wired->NicHandle, eth0.Handle());
  EXPECT_EQ(wired->IsWireless, 0);
  EXPECT_EQ(wired->Ip4Config2, eth0.config2.Protocol());
  EXPECT_EQ(wireless->NicHandle, wlan.Handle());
  EXPECT_EQ(wireless->IsWireless, 1);
  // Discovery only records the interfaces. None may count as brought up yet, whatever its type.
  for (const IFCONFIG_PRIVATE_DATA2 *entry : Entries()) {
    EXPECT_FALSE(entry->Configured);
  }
  EXPECT_TRUE(sim().console.ContainsInOrder({"IfConfigGetInterfaceInfo2(): INFO: Name [eth0] IfType [71]\n",
                                             "IfConfigGetInterfaceInfo2(): This is ethernet\n",
                                             "IfConfigGetInterfaceInfo2(): INFO: Name [wlan0] IfType [1]\n",
                                             "IfConfigGetInterfaceInfo2(): This is wifi\n"}));
  // Has() compares whole lines, so the expected log texts must be complete and carry no line
  // break, unlike the console texts above.
  const auto log = LogLines();
  // Two interfaces although Simple Network sits on six handles.
  EXPECT_TRUE(Has(log, "IfConfigGetInterfaceInfo2(): SUCCESS: LocateHandleBuffer() HandleNum[2]"));
  // Comparing the full list also catches a repeated, missing or additional index, which two
  // separate Has() checks would not.
  EXPECT_EQ(Matching(log, "HandleIndex"),
            (std::vector<std::string>{"IfConfigGetInterfaceInfo2(): HandleIndex [0]",
                                      "IfConfigGetInterfaceInfo2(): HandleIndex [1]"}));
  EXPECT_TRUE(Has(log, "IfConfigGetInterfaceInfo2(): This is wifi"));
}

// An interface that was never bound is a normal result, not an error: discovery still succeeds and
// stores a record with zero DNS servers.
TEST_F(DiscoveryTest, InterfaceWithoutAddressOrDnsIsStillAppended) {
  net().AddNic();

  ASSERT_EQ(Discover(), EFI_SUCCESS);

  ASSERT_EQ(Entries().size(), 1u);
  const IFCONFIG_NIC_DATA *record = Record(0);
  EXPECT_EQ(record->DnsCount, 0u);
  // The size without routes. A route entry takes 12 bytes (three IPv4 addresses), so one route
  // gives 140 and two give 152, the sizes used further down.
  EXPECT_EQ(record->IfInfoSize, 128u);
  EXPECT_EQ(record->Policy, Ip4Config2PolicyStatic);
  EXPECT_EQ(SimToUtf8(record->IfInfo->Name), "eth0");
  const auto log = LogLines();
  EXPECT_TRUE(Has(log, "IfConfigGetInterfaceInfo2(): INFO: IfInfo->Name [eth0]"));
  EXPECT_TRUE(Has(log, "IfConfigGetInterfaceInfo2(): INFO: IfInfo->IfType [1]"));
  EXPECT_TRUE(Has(log, "IfConfigGetInterfaceInfo2(): No IP assigned"));
  EXPECT_TRUE(Has(log, "IfConfigGetInterfaceInfo2(): GetData() Ip4Config2DataTypeDnsServer returned zero DNS"));
  // The static policy has the enum value 0, hence the [0] in the line.
  EXPECT_TRUE(Has(log, "IfConfigGetInterfaceInfo2(): SUCCESS: GetData() Ip4Config2DataTypePolicy [0]"));
  EXPECT_FALSE(sim().console.Contains("PrintStationAddress"));
  // The missing address is noted in the log only, while the missing DNS servers are reported in
  // the log and on the screen.
  EXPECT_FALSE(sim().console.Contains("No IP assigned"));
  EXPECT_TRUE(sim().console.Contains("IfConfigGetInterfaceInfo2(): GetData() Ip4Config2DataTypeDnsServer returned zero DNS\n"));
}

TEST_F(DiscoveryTest, InterfaceWithAddressAndTwoDnsServers) {
  SimNic &eth0 = net().AddNic();
  eth0.config2.lease.dnsServers = {{{10, 0, 2, 3}}, {{192, 168, 7, 254}}};
  eth0.config2.BindNow();

  ASSERT_EQ(Discover(), EFI_SUCCESS);

  const IFCONFIG_NIC_DATA *record = Record(0);
  EXPECT_EQ(record->IfInfoSize, 140u);   // one route
  EXPECT_EQ(record->Policy, Ip4Config2PolicyDhcp);
  // Must hold before DnsAddress[1] is read, since the address array is only as long as the number
  // of servers found.
  ASSERT_EQ(record->DnsCount, 2u);
  // The first and last octets of the second server show that it landed in its own slot with its
  // bytes in order.
  EXPECT_EQ(record->DnsAddress[1].Addr[0], 192);
  EXPECT_EQ(record->DnsAddress[1].Addr[3], 254);
  const auto log = LogLines();
  EXPECT_TRUE(Has(log, "PrintStationAddress(): SUCCESS: 10.0.2.15"));
  EXPECT_TRUE(Has(log, "IfConfigGetInterfaceInfo2(): # of DNS server[2]"));
  EXPECT_FALSE(Has(log, "IfConfigGetInterfaceInfo2(): No IP assigned"));
  EXPECT_TRUE(sim().console.ContainsInOrder({"PrintStationAddress(): SUCCESS: 10.0.2.15\n",
                                             "IfConfigGetInterfaceInfo2(): DNS server[0] addr 10.0.2.3\n",
                                             "IfConfigGetInterfaceInfo2(): DNS server[1] addr 192.168.7.254\n"}));
  EXPECT_TRUE(Has(log, "IfConfigGetInterfaceInfo2(): DNS server[1] addr 192.168.7.254"));
  // The server count goes to the log alone; the screen gets just the address of each server.
  EXPECT_FALSE(sim().console.Contains("# of DNS server"));
}

// ---- no IPv4 interface: looking further ----

const std::string kIf = "IfConfigGetInterfaceInfo2(): ";
const std::string kNoIpv4Line =
    "IfConfigGetInterfaceInfo2(): ERROR: LocateHandleBuffer() failed with status [14] EFI_NOT_FOUND";

struct LookFurtherCase {
  const char                 *name;
  std::function<void(SimNetwork &)> arrange;
  EFI_STATUS                  returned;
  size_t                      entries;
  std::vector<std::string>    screen;      ///< every line, in order
  bool                        findingsTaken;
  UINTN                       adapters;
  BOOLEAN                     rng;
};

void PrintTo(const LookFurtherCase &c, std::ostream *os) { *os << c.name; }

class DiscoveryLookFurtherTest : public DiscoveryTest, public ::testing::WithParamInterface<LookFurtherCase> {};

TEST_P(DiscoveryLookFurtherTest, NamesWhatItFoundAndConnectsEachAdapterOnce) {
  const LookFurtherCase &c = GetParam();
  c.arrange(net());

  EXPECT_EQ(Discover(), c.returned);

  EXPECT_EQ(Entries().size(), c.entries);
  EXPECT_EQ(ScreenLines(), c.screen);
  // Everything shown is in the log too, in the same order (the screen's
  // short interface line aside: the log has its own).
  const std::vector<std::string> log = LogLines();
  auto at = log.begin();
  for (const std::string &line : c.screen) {
    if (line.find("INFO: Name") == std::string::npos) {
      at = std::find(at, log.end(), line);
      EXPECT_NE(at, log.end()) << line;
    }
  }
  EXPECT_EQ(gNoIpv4Findings.Taken, c.findingsTaken ? TRUE : FALSE);
  EXPECT_EQ(gNoIpv4Findings.Adapters.Count, c.adapters);
  EXPECT_EQ(gNoIpv4Findings.Adapters.HasRng, c.rng);
  // Each adapter once, with its children, however many handles carry it.
  ASSERT_EQ(sim().handles.Connects().size(), c.adapters);
  for (size_t index = 0; index < c.adapters; ++index) {
    EXPECT_EQ(sim().handles.Connects()[index].controller, net().Nic(index).Handle());
    EXPECT_TRUE(sim().handles.Connects()[index].recursive);
  }
}

// One adapter, an RNG, and still no IPv4 after connecting it.
const std::vector<std::string> kOneAdapterWithoutStack = {
    kNoIpv4Line, kIf + "Network adapters (Simple Network) [1]", kIf + "Adapter [0] MAC [52:54:00:00:00:01] has no IPv4",
    kIf + "Random-number source (EFI_RNG_PROTOCOL) [found]",
    kIf + "ConnectController() adapter [0] with status [14] EFI_NOT_FOUND", kIf + "Looking again for IPv4 interfaces",
    kNoIpv4Line};

const LookFurtherCase kLookFurtherCases[] = {
    {"NoAdapter", [](SimNetwork &) {}, EFI_NOT_FOUND, 0,
     {kNoIpv4Line, kIf + "Network adapters (Simple Network) [0]",
      kIf + "Random-number source (EFI_RNG_PROTOCOL) [not found]"},
     true, 0, FALSE},
    {"AdapterWithoutStack",
     [](SimNetwork &net) {
       net.AddRng();
       net.AddNic({.ipv4Stack = SimIpv4Stack::Off});
     },
     EFI_NOT_FOUND, 0,
     kOneAdapterWithoutStack,
     true, 1, TRUE},
    {"AdapterConnectedOnlyByConnectController",
     [](SimNetwork &net) { net.AddNic({.ipv4Stack = SimIpv4Stack::AfterConnect}); }, EFI_SUCCESS, 1,
     {kNoIpv4Line, kIf + "Network adapters (Simple Network) [1]",
      kIf + "Adapter [0] MAC [52:54:00:00:00:01] has no IPv4",
      kIf + "Random-number source (EFI_RNG_PROTOCOL) [not found]",
      kIf + "ConnectController() adapter [0] with status [0] EFI_SUCCESS",
      kIf + "Looking again for IPv4 interfaces", kIf + "IPv4 found once the adapters were connected",
      kIf + "INFO: Name [eth0] IfType [1]", kIf + "This is ethernet",
      kIf + "GetData() Ip4Config2DataTypeDnsServer returned zero DNS"},
     false, 1, FALSE},
    {"NoRandomNumberSource",
     [](SimNetwork &net) {
       net.AddNic({.stackNeedsRng = true});
       net.AddNic({.name = u"eth1", .mac = {0x52, 0x54, 0x00, 0x00, 0x00, 0xA2}, .stackNeedsRng = true});
     },
     EFI_NOT_FOUND, 0,
     {kNoIpv4Line, kIf + "Network adapters (Simple Network) [2]",
      kIf + "Adapter [0] MAC [52:54:00:00:00:01] has no IPv4",
      kIf + "Adapter [1] MAC [52:54:00:00:00:a2] has no IPv4",
      kIf + "Random-number source (EFI_RNG_PROTOCOL) [not found]",
      kIf + "ConnectController() adapter [0] with status [14] EFI_NOT_FOUND",
      kIf + "ConnectController() adapter [1] with status [14] EFI_NOT_FOUND",
      kIf + "Looking again for IPv4 interfaces", kNoIpv4Line},
     true, 2, FALSE},
    {"AdapterOnThreeHandlesIsOneAdapter",
     [](SimNetwork &net) {
       SimNic &nic = net.AddNic({.ipv4Stack = SimIpv4Stack::Off});
       for (int child = 0; child < 2; ++child) {
         Sim::Current().handles.Install(nullptr, kSimSimpleNetworkGuid, nic.snp.Protocol(), "child");
       }
       net.AddRng();
     },
     EFI_NOT_FOUND, 0,
     kOneAdapterWithoutStack,
     true, 1, TRUE},
};

INSTANTIATE_TEST_SUITE_P(, DiscoveryLookFurtherTest, ::testing::ValuesIn(kLookFurtherCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, AdaptersThatCannotBeListedLeaveNoFindings) {
  net().AddNic({.ipv4Stack = SimIpv4Stack::Off});
  sim().handles.FailureOf("LocateHandleBuffer", nullptr, kSimSimpleNetworkGuid).FailAlways(EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(Discover(), EFI_NOT_FOUND);

  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{
                               kNoIpv4Line, kIf + "ERROR: LocateHandleBuffer() Simple Network failed with status [9] "
                                                  "EFI_OUT_OF_RESOURCES"}));
  EXPECT_FALSE(gNoIpv4Findings.Taken);
  EXPECT_TRUE(sim().handles.Connects().empty());
}

TEST_F(DiscoveryTest, PrintStationAddressOfNothingOnlyLogsWithoutLineBreak) {
  PrintStationAddress(NULL);

  // The raw text is compared instead of split lines, so that a trailing line break would fail the
  // test.
  EXPECT_EQ(Log(), "PrintStationAddress(): ERROR: Station Ip Address Error");
  EXPECT_EQ(sim().console.Text(), "");
}

// ---- a failure on the second of three handles ----

struct SecondHandleFailure {
  // Becomes the suffix of the test name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char                     *name;
  std::function<void(Sim &, SimNic &)> arm;
  // Not necessarily an error: a row may stop discovery early and still expect EFI_SUCCESS.
  EFI_STATUS                      returned;
  std::string                     screenLine;
  std::string                     logLine;   ///< empty: the same as the screen line
};

// Fails just the given occurrence of a request for exactly this size. With occurrence 2 the first
// match passes, the second fails and later ones pass again. Other sizes do not advance the count,
// because && stops before the increment. The counter sits behind a shared pointer so that copies
// of the callback share one count.
void FailPoolOfSize(Sim &sim, size_t size, uint64_t occurrence = 1) {
  auto seen = std::make_shared<uint64_t>(0);
  sim.pool.FailWhen([=](size_t requested, uint64_t) { return requested == size && ++*seen == occurrence; });
}

// The second NIC's buffers have sizes of their own: two routes (152-byte
// information) and three DNS servers (a record of 56 + 12 bytes).
constexpr size_t kSecondInfoSize   = 152;
// Gives 56 + 12 = 68 bytes. Picking an allocation by size works only while no other request made
// after arming has the same size.
constexpr size_t kSecondRecordSize = sizeof(IFCONFIG_NIC_DATA) + 12;

// Rows follow the order of the steps for one handle. Interface information and DNS servers are
// each read with two GetData() calls, first for the size and then for the data, so FailNth(1) hits
// the size query and FailNth(2) the data query. A size query is expected to fail for want of a
// buffer; if it answers EFI_SUCCESS, discovery stops as well and passes that status on.
const SecondHandleFailure kSecondHandleFailures[] = {
    {"Ip4Config2Missing",
     [](Sim &sim, SimNic &nic) {
       // Bound to the second NIC's handle, so the same lookup still works for the first one.
       sim.handles.FailureOf("HandleProtocol", nic.Handle(), kSimIp4Config2Guid).FailAlways(EFI_UNSUPPORTED);
     },
     EFI_UNSUPPORTED, "IfConfigGetInterfaceInfo2(): ERROR: HandleProtocol() failed with status [3] EFI_UNSUPPORTED", ""},
    {"SizeQueryAnswersSuccess",
     [](Sim &, SimNic &nic) { nic.config2.GetDataFailure(Ip4Config2DataTypeInterfaceInfo).FailNth(1, EFI_SUCCESS); },
     EFI_SUCCESS, "IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO with status [0]", ""},
    {"SizeQueryFails",
     [](Sim &, SimNic &nic) { nic.config2.GetDataFailure(Ip4Config2DataTypeInterfaceInfo).FailNth(1, EFI_DEVICE_ERROR); },
     EFI_DEVICE_ERROR, "IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO with status [7]", ""},
    {"NoPoolForInformation", [](Sim &sim, SimNic &) { FailPoolOfSize(sim, kSecondInfoSize); }, EFI_OUT_OF_RESOURCES,
     "IfConfigGetInterfaceInfo2(): ERROR: AllocateZeroPool() with status EFI_OUT_OF_RESOURCES", ""},
    {"InformationQueryFails",
     [](Sim &, SimNic &nic) { nic.config2.GetDataFailure(Ip4Config2DataTypeInterfaceInfo).FailNth(2, EFI_DEVICE_ERROR); },
     EFI_DEVICE_ERROR, "IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO failed [7] EFI_DEVICE_ERROR",
     "IfConfigGetInterfaceInfo2(): ERROR: GetData() EFI_IP4_CONFIG2_INTERFACE_INFO failed [7]"},
    {"DnsSizeQueryFails",
     [](Sim &, SimNic &nic) { nic.config2.GetDataFailure(Ip4Config2DataTypeDnsServer).FailNth(1, EFI_DEVICE_ERROR); },
     EFI_DEVICE_ERROR, "IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypeDnsServer with status [7]", ""},
    {"NoPoolForRecord", [](Sim &sim, SimNic &) { FailPoolOfSize(sim, kSecondRecordSize); }, EFI_OUT_OF_RESOURCES,
     "IfConfigGetInterfaceInfo2(): ERROR: AllocateZeroPool() with status EFI_OUT_OF_RESOURCES", ""},
    {"DnsQueryFails",
     [](Sim &, SimNic &nic) { nic.config2.GetDataFailure(Ip4Config2DataTypeDnsServer).FailNth(2, EFI_DEVICE_ERROR); },
     EFI_DEVICE_ERROR, "IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypeDnsServer failed [7] EFI_DEVICE_ERROR", ""},
    {"PolicyQueryFails",
     [](Sim &, SimNic &nic) { nic.config2.GetDataFailure(Ip4Config2DataTypePolicy).FailNth(1, EFI_DEVICE_ERROR); },
     EFI_DEVICE_ERROR, "IfConfigGetInterfaceInfo2(): ERROR: GetData() Ip4Config2DataTypePolicy failed [7] EFI_DEVICE_ERROR", ""},
    {"NoPoolForEntry",
     // The first entry took the first list-entry block since arming.
     [](Sim &sim, SimNic &) { FailPoolOfSize(sim, sizeof(IFCONFIG_PRIVATE_DATA2), 2); }, EFI_OUT_OF_RESOURCES,
     "IfConfigGetInterfaceInfo2(): ERROR: IFCONFIG_PRIVATE_DATA2 could not allocate pool resources", ""},
};

class SecondOfThreeHandlesTest : public IfConfigTest, public ::testing::WithParamInterface<SecondHandleFailure> {};

TEST_P(SecondOfThreeHandlesTest, KeepsTheFirstEntryAndNeverExaminesTheThird) {
  const SecondHandleFailure &failure = GetParam();
  net().AddNic({.name = u"eth0"});
  SimNic &second = net().AddNic({.name = u"eth1", .mac = {0x52, 0x54, 0x00, 0x00, 0x00, 0x02}});
  SimNic &third  = net().AddNic({.name = u"eth2", .mac = {0x52, 0x54, 0x00, 0x00, 0x00, 0x03}});
  // Added to the one route the lease already has, which brings the information from 140 to 152
  // bytes.
  second.config2.lease.routes.push_back({{{192, 168, 0, 0}}, {{255, 255, 0, 0}}, {{10, 0, 2, 2}}});
  second.config2.lease.dnsServers = {{{10, 0, 2, 3}}, {{10, 0, 2, 4}}, {{10, 0, 2, 5}}};
  second.config2.BindNow();
  // If this size drifted, the pool failure for 152 bytes would never trigger and its row would
  // test nothing.
  ASSERT_EQ(second.config2.InterfaceInfoSize(), kSecondInfoSize);
  // The head is as large as a list entry, so it has to be allocated before arming. Otherwise it
  // would count as the first match in NoPoolForEntry, and the first NIC's entry would be the one
  // to fail. Discover() allocates the head itself and therefore cannot be used here.
  IFCONFIG_PRIVATE_DATA2 *head = MakeList();
  failure.arm(sim(), second);

  EXPECT_EQ(IfConfigGetInterfaceInfo2(head), failure.returned);

  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(SimToUtf8(Record(0)->IfInfo->Name), "eth0");
  // No information query reached the third NIC, so the loop ended at the failure instead of
  // skipping to the next handle.
  EXPECT_EQ(third.config2.GetDataCalls(Ip4Config2DataTypeInterfaceInfo), 0u);
  const auto screen = ScreenLines();
  const auto log    = LogLines();
  EXPECT_TRUE(Has(screen, failure.screenLine)) << sim().console.Text();
  EXPECT_TRUE(Has(log, failure.logLine.empty() ? failure.screenLine : failure.logLine)) << Log();
  EXPECT_FALSE(Has(log, "IfConfigGetInterfaceInfo2(): HandleIndex [2]"));
  // Whatever the second handle had allocated is released (the fixture
  // checks the pool, with LocateHandleBuffer's array, at the end).
}

INSTANTIATE_TEST_SUITE_P(Failures, SecondOfThreeHandlesTest, ::testing::ValuesIn(kSecondHandleFailures),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
