// The EFI image's own memcpy, memmove, memset and memcmp
// (platform/efi/MemoryShims.cpp) against the C library as the oracle, over a
// table of lengths and alignments and, for memmove, overlaps both ways.
// The shims are built for the host under other names (ShimMemcpy and so
// on, see tests/CMakeLists.txt), so the process keeps the C library's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
void *ShimMemcpy(void *Destination, const void *Source, size_t Length);
void *ShimMemmove(void *Destination, const void *Source, size_t Length);
void *ShimMemset(void *Destination, int Value, size_t Length);
int   ShimMemcmp(const void *Left, const void *Right, size_t Length);
}

namespace {

// Every length around the 8-byte word and its tail, and a few long ones.
const std::vector<size_t> kLengths = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 23, 24, 31, 33, 64, 255, 4099};
constexpr size_t kMaxOffset = 8;   // start offsets 0..7 cover every alignment
constexpr size_t kSlack     = 32;  // bytes around the field that must stay as they are

// A buffer with a distinct byte at every position, so a byte taken from the
// wrong place shows.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

TEST(MemoryShimsTest, MemcpyCopiesEveryLengthAtEveryAlignment) {
  for (size_t length : kLengths) {
    for (size_t to = 0; to < kMaxOffset; to++) {
      for (size_t from = 0; from < kMaxOffset; from++) {
        const std::vector<uint8_t> source = Pattern(length + kSlack, 3);
        std::vector<uint8_t> got = Pattern(length + kSlack, 101);
        std::vector<uint8_t> want = got;

        EXPECT_EQ(ShimMemcpy(got.data() + to, source.data() + from, length), got.data() + to);
        std::memcpy(want.data() + to, source.data() + from, length);
        ASSERT_EQ(got, want) << "length " << length << " to +" << to << " from +" << from;
      }
    }
  }
}

// One buffer, the destination a distance before or after the source: a
// forward copy over a later destination (or backward over an earlier one)
// would read bytes it has already overwritten.
TEST(MemoryShimsTest, MemmoveMatchesTheCLibraryForOverlapsBothWays) {
  const std::vector<long> distances = {-17, -9, -8, -7, -1, 0, 1, 7, 8, 9, 17};
  for (size_t length : kLengths) {
    for (long distance : distances) {
      for (size_t from = kSlack; from < kSlack + kMaxOffset; from++) {
        std::vector<uint8_t> got = Pattern(length + 3 * kSlack, 11);
        std::vector<uint8_t> want = got;
        size_t to = static_cast<size_t>(static_cast<long>(from) + distance);

        EXPECT_EQ(ShimMemmove(got.data() + to, got.data() + from, length), got.data() + to);
        std::memmove(want.data() + to, want.data() + from, length);
        ASSERT_EQ(got, want) << "length " << length << " distance " << distance << " from +" << from;
      }
    }
  }
}

// memset stores the low byte of its int argument only.
TEST(MemoryShimsTest, MemsetFillsEveryLengthAtEveryAlignmentWithTheLowByte) {
  for (int value : {0x00, 0xA5, 0x1FF, -1}) {
    for (size_t length : kLengths) {
      for (size_t to = 0; to < kMaxOffset; to++) {
        std::vector<uint8_t> got = Pattern(length + kSlack, 29);
        std::vector<uint8_t> want = got;

        EXPECT_EQ(ShimMemset(got.data() + to, value, length), got.data() + to);
        std::memset(want.data() + to, value, length);
        ASSERT_EQ(got, want) << "value " << value << " length " << length << " to +" << to;
      }
    }
  }
}

int Sign(int value) { return (value > 0) - (value < 0); }

// The C library promises only the sign; the shim gives the difference of
// the first differing bytes as unsigned values, so 0x80 is above 0x7F.
TEST(MemoryShimsTest, MemcmpOrdersByTheFirstDifferingByteAsUnsigned) {
  for (size_t length : kLengths) {
    if (length == 0) continue;
    for (size_t at : {size_t{0}, length / 2, length - 1}) {
      for (uint8_t left : {uint8_t{0x00}, uint8_t{0x7E}, uint8_t{0x80}, uint8_t{0xFF}}) {
        std::vector<uint8_t> a = Pattern(length, 41);
        std::vector<uint8_t> b = a;
        b[at] = 0x7F;
        a[at] = left;
        // A later difference must not count.
        if (at + 1 < length) b[length - 1] ^= 0x55;

        int got = ShimMemcmp(a.data(), b.data(), length);
        EXPECT_EQ(got, static_cast<int>(left) - 0x7F) << "length " << length << " at " << at;
        EXPECT_EQ(Sign(got), Sign(std::memcmp(a.data(), b.data(), length)));
        EXPECT_EQ(ShimMemcmp(a.data(), b.data(), at), 0) << "equal before the difference";
      }
    }
  }
  EXPECT_EQ(ShimMemcmp(nullptr, nullptr, 0), 0);
}

}  // namespace
