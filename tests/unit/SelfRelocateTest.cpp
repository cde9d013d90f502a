// The image's self-relocation walk (platform/efi/SelfRelocate.cpp) on a
// small image built in memory: which records it applies, and the images it
// refuses untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/efi/SelfRelocate.h"

namespace {

// Tags and types of the x86-64 ELF ABI, spelled out as the linker writes them.
constexpr INT64  DT_NULL_TAG     = 0;
constexpr INT64  DT_PLTRELSZ_TAG = 2;
constexpr INT64  DT_RELA_TAG     = 7;
constexpr INT64  DT_RELASZ_TAG   = 8;
constexpr INT64  DT_RELAENT_TAG  = 9;
constexpr INT64  DT_RELSZ_TAG    = 18;
constexpr INT64  DT_FLAGS_TAG    = 30;   // any tag the walk has no use for
constexpr UINT64 R_NONE          = 0;
constexpr UINT64 R_64            = 1;
constexpr UINT64 R_GLOB_DAT      = 6;
constexpr UINT64 R_RELATIVE      = 8;

constexpr UINT64 kTableOffset = 64;
constexpr UINT64 kSlotsOffset = 512;

// An image of 1 KiB: the relocation table at 64, the pointer slots at 512,
// every other byte a known filler so that a stray write shows.
struct TestImage {
  alignas(16) UINT8 bytes[1024];
  std::vector<ELF64_DYN> dynamic;

  explicit TestImage(const std::vector<ELF64_RELA> &records) {
    std::memset(bytes, 0xCC, sizeof(bytes));
    if (!records.empty()) std::memcpy(bytes + kTableOffset, records.data(), records.size() * sizeof(ELF64_RELA));
    dynamic = {{DT_FLAGS_TAG, 0},
               {DT_RELA_TAG, kTableOffset},
               {DT_RELASZ_TAG, records.size() * sizeof(ELF64_RELA)},
               {DT_RELAENT_TAG, sizeof(ELF64_RELA)}};
  }
  void Set(INT64 tag, UINT64 value) {
    for (ELF64_DYN &entry : dynamic) {
      if (entry.Tag == tag) {
        entry.Value = value;
        return;
      }
    }
    dynamic.push_back({tag, value});
  }
  EFI_STATUS Relocate() {
    std::vector<ELF64_DYN> terminated = dynamic;
    terminated.push_back({DT_NULL_TAG, 0});
    return SelfRelocate(bytes, terminated.data());
  }
  UINT64 Slot(UINT64 index) const {
    UINT64 value;
    std::memcpy(&value, bytes + kSlotsOffset + index * 8, sizeof(value));
    return value;
  }
  std::vector<UINT8> Bytes() const { return std::vector<UINT8>(bytes, bytes + sizeof(bytes)); }
};

ELF64_RELA Record(UINT64 slot, UINT64 type, INT64 addend) { return {kSlotsOffset + slot * 8, type, addend}; }

const UINT64 kFiller = 0xCCCCCCCCCCCCCCCCULL;

TEST(SelfRelocateTest, AppliesEveryRelativeRecordAndSkipsEmptyOnes) {
  TestImage image({Record(0, R_RELATIVE, 0x1000), Record(1, R_NONE, 0x2000), Record(3, R_RELATIVE, 0),
                   Record(2, R_RELATIVE, 0x7FFFFFFF)});
  const UINT64 base = reinterpret_cast<UINT64>(image.bytes);

  ASSERT_EQ(image.Relocate(), EFI_SUCCESS);

  EXPECT_EQ(image.Slot(0), base + 0x1000);
  EXPECT_EQ(image.Slot(1), kFiller) << "R_X86_64_NONE changes nothing";
  EXPECT_EQ(image.Slot(2), base + 0x7FFFFFFF);
  EXPECT_EQ(image.Slot(3), base) << "the addend alone decides the value, not what the slot held";
  EXPECT_EQ(image.Slot(4), kFiller);
}

TEST(SelfRelocateTest, AnImageWithoutRelocationsIsLeftAsItIs) {
  TestImage empty({});
  const std::vector<UINT8> before = empty.Bytes();
  EXPECT_EQ(empty.Relocate(), EFI_SUCCESS);
  EXPECT_EQ(empty.Bytes(), before);

  // Empty tables of the other kinds do not count against the image.
  TestImage withEmptyTables({Record(0, R_RELATIVE, 8)});
  withEmptyTables.Set(DT_RELSZ_TAG, 0);
  withEmptyTables.Set(DT_PLTRELSZ_TAG, 0);
  EXPECT_EQ(withEmptyTables.Relocate(), EFI_SUCCESS);
  EXPECT_EQ(withEmptyTables.Slot(0), reinterpret_cast<UINT64>(withEmptyTables.bytes) + 8);
}

// A record the walk cannot apply fails the whole image before any slot is
// written, so a refused image is never left half relocated.
TEST(SelfRelocateTest, RefusesImagesItCannotRelocateAndChangesNothing) {
  struct Case {
    const char *name;
    std::vector<ELF64_RELA> records;
    INT64 tag;      // a dynamic entry to set (DT_NULL_TAG: none)
    UINT64 value;
  };
  const std::vector<Case> cases = {
      {"an absolute 64-bit record after relative ones",
       {Record(0, R_RELATIVE, 1), Record(1, R_RELATIVE, 2), Record(2, R_64, 3)}, DT_NULL_TAG, 0},
      {"a record that needs a symbol", {Record(0, R_GLOB_DAT, 0), Record(1, R_RELATIVE, 2)}, DT_NULL_TAG, 0},
      {"relocations without addend", {Record(0, R_RELATIVE, 1)}, DT_RELSZ_TAG, 16},
      {"relocations for a PLT", {Record(0, R_RELATIVE, 1)}, DT_PLTRELSZ_TAG, 24},
      {"records of another size", {Record(0, R_RELATIVE, 1)}, DT_RELAENT_TAG, 16},
      {"a table size that is not a whole number of records", {Record(0, R_RELATIVE, 1)}, DT_RELASZ_TAG, 30},
  };
  for (const Case &c : cases) {
    TestImage image(c.records);
    if (c.tag != DT_NULL_TAG) image.Set(c.tag, c.value);
    const std::vector<UINT8> before = image.Bytes();

    EXPECT_EQ(image.Relocate(), EFI_LOAD_ERROR) << c.name;
    EXPECT_EQ(image.Bytes(), before) << c.name;
  }
}

}  // namespace
