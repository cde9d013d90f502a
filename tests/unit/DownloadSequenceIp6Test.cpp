// Whole test cycles of an image built for IPv6: the bring-up over the IPv6
// configuration, the HTTP child on the IPv6 access point, and the cause
// line of every IPv6 fault.
#include <algorithm>
#include <cstring>
#include <functional>

#include "DownloadSequenceFixture.h"
#include "context/RunContext.h"

namespace {

// Runs whole download cycles with `gIpVersion` set to 6 before a test body starts, so each
// `RunCycle` here takes the IPv6 path. One test checks a healthy cycle; the parameterised one
// breaks a single thing per row and expects the matching cause line. Both point the server's
// `resolver6` at the NIC's IPv6 configuration before the cycle.
class DownloadSequenceIp6Test : public DownloadSequenceTest {
 protected:
  void SetUp() override {
    DownloadSequenceTest::SetUp();
    gIpVersion = 6;
  }
};

TEST_F(DownloadSequenceIp6Test, CycleOverIpv6) {
  SimNic &eth0 = AddNic();
  http().resolver6 = &eth0.config6;

  ASSERT_EQ(RunCycle(), EFI_SUCCESS) << Screen();

  // The interface half of the address is the modified EUI-64 form of MAC 52:54:00:00:00:01: 52
  // becomes 50 by flipping bit 0x02, and ff:fe goes in the middle, giving 5054:ff:fe00:1.
  EXPECT_TRUE(sim().console.ContainsInOrder({"Ethernet [eth0]: Obtaining IPv6 address. Waiting for 14 sec.\n",
                                             "PrintStationAddress(): SUCCESS: fd77:9::5054:ff:fe00:1\n",
                                             "Ethernet [eth0] Connection success\n\n",
                                             "RunDownloadSequence(): File Verification SUCCESS\n"}))
      << Screen();
  ASSERT_TRUE(http().LastConfig().has_value());
  EXPECT_TRUE(http().LastConfig()->LocalAddressIsIPv6);
  ASSERT_TRUE(http().LastAccessPoint6().has_value());
  // All zero bytes mean no fixed local address or port. The struct has no `==`, hence the byte
  // comparison.
  const EFI_HTTPv6_ACCESS_POINT unspecified{};
  const EFI_HTTPv6_ACCESS_POINT given = *http().LastAccessPoint6();
  EXPECT_EQ(std::memcmp(&given, &unspecified, sizeof(unspecified)), 0);
  EXPECT_FALSE(http().LastAccessPoint().has_value()) << "no IPv4 access point over IPv6";
  EXPECT_EQ(eth0.config2.DhcpRequests().size(), 0u) << "no DHCP over IPv4";
}

// `fault` changes the NIC or server after both exist. `cause` is a whole log line. `failureLine`
// is the bring-up's screen line, or null where the row expects none.
struct FaultCase {
  const char                                 *name;
  std::function<void(SimNic &, SimHttpService &)> fault;
  const char                                 *cause;
  const char                                 *failureLine;
};

// The first two rows share a failure line with status 18, so only the cause tells them apart.
const FaultCase kFaults[] = {
    {"NoRouterAdvertisement", [](SimNic &nic, SimHttpService &) { nic.config6.routerAdvertises = false; },
     "Cause: no IPv6 router advertisement: check the router (or radvd) on the LAN",
     "Ethernet [eth0]: Getting IPv6 address timedout [18]"},
    {"OnlyLinkLocal", [](SimNic &nic, SimHttpService &) { nic.config6.globalDelayUs.reset(); },
     "Cause: only a link-local IPv6 address: check the RA prefix flags and DHCPv6",
     "Ethernet [eth0]: Getting IPv6 address timedout [18]"},
    {"DuplicateAddress", [](SimNic &nic, SimHttpService &) { nic.config6.linkLocalDelayUs.reset(); },
     "Cause: duplicate IPv6 address: another host holds it: check the LAN's hosts",
     "Ethernet [eth0]: Something went wrong when getting IPv6 address [7]"},
    {"NoIpv6Stack", [](SimNic &nic, SimHttpService &) { Sim::Current().handles.Uninstall(nic.Handle(), kSimIp6ConfigGuid); },
     "Cause: IPv6 failed (EFI_UNSUPPORTED): turn on IPv6 in firmware setup",
     "Ethernet [eth0]: Something went wrong when getting IPv6 address [3]"},
    {"NoDnsServer", [](SimNic &nic, SimHttpService &http) { nic.config6.link.dnsServers.clear(); },
     "Cause: HOST is a name but IPv6 gave no DNS server: check DHCPv6, RA O flag", nullptr},
    {"NameWithoutAaaa", [](SimNic &, SimHttpService &http) { http.nameResolves = false; },
     "Cause: no AAAA record for downloads.example.com", nullptr},
};

class DownloadSequenceIp6FaultTest : public DownloadSequenceIp6Test, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadSequenceIp6FaultTest, EachFaultShowsItsOwnCause) {
  const FaultCase &fault = GetParam();
  SimNic &eth0 = AddNic();
  http().resolver6 = &eth0.config6;
  // Must follow `AddNic` and the resolver, since rows alter those objects, and precede the cycle
  // that meets the fault.
  fault.fault(eth0, http());
  AnswerPrompt(SimKey::Esc());

  EXPECT_TRUE(EFI_ERROR(RunCycle()));

  const auto log = LogLines();
  // Compares whole lines, so a cause with extra text before or after it does not match.
  EXPECT_NE(std::find(log.begin(), log.end(), fault.cause), log.end()) << Log();
  EXPECT_NE(Screen().find(std::string(fault.cause) + "\n"), std::string::npos) << "the prompt shows it";
  if (fault.failureLine != nullptr) {
    EXPECT_NE(Screen().find(std::string(fault.failureLine) + "\n"), std::string::npos) << Screen();
  }
  // Each "DHCPv6" also contains "DHCP", so the counts match only when no plain "DHCP" is logged:
  // one "DHCPv6" gives 1 and 1, an added "DHCP timout" gives 2 and 1.
  EXPECT_EQ(Count(Log(), "DHCP"), Count(Log(), "DHCPv6")) << "no DHCP over IPv4 in an IPv6 run";
}

// Row names become test names, so they must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Faults, DownloadSequenceIp6FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

}  // namespace
