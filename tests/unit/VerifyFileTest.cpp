// VerifyFile and DumpDigest: the SHA-256 of the received file against the
// built-in digest (the host build's gExpectedFileDigest is the digest of
// the simulation's standard test file), and the digest's lines in the log.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DownloadSequenceFixture.h"
#include "context/RunContext.h"
#include "sequence/VerifyFile.h"
#include "sim/SimTestFile.h"

namespace {

constexpr char kDumpHeading[] = "VerifyFile(): Input File Digest:";

class VerifyFileTest : public DownloadSequenceTest {};

}  // namespace

TEST_F(VerifyFileTest, TheServedFileMatchesAndItsDigestIsLogged) {
  std::vector<uint8_t> file = SimTestFile();

  EXPECT_EQ(VerifyFile(file.data(), file.size()), EFI_SUCCESS);

  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 4u) << Log();
  EXPECT_EQ(lines[0], kDumpHeading);
  // gExpectedFileDigest begins 7a db: each byte, then its low digit and a 0.
  EXPECT_EQ(lines[1].substr(0, 10), " 7aa0 dbb0");
  EXPECT_EQ(lines[3], "");
}

TEST_F(VerifyFileTest, DumpHasTheHeadingTwoRowsOfEightyAndAnEmptyLine) {
  std::array<UINT8, 32> digest{};
  for (size_t i = 0; i < digest.size(); i++) {
    digest[i] = static_cast<UINT8>(i * 0x11 + 1);
  }
  digest[0] = 0x37;
  digest[1] = 0x08;
  digest[31] = 0xff;

  DumpDigest(digest.data());

  std::string row1 = " 3770 0880";
  for (size_t i = 2; i < 16; i++) {
    char group[8];
    snprintf(group, sizeof(group), " %02x%02x", digest[i], static_cast<UINT8>(digest[i] << 4));
    row1 += group;
  }
  std::string row2;
  for (size_t i = 16; i < 32; i++) {
    char group[8];
    snprintf(group, sizeof(group), " %02x%02x", digest[i], static_cast<UINT8>(digest[i] << 4));
    row2 += group;
  }
  EXPECT_EQ(Log(), std::string(kDumpHeading) + "\n" + row1 + "\n" + row2 + "\n\n");
  EXPECT_EQ(row1.size(), 80u);
  EXPECT_EQ(row2.substr(75), " fff0");
}

// Everything that is not the served file fails, with or without a dump.
struct MismatchCase {
  const char *name;
  bool        nullData;
  size_t      length;        // bytes of the test file (or claimed for NULL)
  size_t      flippedByte;   // SIZE_MAX: none
  bool        dumps;
  const char *errorLine;     // nullptr: none
};

void PrintTo(const MismatchCase &c, std::ostream *os) { *os << c.name; }

class VerifyFileMismatchTest : public VerifyFileTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(VerifyFileMismatchTest, IsAborted) {
  const MismatchCase &c = GetParam();
  std::vector<uint8_t> file = SimTestFile();
  file.resize(c.length);
  if (c.flippedByte != SIZE_MAX) {
    file[c.flippedByte] ^= 0x80;
  }

  EXPECT_EQ(VerifyFile(c.nullData ? nullptr : file.data(), c.length), EFI_ABORTED);

  std::string log = Log();
  EXPECT_EQ(log.find(kDumpHeading) != std::string::npos, c.dumps) << log;
  if (c.errorLine != nullptr) {
    EXPECT_EQ(log, std::string(c.errorLine) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    , VerifyFileMismatchTest,
    ::testing::Values(
        MismatchCase{"OneChangedByte", false, kSimTestFileSize, 1048576 + 17, true, nullptr},
        MismatchCase{"LastByteMissing", false, kSimTestFileSize - 1, SIZE_MAX, true, nullptr},
        // Empty data is hashed like any other (the digest of nothing).
        MismatchCase{"EmptyBody", true, 0, SIZE_MAX, true, nullptr},
        MismatchCase{"LostBuffer", true, 4096, SIZE_MAX, false, "VerifyFile(): ERROR: SHA-256 data digest failed"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VerifyFileTest, WithoutPoolForTheContextNothingIsHashed) {
  std::vector<uint8_t> file = SimTestFile();
  sim().pool.FailNthAllocation(1);

  EXPECT_EQ(VerifyFile(file.data(), file.size()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Log(), "");
}
