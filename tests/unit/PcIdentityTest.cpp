// LogPcIdentity on the simulated PC: every fact in its line and order, the
// screen line, and what a missing or damaged table, an odd Secure Boot
// variable and adapters of every kind make of them.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/RunContext.h"
#include "identity/PcIdentity.h"
#include "sim/SimFileSystem.h"
#include "sim/SimNetwork.h"
#include "sim/SimRng.h"
#include "sim/SimSmbios.h"
#include "sim/SimTest.h"
#include "sim/SimTextLines.h"

namespace {

// Runs LogPcIdentity() on a simulated PC and checks what it leaves in two places: the log file on
// a simulated USB stick and the text console. A test arranges firmware tables, variables and
// adapters first, then makes the call, then reads the log back. Lines() cuts that log down to the
// function's own lines, and Fact() and Errors() pick from those by their INFO and ERROR prefixes.
// The fixture's SetUp() builds the stick, the SMBIOS tables and the network afresh, and the tests
// with a table of cases run it again for each case, so no case sees lines logged by an earlier
// one.
constexpr char16_t kLogPath[] = u"\\VarnikLog\\boot.log";
// An array rather than a pointer, because Lines() takes sizeof(kPrefix) - 1 as the prefix length:
// 18 bytes with the NUL, so 17 characters are cut off.
constexpr char kPrefix[] = "LogPcIdentity(): ";
// The UUID as SMBIOS 2.6 and later store it: its first three fields little-endian.
const std::array<uint8_t, 16> kUuid = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                       0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Holds the simulated devices a run of LogPcIdentity() looks at, and the readers for what it
// wrote. A new PC starts with no SMBIOS table published, no Secure Boot variable, no random number
// protocol and no adapter; a test adds just what it needs.
class PcIdentityTest : public SimTest {
 protected:
  void SetUp() override {
    // The base part goes first: ImageHandle() and sim(), which the lines below use, belong to it.
    SimTest::SetUp();
    gAppImageHandle = ImageHandle();
    stick_ = std::make_unique<sim::SimVolume>();
    // The directory of kLogPath, on the volume the log is read back from.
    stick_->AddDirectory(u"\\VarnikLog");
    stick_->Install(sim(), sim::DevicePathBuilder::UsbStick(), "log stick");
    smbios_ = std::make_unique<SimSmbios>(sim());
    net_ = std::make_unique<SimNetwork>(sim());
  }

  // A sound table of three structures: type 0, type 1 and the end. The damage test finds type 1 by
  // the size of the type 0 built here, so the BIOS strings and the order must stay in step with
  // it.
  static std::vector<uint8_t> ModelTable(const std::string &product = "Model 7") {
    return SimSmbiosTable({SimSmbiosBios("Maker BIOS Inc.", "1.2.3", "01/02/2024"),
                           SimSmbiosSystem("Maker", product, "SN1", kUuid), SimSmbiosEnd()});
  }

  /// The identity lines of the log, prefix removed.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    // A log that was never written reads as empty text, so the result is an empty list and the
    // comparison in the test fails instead of the reader.
    for (const std::string &line : SplitLines(stick_->ReadText(kLogPath).value_or(""))) {
      // rfind() with position 0 can match only at the start of the line, so a line that merely
      // contains the prefix further on is left out.
      if (line.rfind(kPrefix, 0) == 0) lines.push_back(line.substr(sizeof(kPrefix) - 1));
    }
    return lines;
  }
  /// The value of one INFO fact ("" when the line is missing).
  std::string Fact(const std::string &label) const {
    // The label is matched together with its closing colon and space, so "Adapters" finds the
    // count line and not "Adapter 1 MAC". The first match wins, and a fact logged with an empty
    // value looks the same as a missing line.
    const std::string start = "INFO: " + label + ": ";
    for (const std::string &line : Lines()) {
      if (line.rfind(start, 0) == 0) return line.substr(start.size());
    }
    return "";
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const std::string &line : Lines()) {
      // "ERROR: " is seven characters long; the rest of the line is the message, kept in the order
      // of the log.
      if (line.rfind("ERROR: ", 0) == 0) errors.push_back(line.substr(7));
    }
    return errors;
  }
  std::vector<std::string> Screen() { return sim().console.VisibleLines(); }

  std::unique_ptr<sim::SimVolume> stick_;
  std::unique_ptr<SimSmbios> smbios_;
  std::unique_ptr<SimNetwork> net_;
};

TEST_F(PcIdentityTest, FullPcLogsEveryFactInOrderAndShowsItsModel) {
  smbios_->Publish(ModelTable());
  sim().runtime.StoreVariable(u"SecureBoot", kSimGlobalVariableGuid, {1});
  // Nothing uses the object by name, but it has to live until the call below: with no SimRng the
  // fact reads "absent", as the next test shows.
  SimRng rng(sim());
  net_->AddNic();
  net_->AddNic({.name = u"eth1",
                .mac = {0x52, 0x54, 0x00, 0xAB, 0xCD, 0xEF},
                .pciDevice = 3,
                .pci = SimPciOptions{.vendorId = 0x8086, .deviceId = 0x100E, .driverName = u"Intel(R) PRO/1000",
                                     .languages = "en-US;fr"}});

  LogPcIdentity();

  // The whole list is compared, so an extra, missing or moved line fails. Two values are worked
  // out from raw ones. The revision 0x00020046 has 2 in its upper half and 0x46 = 70 in its lower
  // half, which is 2.70 and is shown as 2.7. The first three UUID fields are turned round: the
  // bytes 78 56 34 12 read 12345678, BC 9A reads 9abc and F0 DE reads def0, while the last eight
  // bytes keep their order.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "INFO: UEFI revision: 2.7 (0x00020046)",
                         "INFO: Firmware vendor: Simulated firmware",
                         "INFO: Firmware revision: 0x00010000",
                         "INFO: SMBIOS 64-bit entry point: version 3.0.0, table of at most 114 bytes",
                         "INFO: SMBIOS 32-bit entry point: version 3.0, table of 114 bytes",
                         "INFO: BIOS vendor: Maker BIOS Inc.",
                         "INFO: BIOS version: 1.2.3",
                         "INFO: BIOS release date: 01/02/2024",
                         "INFO: System manufacturer: Maker",
                         "INFO: System product name: Model 7",
                         "INFO: System serial number: SN1",
                         "INFO: System UUID: 12345678-9abc-def0-0123-456789abcdef",
                         "INFO: Secure Boot: on",
                         "INFO: RNG protocol: present",
                         "INFO: Adapter 1 MAC: 52:54:00:00:00:01",
                         "INFO: Adapter 1 PCI: 1af4:1000",
                         "INFO: Adapter 1 driver: Virtio Network Driver",
                         "INFO: Adapter 2 MAC: 52:54:00:ab:cd:ef",
                         "INFO: Adapter 2 PCI: 8086:100e",
                         "INFO: Adapter 2 driver: Intel(R) PRO/1000",
                         "INFO: Adapters: 2",
                     }));
  EXPECT_EQ(Screen(), (std::vector<std::string>{"PC: Maker Model 7, BIOS 1.2.3"}));
}

TEST_F(PcIdentityTest, WithoutTablesEveryFactReadsUnknown) {
  LogPcIdentity();

  // One error stands for the missing tables; the seven facts below read "unknown" without an error
  // line each.
  EXPECT_EQ(Errors(), (std::vector<std::string>{"SMBIOS: no entry point in the configuration table"}));
  for (const char *label : {"BIOS vendor", "BIOS version", "BIOS release date", "System manufacturer",
                            "System product name", "System serial number", "System UUID"}) {
    EXPECT_EQ(Fact(label), "unknown") << label;
  }
  // A missing variable is a normal answer, not a failed read, so it has its own wording and adds
  // nothing to Errors().
  EXPECT_EQ(Fact("Secure Boot"), "not supported");
  EXPECT_EQ(Fact("RNG protocol"), "absent");
  EXPECT_EQ(Fact("Adapters"), "0");
  EXPECT_EQ(Screen(), (std::vector<std::string>{"PC: unknown unknown, BIOS unknown"}));
}

TEST_F(PcIdentityTest, DamagedTablesGetALineAndTheOtherFactsAreStillLogged) {
  struct Case {
    const char *what;
    std::vector<uint8_t> table;
    SimSmbiosOptions options;
    // Run after Publish(), on the bytes the simulated firmware holds, so the table vector of the
    // case stays sound.
    std::function<void(SimSmbios &)> damage;
    std::vector<std::string> errors;
    std::string manufacturer;
    std::string biosVersion;
  } cases[] = {
      {"64-bit entry point damaged, the 32-bit one read instead", ModelTable(), {},
       [](SimSmbios &s) { s.EntryPoint3()[5] ^= 1; }, {"SMBIOS 64-bit entry point: checksum wrong"}, "Maker", "1.2.3"},
      {"only a 32-bit entry point", ModelTable(), {.entryPoint3 = false}, [](SimSmbios &) {}, {}, "Maker", "1.2.3"},
      {"only a 64-bit entry point", ModelTable(), {.entryPoint2 = false}, [](SimSmbios &) {}, {}, "Maker", "1.2.3"},
      {"both entry points damaged", ModelTable(), {},
       [](SimSmbios &s) {
         // Each entry point loses one letter of an anchor: the first of the 64-bit one, and at
         // 0x12 the third of the intermediate "_DMI_" that starts at 0x10.
         s.EntryPoint3()[0] = 'X';
         s.EntryPoint2()[0x12] = 'X';
         // Makes the checksums fit the changed bytes, so that the 32-bit entry point passes its
         // overall sum and is refused for its intermediate part.
         s.Reseal();
       },
       {"SMBIOS 64-bit entry point: anchor string missing",
        "SMBIOS 32-bit entry point: intermediate anchor or checksum wrong"},
       "unknown", "unknown"},
      // Type 1 claims more bytes than the table has left.
      {"system information runs past the table", ModelTable(), {},
       [](SimSmbios &s) {
         // Type 0 comes first in the table, so its size is the offset of type 1. The strings have
         // to be those of ModelTable(), or the offset points elsewhere.
         const size_t type1 = SimSmbiosBios("Maker BIOS Inc.", "1.2.3", "01/02/2024").size();
         // The second byte of a structure is its length. 0xF0 claims 240 bytes where the whole
         // table has 114. Type 0 lies before the damage, so the BIOS version is still found.
         s.Table()[type1 + 1] = 0xF0;
       },
       {"SMBIOS type 1 (system information): a structure runs past the table's end"}, "unknown", "1.2.3"},
      {"no system information", SimSmbiosTable({SimSmbiosBios("V", "9", "d"), SimSmbiosEnd()}), {},
       [](SimSmbios &) {}, {"SMBIOS type 1 (system information): not in the table"}, "unknown", "9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh PC and stick for each case. Fact() returns the first match in the log, so with the
    // old stick it would give the answer of an earlier case.
    TearDown();
    SetUp();
    smbios_->Publish(c.table, c.options);
    c.damage(*smbios_);

    LogPcIdentity();

    EXPECT_EQ(Errors(), c.errors);
    EXPECT_EQ(Fact("System manufacturer"), c.manufacturer);
    EXPECT_EQ(Fact("BIOS version"), c.biosVersion);
    EXPECT_EQ(Fact("Secure Boot"), "not supported");
    EXPECT_EQ(Fact("Adapters"), "0");
  }
}

TEST_F(PcIdentityTest, FieldsWithoutAStringSayWhy) {
  // SMBIOS 2.0's type 1 is eight bytes long: no UUID.  The product has
  // string number 0, the serial number one past the strings.
  smbios_->Publish(SimSmbiosTable({SimSmbiosBios("", "1.2.3", ""),
                                   SimSmbiosStructure(1, {1, 0, 2, 3}, {"Maker", "1.0"}), SimSmbiosEnd()}));

  LogPcIdentity();

  // A field without a string is described in its value and is not an error.
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_EQ(Fact("BIOS vendor"), "(none)");
  EXPECT_EQ(Fact("BIOS release date"), "(none)");
  EXPECT_EQ(Fact("System product name"), "(none)");
  EXPECT_EQ(Fact("System serial number"), "(missing string)");
  EXPECT_EQ(Fact("System UUID"), "(not in table)");
  EXPECT_EQ(Screen(), (std::vector<std::string>{"PC: Maker (none), BIOS 1.2.3"}));
}

TEST_F(PcIdentityTest, FirmwareStringsCannotBreakTheLogsLines) {
  // CR and LF would end the log line and let the rest pass for a line of UefiMain(). Each of the
  // two, and the byte 0xFF, must come out as one question mark.
  const std::string forged = "Model\r\nUefiMain(): Start\xFF";
  const std::string longName(300, 'x');
  smbios_->Publish(SimSmbiosTable(
      {SimSmbiosBios("V", longName, "d"), SimSmbiosSystem("Maker", forged, "SN1", kUuid), SimSmbiosEnd()}));

  LogPcIdentity();

  EXPECT_EQ(Fact("System product name"), "Model??UefiMain(): Start?");
  // The log keeps the first 128 of the 300 characters.
  EXPECT_EQ(Fact("BIOS version"), std::string(128, 'x'));
  const std::string log = stick_->ReadText(kLogPath).value_or("");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 0);
  // The forged text may stand inside a line, as the product name above shows, but never at the
  // start of one.
  EXPECT_EQ(log.find("\nUefiMain(): Start"), std::string::npos);
  // The screen line keeps to its 80 columns.
  ASSERT_EQ(Screen().size(), 1u);
  EXPECT_EQ(Screen()[0].rfind("PC: Maker Model??UefiMain(): Start?, BIOS xxx", 0), 0u);
  // The text up to the version takes 42 characters, so 37 of the 128 x's are left on screen and
  // the last column stays free.
  EXPECT_EQ(Screen()[0].size(), 79u);
}

TEST_F(PcIdentityTest, SecureBootStateFromItsVariable) {
  struct Case {
    const char *what;
    // Prepares the variable, or the failure to read it, before the call. A value other than 0 or 1
    // and a failed read both give "unknown" with an error. In the messages 5 is
    // EFI_BUFFER_TOO_SMALL, the answer to a two-byte variable, and 7 is EFI_DEVICE_ERROR.
    std::function<void(Sim &)> arm;
    std::string state;
    std::vector<std::string> errors;
  } cases[] = {
      {"enforced", [](Sim &s) { s.runtime.StoreVariable(u"SecureBoot", kSimGlobalVariableGuid, {1}); }, "on", {}},
      {"off", [](Sim &s) { s.runtime.StoreVariable(u"SecureBoot", kSimGlobalVariableGuid, {0}); }, "off", {}},
      {"no variable", [](Sim &) {}, "not supported", {}},
      {"another vendor's variable of that name",
       [](Sim &s) { s.runtime.StoreVariable(u"SecureBoot", kSimRngGuid, {1}); }, "not supported", {}},
      {"a value that is neither", [](Sim &s) { s.runtime.StoreVariable(u"SecureBoot", kSimGlobalVariableGuid, {2}); },
       "unknown", {"SecureBoot variable holds 1 bytes, first 2"}},
      {"two bytes", [](Sim &s) { s.runtime.StoreVariable(u"SecureBoot", kSimGlobalVariableGuid, {1, 0}); },
       "unknown", {"GetVariable() SecureBoot failed [5]"}},
      {"GetVariable fails", [](Sim &s) { s.FailService("GetVariable").FailAlways(EFI_DEVICE_ERROR); }, "unknown",
       {"GetVariable() SecureBoot failed [7]"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // With a sound table there is no SMBIOS error, so Errors() holds only what Secure Boot caused.
    smbios_->Publish(ModelTable());
    c.arm(sim());

    LogPcIdentity();

    EXPECT_EQ(Fact("Secure Boot"), c.state);
    EXPECT_EQ(Errors(), c.errors);
  }
}

TEST_F(PcIdentityTest, AdaptersOfEveryKind) {
  smbios_->Publish(ModelTable());
  // 1: on no PCI function (a USB adapter, say); 2: its PCI read fails;
  // 3: its driver has no Component Name 2; 4: a driver that names itself
  // in French only.  Each also shows Simple Network on two boot child
  // handles, which are no adapters.
  net_->AddNic({.pci = std::nullopt});
  SimNic &failing = net_->AddNic({.mac = {0x52, 0x54, 0, 0, 0, 2}, .pciDevice = 3});
  // Only the configuration read fails; the driver's name is still expected for this adapter.
  failing.pci->configReadFailure.FailAlways(EFI_DEVICE_ERROR);
  net_->AddNic({.mac = {0x52, 0x54, 0, 0, 0, 3}, .pciDevice = 4, .pci = SimPciOptions{.componentName2 = false}});
  net_->AddNic({.mac = {0x52, 0x54, 0, 0, 0, 4}, .pciDevice = 5,
                .pci = SimPciOptions{.driverName = u"Pilote r\u00e9seau", .languages = "fr"}});

  LogPcIdentity();

  std::vector<std::string> adapters;
  for (const std::string &line : Lines()) {
    // Takes INFO and ERROR lines alike, so the comparison also fixes the place of the error: after
    // the MAC and before the "unknown" it explains.
    if (line.find("Adapter") != std::string::npos) adapters.push_back(line);
  }
  EXPECT_EQ(adapters, (std::vector<std::string>{
                          "INFO: Adapter 1 MAC: 52:54:00:00:00:01",
                          "INFO: Adapter 1 PCI: none",
                          "INFO: Adapter 1 driver: unknown",
                          "INFO: Adapter 2 MAC: 52:54:00:00:00:02",
                          "ERROR: Adapter 2: PCI configuration read failed [7]",
                          "INFO: Adapter 2 PCI: unknown",
                          "INFO: Adapter 2 driver: Virtio Network Driver",
                          "INFO: Adapter 3 MAC: 52:54:00:00:00:03",
                          "INFO: Adapter 3 PCI: 1af4:1000",
                          "INFO: Adapter 3 driver: unknown",
                          "INFO: Adapter 4 MAC: 52:54:00:00:00:04",
                          "INFO: Adapter 4 PCI: 1af4:1000",
                          "INFO: Adapter 4 driver: Pilote r?seau",
                          "INFO: Adapters: 4",
                      }));
}

TEST_F(PcIdentityTest, AFailingAdapterListStillEndsWithTheCount) {
  net_->AddNic();
  // The failure is tied to the Simple Network GUID. One adapter exists, yet the count must be
  // logged as 0 after the error, whose 9 is EFI_OUT_OF_RESOURCES.
  sim().handles.FailureOf("LocateHandleBuffer", nullptr, kSimSimpleNetworkGuid).FailAlways(EFI_OUT_OF_RESOURCES);

  LogPcIdentity();

  EXPECT_EQ(Errors(), (std::vector<std::string>{"SMBIOS: no entry point in the configuration table",
                                                "LocateHandleBuffer() Simple Network failed [9]"}));
  EXPECT_EQ(Fact("Adapters"), "0");
}

}  // namespace
