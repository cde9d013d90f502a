// The SMBIOS readers of the platform layer: both entry points, the walk of
// the structure table and the strings, each on sound and damaged tables.
#include <Library/SmbiosLib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/SimSmbios.h"
#include "sim/SimTest.h"

namespace {

// Checks the SMBIOS readers one layer at a time: the two entry point readers, which yield a table
// view, then the search for a structure in such a view, then the lookup of a string in the
// structure found. The entry point tests use the bytes SimSmbios publishes, while the others wrap
// a plain vector with ViewOf() and need no firmware. Damaged input must give the one result code
// that names the damage. Views point into the bytes they describe, so each test keeps its table
// alive while it uses them.
const std::array<uint8_t, 16> kUuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::vector<uint8_t> SoundTable() {
  return SimSmbiosTable({SimSmbiosBios("Maker", "1.2.3", "01/02/2024"),
                         SimSmbiosSystem("Maker", "Model 7", "SN1", kUuid), SimSmbiosEnd()});
}

// Builds the view by hand, without an entry point, so the version fields stay zero. The view
// borrows the vector's bytes: pass a named vector that outlives it, not a temporary.
SMBIOS_TABLE_VIEW ViewOf(const std::vector<uint8_t> &bytes) {
  SMBIOS_TABLE_VIEW view{};
  view.Start = bytes.data();
  view.Size = bytes.size();
  return view;
}

// Looks up the string whose number is stored at the offset field, counted from the start of the
// structure, and checks the state the reader reports. The text is copied by its length, and only
// when a string is expected; otherwise the result is empty and callers use the check alone. EXPECT
// is used because ASSERT cannot stand in a function that returns a value.
std::string StringOf(const SMBIOS_STRUCTURE_VIEW &structure, UINTN field, SMBIOS_STRING_STATE expected) {
  const CHAR8 *text = nullptr;
  UINTN length = 0;
  EXPECT_EQ(SmbiosStructureString(&structure, field, &text, &length), expected);
  return expected == SmbiosStringPresent ? std::string(text, length) : std::string();
}

class SmbiosLibTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    smbios_ = std::make_unique<SimSmbios>(sim());
  }
  std::unique_ptr<SimSmbios> smbios_;
};

TEST_F(SmbiosLibTest, BothEntryPointsDescribeTheStructureTable) {
  const auto table = SoundTable();
  smbios_->Publish(table);

  SMBIOS_TABLE_VIEW view2, view3;
  ASSERT_EQ(SmbiosReadEntryPoint(smbios_->EntryPoint2(), &view2), SmbiosOk);
  // The view must point at the published table, not at the local vector it was made from.
  EXPECT_EQ(view2.Start, smbios_->Table());
  EXPECT_EQ(view2.Size, table.size());
  EXPECT_EQ(view2.MajorVersion, 3);
  EXPECT_EQ(view2.MinorVersion, 0);
  ASSERT_EQ(SmbiosRead3EntryPoint(smbios_->EntryPoint3(), &view3), SmbiosOk);
  EXPECT_EQ(view3.Start, smbios_->Table());
  EXPECT_EQ(view3.Size, table.size());
  EXPECT_EQ(view3.MajorVersion, 3);
  EXPECT_EQ(view3.MinorVersion, 0);
}

TEST_F(SmbiosLibTest, DamagedEntryPointsAreNamed) {
  struct Case {
    const char *what;
    bool is64Bit;
    // Changes one entry point in place. Without Reseal() a changed byte is caught by the checksum,
    // so the cases aimed at a later check call it. The lengths tried are too small for the record:
    // 0x10 where a 2.x entry point has 0x1F bytes, and 0x17 where a 3.0 one has 0x18.
    std::function<void(uint8_t *ep, SimSmbios &smbios)> damage;
    SMBIOS_CHECK expected;
  } cases[] = {
      {"2.x anchor", false, [](uint8_t *ep, SimSmbios &) { ep[3] = 'X'; }, SmbiosBadAnchor},
      {"2.x length below the record", false, [](uint8_t *ep, SimSmbios &s) { ep[5] = 0x10; s.Reseal(); },
       SmbiosBadEntryPointLength},
      {"2.x checksum", false, [](uint8_t *ep, SimSmbios &) { ep[4] ^= 0x40; }, SmbiosBadChecksum},
      {"2.x table length changed alone", false, [](uint8_t *ep, SimSmbios &) { ep[0x16] += 1; }, SmbiosBadChecksum},
      {"2.x intermediate anchor", false, [](uint8_t *ep, SimSmbios &s) { ep[0x13] = 'X'; s.Reseal(); },
       SmbiosBadIntermediate},
      // The intermediate part's sum moves, the whole entry point's does not.
      {"2.x intermediate checksum", false, [](uint8_t *ep, SimSmbios &) { ep[0x17] += 1; ep[0x0B] -= 1; },
       SmbiosBadIntermediate},
      {"2.x no table address", false, [](uint8_t *ep, SimSmbios &s) { std::memset(ep + 0x18, 0, 4); s.Reseal(); },
       SmbiosNoStructureTable},
      {"3.0 anchor", true, [](uint8_t *ep, SimSmbios &) { ep[4] = '2'; }, SmbiosBadAnchor},
      {"3.0 length below the record", true, [](uint8_t *ep, SimSmbios &s) { ep[6] = 0x17; s.Reseal(); },
       SmbiosBadEntryPointLength},
      {"3.0 checksum", true, [](uint8_t *ep, SimSmbios &) { ep[0x0C] += 1; }, SmbiosBadChecksum},
      {"3.0 no table size", true, [](uint8_t *ep, SimSmbios &s) { std::memset(ep + 0x0C, 0, 4); s.Reseal(); },
       SmbiosNoStructureTable},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Publishing again brings back sound bytes, so damage does not add up from case to case. The
    // options turn both entry points off, but their bytes are still built, and the readers get
    // them directly by pointer.
    smbios_->Publish(SoundTable(), {.entryPoint2 = false, .entryPoint3 = false});
    uint8_t *ep = c.is64Bit ? smbios_->EntryPoint3() : smbios_->EntryPoint2();
    c.damage(ep, *smbios_);
    SMBIOS_TABLE_VIEW view;
    EXPECT_EQ(c.is64Bit ? SmbiosRead3EntryPoint(ep, &view) : SmbiosReadEntryPoint(ep, &view), c.expected);
  }
}

TEST_F(SmbiosLibTest, WalkFindsEachTypeAndItsStrings) {
  const auto table = SoundTable();
  const SMBIOS_TABLE_VIEW view = ViewOf(table);
  SMBIOS_STRUCTURE_VIEW bios, system;

  ASSERT_EQ(SmbiosFindStructure(&view, 0, &bios), SmbiosOk);
  EXPECT_EQ(bios.Offset, 0u);
  // 4, 5 and 8 are the offsets of vendor, version and release date in type 0. The byte there is a
  // string number counted from 1, not the text itself.
  EXPECT_EQ(StringOf(bios, 4, SmbiosStringPresent), "Maker");
  EXPECT_EQ(StringOf(bios, 5, SmbiosStringPresent), "1.2.3");
  EXPECT_EQ(StringOf(bios, 8, SmbiosStringPresent), "01/02/2024");

  ASSERT_EQ(SmbiosFindStructure(&view, 1, &system), SmbiosOk);
  EXPECT_EQ(system.Length, 0x1B);
  EXPECT_EQ(StringOf(system, 5, SmbiosStringPresent), "Model 7");
  EXPECT_EQ(StringOf(system, 7, SmbiosStringPresent), "SN1");
  // Formatted starts at the structure's header, so the UUID is at offset 8. It is compared as raw
  // bytes; no field is turned round at this level.
  EXPECT_EQ(std::memcmp(system.Formatted + 8, kUuid.data(), 16), 0);

  SMBIOS_STRUCTURE_VIEW none;
  // Type 4 is not in the table, so the walk passes types 0 and 1 and stops at the end structure.
  EXPECT_EQ(SmbiosFindStructure(&view, 4, &none), SmbiosStructureNotFound);
}

TEST_F(SmbiosLibTest, DamagedStructureTablesStopTheWalk) {
  const auto bios = SimSmbiosBios("Maker", "1.2.3", "01/02/2024");
  // Kept in a variable because the cut tables below take begin() and end() from it, and both must
  // come from the same vector.
  const auto system = SimSmbiosSystem("Maker", "Model 7", "SN1", kUuid);
  struct Case {
    const char *what;
    std::vector<uint8_t> table;
    // The result of looking for type 1. Where a structure starts follows from the size of those
    // before it, so a damaged type 0 must stop the walk even with a sound type 1 behind it. A
    // length of 2 is below the four-byte header. In the last case type 32 has 4 + 7 = 11 bytes and
    // two NULs, so type 1 is found at offset 13.
    SMBIOS_CHECK expected;
  } cases[] = {
      // The walk ends at type 127: what lies behind it is not read.
      {"type 1 behind the end of table", SimSmbiosTable({bios, SimSmbiosEnd(), system}), SmbiosStructureNotFound},
      {"a table without its end structure", SimSmbiosTable({bios}), SmbiosStructureNotFound},
      {"table cut inside a header", SimSmbiosTable({bios, {1, 0x1B}}), SmbiosStructureOutsideTable},
      {"table cut inside the formatted area",
       std::vector<uint8_t>(system.begin(), system.begin() + 10), SmbiosStructureOutsideTable},
      {"table cut inside the strings",
       std::vector<uint8_t>(system.begin(), system.end() - 3), SmbiosStringsUnterminated},
      {"strings without the final NUL", std::vector<uint8_t>(system.begin(), system.end() - 1),
       SmbiosStringsUnterminated},
      {"a length below the header", SimSmbiosTable({{0, 2, 0, 0, 0, 0}, system}), SmbiosStructureTooShort},
      {"a structure claiming more than the table", SimSmbiosTable({{0, 0xF0, 0, 0, 0, 0}, system}),
       SmbiosStructureOutsideTable},
      {"a structure without strings before it", SimSmbiosTable({SimSmbiosStructure(32, {0, 0, 0, 0, 0, 0, 0}, {}),
                                                                system, SimSmbiosEnd()}),
       SmbiosOk},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const SMBIOS_TABLE_VIEW view = ViewOf(c.table);
    SMBIOS_STRUCTURE_VIEW found;
    EXPECT_EQ(SmbiosFindStructure(&view, 1, &found), c.expected);
  }
}

TEST_F(SmbiosLibTest, StringFieldsSayWhyTheyHoldNoString) {
  // Type 1 of SMBIOS 2.0: eight bytes, no UUID; product string number 0,
  // serial number 7 of three strings.
  const auto table = SimSmbiosTable({SimSmbiosStructure(1, {1, 0, 2, 7}, {"Maker", "1.0", "spare"}), SimSmbiosEnd()});
  const SMBIOS_TABLE_VIEW view = ViewOf(table);
  SMBIOS_STRUCTURE_VIEW system;
  ASSERT_EQ(SmbiosFindStructure(&view, 1, &system), SmbiosOk);

  EXPECT_EQ(StringOf(system, 4, SmbiosStringPresent), "Maker");
  // Number 0 means that the field has no string, which is a different state from a number the
  // string set does not reach, such as the 7 below.
  StringOf(system, 5, SmbiosStringNone);
  StringOf(system, 7, SmbiosStringMissing);
  // The structure covers offsets 0 to 7, so offset 8 is already the "M" of "Maker" and must not be
  // taken for a string number.
  StringOf(system, 8, SmbiosFieldNotInStructure);

  // A structure with no strings at all has none to give.
  const auto bare = SimSmbiosTable({SimSmbiosStructure(1, {1, 1, 1, 1}, {}), SimSmbiosEnd()});
  const SMBIOS_TABLE_VIEW bareView = ViewOf(bare);
  ASSERT_EQ(SmbiosFindStructure(&bareView, 1, &system), SmbiosOk);
  // An empty string set is still two NULs long, and the walk has to step over both.
  EXPECT_EQ(system.StringsSize, 2u);
  // The field holds number 1, so with no strings it counts as missing, not as none.
  StringOf(system, 4, SmbiosStringMissing);
}

}  // namespace
