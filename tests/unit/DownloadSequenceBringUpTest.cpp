// Whole test cycles through the simulated firmware: the network bring-up
// part of the download sequence (list building, the walk over the
// interfaces, the bring-up prompt) and the reuse of an interface in a
// later cycle.
#include <Library/BaseLib.h>
#include <Protocol/Ip4.h>

#include <cstring>

#include "DownloadSequenceFixture.h"
#include "sim/SimTestFile.h"

namespace {

std::vector<IFCONFIG_PRIVATE_DATA2 *> ListEntries() {
  std::vector<IFCONFIG_PRIVATE_DATA2 *> entries;
  for (LIST_ENTRY *link = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, link);
       link = GetNextNode(&PrivateIfConfig->Link, link)) {
    entries.push_back(BASE_CR(link, IFCONFIG_PRIVATE_DATA2, Link));
  }
  return entries;
}

/// A firmware that finds the IPv4 service binding on no handle and still
/// answers EFI_SUCCESS; every other search is the simulation's own.
EFI_LOCATE_HANDLE_BUFFER gSimLocateHandleBuffer = nullptr;

EFI_STATUS EFIAPI LocateNoIp4Handle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                    UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (Protocol != nullptr && std::memcmp(Protocol, &gEfiIp4ServiceBindingProtocolGuid, sizeof(EFI_GUID)) == 0) {
    *NoHandles = 0;
    return EFI_SUCCESS;
  }
  return gSimLocateHandleBuffer(SearchType, Protocol, SearchKey, NoHandles, Buffer);
}

bool HoldsBlockOfSize(Sim &sim, size_t size) {
  for (const SimPool::Block &block : sim.pool.LiveBlocks()) {
    if (block.size == size) {
      return true;
    }
  }
  return false;
}

}  // namespace

TEST_F(DownloadSequenceTest, FirstCycleBringsUpAndSecondReusesTheInterface) {
  AddNic();

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();
  EXPECT_TRUE(sim().console.ContainsInOrder({"Start downloading.\n", "Initializing Network...\n",
                                             "RunDownloadSequence(): Found network device [eth0]\n",
                                             "Ethernet [eth0] Connection success\n\n",
                                             "Download completed successfully\n",
                                             "RunDownloadSequence(): File Verification SUCCESS\n"}))
      << Screen();
  // The verification released the file; the next cycle downloads anew.
  EXPECT_EQ(gContentBuffer, nullptr);
  EXPECT_EQ(gContentCursor, nullptr);
  EXPECT_FALSE(HoldsBlockOfSize(sim(), kSimTestFileSize)) << sim().pool.DescribeLive();
  IFCONFIG_PRIVATE_DATA2 *firstList = PrivateIfConfig;
  ASSERT_EQ(ListEntries().size(), 1u);
  EXPECT_TRUE(ListEntries()[0]->Configured);

  sim().console.ClearRecording();
  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();
  EXPECT_TRUE(sim().console.ContainsInOrder({"Start downloading.\n",
                                             "RunDownloadSequence(): NIC has already been configured\n",
                                             "Download Started at",
                                             "RunDownloadSequence(): File Verification SUCCESS\n"}))
      << Screen();
  EXPECT_FALSE(sim().console.Contains("Initializing Network...")) << Screen();
  EXPECT_FALSE(sim().console.Contains("Found network device")) << Screen();
  EXPECT_EQ(PrivateIfConfig, firstList) << "the list is not rebuilt";
  EXPECT_EQ(nic(0).config2.DhcpRequests().size(), 1u) << "one bring-up for both cycles";
  EXPECT_EQ(http().Requests().size(), 2u);
  EXPECT_EQ(Count(Log(), "RunDownloadSequence(): NIC has already been configured\n"), 1u);
  EXPECT_EQ(Count(Log(), "RunDownloadSequence(): File Verification SUCCESS\n"), 2u);
}

TEST_F(DownloadSequenceTest, FirstInterfaceTimingOutGivesWayToTheSecond) {
  SimNic &eth0 = AddNic({}, /*withHttp=*/false);
  eth0.config2.dhcpDelayUs.reset();   // never an address
  AddNic({.name = u"eth1", .mac = {0x52, 0x54, 0x00, 0x00, 0x00, 0x02}, .pciDevice = 3});

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();
  EXPECT_TRUE(sim().console.ContainsInOrder({"RunDownloadSequence(): Found network device [eth0]\n",
                                             "Ethernet [eth0]: Getting IP address from DHCP timedout [18]\n",
                                             "RunDownloadSequence(): Found network device [eth1]\n",
                                             "Ethernet [eth1] Connection success\n"}))
      << Screen();
  EXPECT_TRUE(sim().console.ContainsInOrder({"Ethernet [eth1] Connection success\n", "Download Started at"}));
  EXPECT_NE(Log().find("RunDownloadSequence(): ERROR: [eth0] DHCP timout [18]\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("RunDownloadSequence(): [eth1] SUCCESS Initialize. Handle["), std::string::npos) << Log();
  EXPECT_FALSE(sim().console.Contains(kRetryPrompt));

  // The transfer ran over the second interface, the one marked configured.
  EXPECT_EQ(http(0).Requests().size(), 1u);
  std::vector<IFCONFIG_PRIVATE_DATA2 *> entries = ListEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0]->Configured);
  EXPECT_TRUE(entries[1]->Configured);
}

// Two adapters that both fail: the prompt shows the cause that tells most
// (a link without an address), not the last adapter's (an unassociated
// Wi-Fi card has no link); the log has both, each after its own failure.
TEST_F(DownloadSequenceTest, PromptShowsTheCauseThatTellsMostOfTwoAdapters) {
  constexpr const char *kDhcp = "Cause: no DHCP answer in time: check the DHCP server and the VLAN";
  constexpr const char *kLink = "Cause: no link on the network port: check the cable and the switch port";
  AddNic({}, /*withHttp=*/false).config2.dhcpDelayUs.reset();
  AddNic({.name = u"wlan0", .mac = {0x52, 0x54, 0x00, 0x00, 0x00, 0x02}, .wireless = true, .linkUp = false,
          .pciDevice = 3},
         /*withHttp=*/false);
  AnswerPrompt(SimKey::Esc());

  EXPECT_TRUE(EFI_ERROR(RunCycle()));
  EXPECT_TRUE(sim().console.ContainsInOrder({std::string(kRetryPrompt) + "\n" + kDhcp + "\n"})) << Screen();
  EXPECT_FALSE(sim().console.Contains(std::string(kRetryPrompt) + "\n" + kLink)) << Screen();
  EXPECT_NE(Log().find("RunDownloadSequence(): ERROR: [eth0] DHCP timout [18]\n" + std::string(kDhcp)),
            std::string::npos) << Log();
  EXPECT_NE(Log().find("RunDownloadSequence(): ERROR: [wlan0] Media check no connection [12]\n" + std::string(kLink)),
            std::string::npos) << Log();
}

TEST_F(DownloadSequenceTest, RetryAfterAllInterfacesFailedResetsThemAndWalksTheSameList) {
  SimNic &eth0 = AddNic();
  eth0.config2.dhcpDelayUs.reset();
  // The cable problem is fixed while the prompt is up.
  sim().console.WhenScreenShows(kRetryPrompt, [&eth0] { eth0.config2.dhcpDelayUs = 1000000; });
  // Keys other than R and Esc are ignored.
  AnswerPrompt(SimKey::Char(u'x'));
  sim().keyboard.PressWhenScreenShows(kRetryPrompt, SimKey::Char(u'r'), 1, 100000);

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();
  EXPECT_TRUE(sim().console.ContainsInOrder({"Ethernet [eth0]: Getting IP address from DHCP timedout [18]\n",
                                             "Failed to initialize network device.\n",
                                             "Please check your network connection and setting.\n",
                                             "Press [R] to retry, [Esc] to abort.\n",
                                             "INFO: Status of [eth0]\n",
                                             "RunDownloadSequence(): Found network device [eth0]\n",
                                             "Ethernet [eth0] Connection success\n",
                                             "RunDownloadSequence(): File Verification SUCCESS\n"}))
      << Screen();
  EXPECT_EQ(Count(Screen(), "Initializing Network..."), 1u) << "the list is not rebuilt";
  EXPECT_EQ(sim().keyboard.KeysRead().size(), 2u);
  EXPECT_EQ(eth0.config2.DhcpExchanges().size(), 2u) << "the retry starts a DHCP exchange of its own";
}

// A cycle without an interface list ends at once: no prompt, no retry.
struct ListFailureCase {
  const char *name;
  bool        withNic;
  bool        headAllocationFails;
  EFI_STATUS  expected;
};

void PrintTo(const ListFailureCase &c, std::ostream *os) { *os << c.name; }

class DownloadSequenceListFailureTest : public DownloadSequenceTest,
                                        public ::testing::WithParamInterface<ListFailureCase> {};

TEST_P(DownloadSequenceListFailureTest, EndsWithNetworkDeviceNotFound) {
  const ListFailureCase &c = GetParam();
  if (c.withNic) {
    AddNic();
  }
  if (c.headAllocationFails) {
    sim().pool.FailAllocationsOfSize(sizeof(IFCONFIG_PRIVATE_DATA2));
  }

  EXPECT_EQ(RunCycle(), c.expected);
  EXPECT_EQ(messageCode, NETWORK_DEVICE_ERROR);
  EXPECT_TRUE(sim().console.ContainsInOrder(
      {"Initializing Network...\n", "Network device not found. Please check your PC setting\n"}))
      << Screen();
  EXPECT_FALSE(sim().console.Contains("[R] to retry")) << Screen();
  EXPECT_NE(Log().find("RunDownloadSequence(): Network device not found\n"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(, DownloadSequenceListFailureTest,
                         ::testing::Values(ListFailureCase{"NoIpv4Interface", false, false, EFI_NOT_FOUND},
                                           ListFailureCase{"NoPoolForTheHead", true, true, EFI_OUT_OF_RESOURCES}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DownloadSequenceTest, EscAfterAListWithoutInterfacesIsAFailure) {
  AddNic();
  // The firmware reports success but no handle: the list stays empty.
  gSimLocateHandleBuffer                 = sim().BootServices()->LocateHandleBuffer;
  sim().BootServices()->LocateHandleBuffer = LocateNoIp4Handle;
  AnswerPrompt(SimKey::Esc());

  EFI_STATUS status = RunCycle();

  // Not the list building's success: the cancel must not count as a pass.
  EXPECT_EQ(status, EFI_NOT_FOUND);
  EXPECT_EQ(messageCode, NETWORK_USER_CANCELED);
  EXPECT_TRUE(sim().console.ContainsInOrder({"Failed to initialize network device.\n", kRetryPrompt})) << Screen();
  EXPECT_FALSE(sim().console.Contains("Found network device")) << Screen();
  EXPECT_NE(Log().find("RunDownloadSequence(): ERROR: No interface record in the list\n"), std::string::npos)
      << Log();
  // Nothing was tried, and still the prompt comes after its pause.
  EXPECT_EQ(sim().clock.Stalls(), std::vector<uint64_t>{1500000});
}

TEST_F(DownloadSequenceTest, InterfaceWhoseInformationWasLostIsWalkedAsNullString) {
  AddNic();
  // The bring-up's larger buffer for the grown interface information (140
  // bytes with the DHCP route) cannot be had: the record loses its IfInfo.
  sim().pool.FailAllocationsOfSize(140);
  AnswerPrompt(SimKey::Char(u'R'));
  AnswerPrompt(SimKey::Esc(), 2);

  EFI_STATUS status = RunCycle();

  EXPECT_TRUE(EFI_ERROR(status));
  EXPECT_EQ(messageCode, NETWORK_USER_CANCELED);
  EXPECT_TRUE(sim().console.ContainsInOrder(
      {"RunDownloadSequence(): Found network device [eth0]\n",
       "Ethernet [<null string>]: Something went wrong when getting IP from DHCP [9]\n", kRetryPrompt,
       "RunDownloadSequence(): Found network device [<null string>]\n", kRetryPrompt}))
      << Screen();
  EXPECT_NE(Log().find("RunDownloadSequence(): ERROR: [<null string>] DHCP error [9]\n"), std::string::npos)
      << Log();
}

TEST_F(DownloadSequenceTest, MissingOutValueIsRejectedWithoutOutput) {
  AddNic();
  EXPECT_EQ(RunDownloadSequence(nullptr, &httpStatus), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RunDownloadSequence(&messageCode, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(messageCode, NETWORK_UNKNOWN_ERROR);
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(PrivateIfConfig, nullptr);
}

// The operator's retry resets every controller and brings the interfaces up
// at once; a copper adapter then renegotiates its link for 2.5 s, and the
// bring-up must wait for it rather than send the operator back to the prompt.
TEST_F(DownloadSequenceTest, RetryWaitsForTheLinkThatTheControllerResetRenegotiates) {
  SimNic &eth0 = AddNic({.renegotiationUs = 2500000});
  eth0.snp.SupportStatistics({});
  eth0.snp.resetResult = EFI_SUCCESS;
  eth0.SetLink(false);
  // The cable goes in while the prompt is up, and the operator retries.
  sim().console.WhenScreenShows(kRetryPrompt, [&eth0] { eth0.SetLink(true); });
  AnswerPrompt(SimKey::Char(u'r'));
  AnswerPrompt(SimKey::Esc(), 2);

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();
  EXPECT_TRUE(sim().console.ContainsInOrder({"Ethernet [eth0]: No network connection [12]\n", kRetryPrompt,
                                             "SUCCESS: NIC reset\n",
                                             "RunDownloadSequence(): Found network device [eth0]\n",
                                             "Ethernet [eth0] Connection success\n",
                                             "RunDownloadSequence(): File Verification SUCCESS\n"}))
      << Screen();
  EXPECT_EQ(Count(Screen(), kRetryPrompt), 1u) << Screen();
  EXPECT_EQ(eth0.snp.ResetCalls(), std::vector<BOOLEAN>{TRUE});
}

// The line and the message code of a failed bring-up, as they stand while
// the prompt is on the screen (Esc overwrites the code afterwards).
struct BringUpFailureCase {
  const char          *name;
  void (*breakNic)(Sim &, SimNic &);
  const char          *line;
  NETWORK_MESSAGE_CODE code;
};

void PrintTo(const BringUpFailureCase &c, std::ostream *os) { *os << c.name; }

class DownloadSequenceBringUpFailureTest : public DownloadSequenceTest,
                                           public ::testing::WithParamInterface<BringUpFailureCase> {};

TEST_P(DownloadSequenceBringUpFailureTest, PromptShowsTheLineAndHoldsTheCode) {
  const BringUpFailureCase &c = GetParam();
  SimNic &eth0 = AddNic({.adapterInfo = true});
  c.breakNic(sim(), eth0);
  NETWORK_MESSAGE_CODE codeAtPrompt = NETWORK_UNKNOWN_ERROR;
  std::string          screenAtPrompt;
  sim().console.WhenScreenShows(kRetryPrompt, [&] {
    codeAtPrompt   = messageCode;
    screenAtPrompt = Screen();
  });
  AnswerPrompt(SimKey::Esc());

  EXPECT_TRUE(EFI_ERROR(RunCycle()));
  EXPECT_EQ(codeAtPrompt, c.code);
  EXPECT_NE(screenAtPrompt.find(std::string(c.line) + "\nFailed to initialize network device.\n"), std::string::npos)
      << screenAtPrompt;
  EXPECT_EQ(messageCode, NETWORK_USER_CANCELED);
}

INSTANTIATE_TEST_SUITE_P(
    , DownloadSequenceBringUpFailureTest,
    ::testing::Values(
        BringUpFailureCase{"DhcpTimeOut", [](Sim &, SimNic &nic) { nic.config2.dhcpDelayUs.reset(); },
                           "Ethernet [eth0]: Getting IP address from DHCP timedout [18]", NETWORK_DEVICES_NOT_FOUND},
        BringUpFailureCase{"NoLink", [](Sim &, SimNic &nic) { nic.SetLink(false); },
                           "Ethernet [eth0]: No network connection [12]", NETWORK_TIMEOUT_ERROR},
        BringUpFailureCase{"OtherFailure",
                           [](Sim &sim, SimNic &) { sim.FailService("Ip4Config2.SetData").FailAlways(EFI_DEVICE_ERROR); },
                           "Ethernet [eth0]: Something went wrong when getting IP from DHCP [7]",
                           NETWORK_UNKNOWN_ERROR}),
    [](const auto &info) { return std::string(info.param.name); });
