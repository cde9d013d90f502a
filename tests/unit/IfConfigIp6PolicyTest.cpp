// IPv6 bring-up: IfConfigSetIp6Policy on the simulated IPv6 configuration
// protocol, a table of what the link offers, the retry that must start a
// new configuration, and the text form of the addresses it shows.
#include <functional>

#include "IfConfigFixture.h"
#include "netif/Ip6Internal.h"

namespace {

constexpr uint64_t kSecond = kSimUsPerSecond;

class Ip6PolicyTest : public IfConfigTest {
 protected:
  void SetUp() override {
    IfConfigTest::SetUp();
    gIpVersion = 6;
  }

  IFCONFIG_NIC_DATA *DiscoverOne() {
    nic_ = &net().AddNic();
    EXPECT_EQ(Discover(), EFI_SUCCESS);
    sim().console.ClearRecording();
    start_ = sim().clock.NowUs();
    return Record(0);
  }

  SimNic  &nic() { return *nic_; }
  uint64_t Elapsed() { return sim().clock.NowUs() - start_; }

  std::vector<std::string> WaitLines() {
    std::vector<std::string> lines;
    for (const std::string &line : ScreenLines()) {
      if (line.find("Obtaining IPv6 address") != std::string::npos || line.find("go to next try") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  static std::string Waiting(int seconds) {
    return "Ethernet [eth0]: Obtaining IPv6 address. Waiting for " + std::to_string(seconds) + " sec.";
  }
  static std::string Try(int left) {
    return "IfConfigSetIp6Policy(): GetData() Ip6ConfigDataTypeInterfaceInfo w/ no global IPv6 address, go to next try #[" +
           std::to_string(left) + "]";
  }

 private:
  SimNic  *nic_ = nullptr;
  uint64_t start_ = 0;
};

struct LinkCase {
  const char                        *name;
  std::function<void(SimIp6Config &)> offer;
  EFI_STATUS                         status;
  IFCONFIG_IP6_FAULT                 fault;
  uint64_t                           seconds;    ///< from the call to its end
  UINT32                             dnsCount;
};

const LinkCase kLinkCases[] = {
    {"GlobalAddressInTime", [](SimIp6Config &) {}, EFI_SUCCESS, IP6_FAULT_NONE, 4, 1},
    {"AddressLate", [](SimIp6Config &c) { c.globalDelayUs = 9500000; }, EFI_SUCCESS, IP6_FAULT_NONE, 11, 1},
    {"NoDnsServer", [](SimIp6Config &c) { c.link.dnsServers.clear(); }, EFI_SUCCESS, IP6_FAULT_NONE, 4, 0},
    {"OnlyLinkLocal", [](SimIp6Config &c) { c.globalDelayUs.reset(); }, EFI_TIMEOUT, IP6_FAULT_LINK_LOCAL_ONLY, 15, 0},
    {"NoRouterAdvertisement", [](SimIp6Config &c) { c.routerAdvertises = false; }, EFI_TIMEOUT, IP6_FAULT_NO_ROUTER, 15,
     0},
    {"DuplicateAddress", [](SimIp6Config &c) { c.linkLocalDelayUs.reset(); }, EFI_DEVICE_ERROR, IP6_FAULT_DUPLICATE, 1,
     0},
    {"PolicyAlreadySet", [](SimIp6Config &c) { c.ConfigureNow(); }, EFI_SUCCESS, IP6_FAULT_NONE, 4, 1},
};

class Ip6LinkTest : public Ip6PolicyTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Ip6LinkTest, WhatTheLinkOffers) {
  {
    const LinkCase &link = GetParam();
    IFCONFIG_NIC_DATA *record = DiscoverOne();
    link.offer(nic().config6);

    EXPECT_EQ(IfConfigSetIp6Policy(record), link.status);

    EXPECT_EQ(record->Ip6Fault, link.fault);
    EXPECT_EQ(Elapsed(), link.seconds * kSecond);
    EXPECT_EQ(gNicConfigured, link.status == EFI_SUCCESS);
    EXPECT_EQ(record->DhcpDnsCount, link.dnsCount);
    EXPECT_EQ(nic().config6.Policy(), link.status == EFI_DEVICE_ERROR ? Ip6ConfigPolicyManual : Ip6ConfigPolicyAutomatic);
    if (link.status == EFI_DEVICE_ERROR) {
      EXPECT_TRUE(WaitLines().empty());
      EXPECT_EQ(LogLines().back(), "IfConfigSetIp6Policy(): End [7]");
      return;
    }
    ASSERT_EQ(nic().config6.Exchanges().size(), 1u) << "one configuration, started by this bring-up";
    EXPECT_EQ(WaitLines().front(), Waiting(14));
    if (link.status == EFI_SUCCESS) {
      EXPECT_EQ(ScreenLines().back(), "PrintStationAddress(): SUCCESS: fd77:9::5054:ff:fe00:1");
      EXPECT_EQ(record->Ip6Address.Addr[0], 0xFD);
    } else {
      EXPECT_EQ(WaitLines().back(), Try(0));
      EXPECT_EQ(LogLines().back(), "IfConfigSetIp6Policy(): End [18]");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Links, Ip6LinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

TEST_F(Ip6PolicyTest, CountdownAndTheAddressesInTheLog) {
  IFCONFIG_NIC_DATA *record = DiscoverOne();

  EXPECT_EQ(IfConfigSetIp6Policy(record), EFI_SUCCESS);

  EXPECT_EQ(WaitLines(), (std::vector<std::string>{Waiting(14), Try(13), Waiting(13), Try(12), Waiting(12), Try(11),
                                                   Waiting(11)}));
  const auto log = LogLines();
  EXPECT_TRUE(Has(log, "IfConfigSetIp6Policy(): INFO: address [fe80::5054:ff:fe00:1/64]"));
  EXPECT_TRUE(Has(log, "IfConfigSetIp6Policy(): INFO: address [fd77:9::5054:ff:fe00:1/64]"));
  EXPECT_TRUE(Has(log, "IfConfigSetIp6Policy(): INFO: route [::/0] via [fe80::1]"));
  EXPECT_TRUE(Has(log, "IfConfigSetIp6Policy(): INFO: DNS server [fd77:9::1]"));
  EXPECT_FALSE(Has(log, Waiting(14)));   // the countdown is for the screen only
}

// As over IPv4, the automatic policy set again starts nothing: R at the
// prompt must go by way of manual, or it waits on the configuration that failed.
TEST_F(Ip6PolicyTest, RetryStartsANewConfiguration) {
  IFCONFIG_NIC_DATA *record = DiscoverOne();
  nic().config6.lostExchanges = 1;   // the first advertisement is lost
  ASSERT_EQ(IfConfigSetIp6Policy(record), EFI_TIMEOUT);
  EXPECT_EQ(record->Ip6Fault, IP6_FAULT_NO_ROUTER);
  EXPECT_TRUE(Matching(LogLines(), "manual policy first").empty());

  EXPECT_EQ(IfConfigSetIp6Policy(record), EFI_SUCCESS);

  EXPECT_EQ(nic().config6.Exchanges().size(), 2u);
  EXPECT_EQ(record->Ip6Fault, IP6_FAULT_NONE);
  EXPECT_EQ(Matching(LogLines(), "manual policy first"),
            std::vector<std::string>{"IfConfigSetIp6Policy(): INFO: SetData() manual policy first, for a new configuration"});
}

TEST_F(Ip6PolicyTest, NoIpv6ConfigurationProtocol) {
  {
    IFCONFIG_NIC_DATA *record = DiscoverOne();
    ASSERT_TRUE(sim().handles.Uninstall(nic().Handle(), kSimIp6ConfigGuid));
    EXPECT_EQ(IfConfigSetIp6Policy(record), EFI_UNSUPPORTED);
    EXPECT_TRUE(Has(ScreenLines(),
                    "IfConfigSetIp6Policy(): ERROR: HandleProtocol() EFI_IP6_CONFIG_PROTOCOL failed [3] EFI_UNSUPPORTED"));
    EXPECT_EQ(Elapsed(), 0u);
  }
}

TEST_F(Ip6PolicyTest, NoLink) {
  {
    IFCONFIG_NIC_DATA *record = DiscoverOne();
    nic().SetLink(false);
    EXPECT_EQ(IfConfigSetIp6Policy(record), EFI_NO_MEDIA);
    EXPECT_TRUE(Has(LogLines(), "IfConfigSetIp6Policy(): ERROR: NetLibDetectMediaWaitTimeout() failed [0] Media [12]"));
    EXPECT_TRUE(nic().config6.Exchanges().empty());
  }
}

TEST_F(Ip6PolicyTest, PolicyRefused) {
  {
    IFCONFIG_NIC_DATA *record = DiscoverOne();
    nic().config6.setDataFailure.FailNext(1, EFI_DEVICE_ERROR);
    EXPECT_EQ(IfConfigSetIp6Policy(record), EFI_DEVICE_ERROR);
    EXPECT_TRUE(Has(ScreenLines(), "IfConfigSetIp6Policy(): ERROR: SetData() EFI_IP6_CONFIG_POLICY failed 7 EFI_DEVICE_ERROR"));
  }
}

TEST(Ip6TextTest, ShortestForm) {
  const struct {
    EFI_IPv6_ADDRESS address;
    const char      *text;
  } cases[] = {
      {{{0}}, "::"},
      {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, "::1"},
      {{{0xFD, 0x77, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, "fd77:9::1"},
      {{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0, 0xFF, 0xFE, 0, 0, 1}}, "fe80::5054:ff:fe00:1"},
      {{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}}, "2001:db8:0:1::1"},   // one zero group stays
      {{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}}, "2001:db8::1:0:0:1"}, // the first of equal runs
      {{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, "fe80::"},
      {{{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}},
       "1234:5678:9abc:def0:1234:5678:9abc:def0"},
  };
  for (const auto &c : cases) {
    CHAR16 text[IFCONFIG_IP6_TEXT_LENGTH];
    EXPECT_EQ(SimToUtf8(IfConfigIp6ToText(text, &c.address)), c.text);
  }
}

}  // namespace
