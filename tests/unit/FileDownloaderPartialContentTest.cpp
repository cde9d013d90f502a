// A 206 is stored only when it answers the range asked for; any other
// answer, and a 416, drop the stored bytes so that the retry starts from
// byte 0 instead of resuming at an offset the server did not honour.
#include <cstring>
#include <functional>

#include "FileDownloaderFixture.h"

namespace {

class PartialContentTest : public FileDownloaderTest {};

/// Where the earlier attempt stopped.
constexpr size_t kStored = 1048576;

std::vector<SimHttpHeader> RangeHeaders(const std::string &contentRange, const std::string &contentLength) {
  std::vector<SimHttpHeader> headers = {{"Server", "nginx/1.22.1"}, {"Content-Length", contentLength}};
  if (!contentRange.empty()) {
    headers.push_back({"Content-Range", contentRange});
  }
  return headers;
}

struct MismatchCase {
  const char                                                  *name;
  bool                                                         resume;
  std::function<void(SimHttpExchange &, const std::vector<uint8_t> &)> script;
  std::string                                                  shown;   // what the mismatch line names as come
};

void PrintTo(const MismatchCase &c, std::ostream *os) { *os << c.name; }

class RangeMismatchTest : public PartialContentTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(RangeMismatchTest, IsARangeErrorThatDropsTheStoredBytes) {
  const MismatchCase         &c    = GetParam();
  const std::vector<uint8_t> &file = http().file;
  if (c.resume) {
    StoreFirstBytes(file, kStored);
  }
  c.script(http().Exchange(1), file);

  EXPECT_EQ(Download(c.resume), EFI_ABORTED);
  EXPECT_EQ(messageCode, NETWORK_HTTP_RANGE_ERROR);
  EXPECT_EQ(httpStatus, HTTP_STATUS_206_PARTIAL_CONTENT);
  const std::string asked = c.resume ? "asked bytes=" + std::to_string(kStored) + "- of a " +
                                           std::to_string(file.size()) + "-byte file"
                                     : std::string("asked bytes=0-");
  const std::string line  = "FileDownloader(): ERROR: Range mismatch: " + asked + ", got " + c.shown;
  EXPECT_TRUE(Has(LogLines(), line)) << Log();
  EXPECT_TRUE(Has(ScreenLines(), line));
  // Nothing of the answer is stored, and nothing is left to resume from.
  EXPECT_EQ(gDownloadedBytes, 0u);
  EXPECT_EQ(gContentCursor, gContentBuffer);
  EXPECT_TRUE(Matching(ScreenLines(), " Downloaded ").empty());
  EXPECT_EQ(http().ResponseCalls(), 1u);
  ExpectChannelReleased();
}

/// The two values the mismatch line shows.
std::string Shown(const std::string &contentRange, uint64_t contentLength) {
  return "Content-Range [" + contentRange + "] Content-Length [" + std::to_string(contentLength) + "]";
}

/// "bytes First-(size-1)/size" of a file of kSimTestFileSize + Grown bytes.
std::string ToEnd(uint64_t first, uint64_t grown = 0) {
  const uint64_t size = kSimTestFileSize + grown;
  return "bytes " + std::to_string(first) + "-" + std::to_string(size - 1) + "/" + std::to_string(size);
}

const std::string kSize = std::to_string(kSimTestFileSize);

INSTANTIATE_TEST_SUITE_P(
    Answers, RangeMismatchTest,
    ::testing::Values(
        // A cache with the file 1000 bytes further on: its headers agree
        // with its body, only the start is not the one asked for.
        MismatchCase{"ResumeAnsweredFromEarlier", true,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &) { e.serveFrom = kStored - 1000; },
                     Shown(ToEnd(kStored - 1000), kSimTestFileSize - kStored + 1000)},
        MismatchCase{"ResumeAnsweredFromLater", true,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &) { e.serveFrom = kStored + 1000; }, Shown(ToEnd(kStored + 1000), kSimTestFileSize - kStored - 1000)},
        MismatchCase{"FreshAnsweredFromElsewhere", false,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &) { e.serveFrom = 5; }, Shown(ToEnd(5), kSimTestFileSize - 5)},
        MismatchCase{"WithoutContentRange", true,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &f) {
                       e.headers = RangeHeaders("", std::to_string(f.size() - kStored));
                     },
                     Shown("none", kSimTestFileSize - kStored)},
        MismatchCase{"UnsatisfiedForm", false,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &f) {
                       e.headers = RangeHeaders("bytes */" + std::to_string(f.size()), std::to_string(f.size()));
                     },
                     Shown("bytes */" + kSize, kSimTestFileSize)},
        MismatchCase{"NotANumber", false,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &f) {
                       e.headers = RangeHeaders("bytes 0-x/" + std::to_string(f.size()), std::to_string(f.size()));
                     },
                     Shown("bytes 0-x/" + kSize, kSimTestFileSize)},
        MismatchCase{"OtherUnit", false,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &f) {
                       e.headers = RangeHeaders("items 0-9/10", std::to_string(f.size()));
                     },
                     Shown("items 0-9/10", kSimTestFileSize)},
        MismatchCase{"EndsBeforeTheFileEnds", false,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &f) {
                       e.headers = RangeHeaders("bytes 0-99/" + std::to_string(f.size()), "100");
                     },
                     Shown("bytes 0-99/" + kSize, 100)},
        MismatchCase{"LengthDisagreesWithTheRange", true,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &f) {
                       e.headers = RangeHeaders("bytes " + std::to_string(kStored) + "-" +
                                                    std::to_string(f.size() - 1) + "/" + std::to_string(f.size()),
                                                std::to_string(f.size()));
                     },
                     Shown(ToEnd(kStored), kSimTestFileSize)},
        // The file changed size on the server between the attempts.
        MismatchCase{"FileGrewSinceTheFirstAttempt", true,
                     [](SimHttpExchange &e, const std::vector<uint8_t> &f) {
                       std::vector<uint8_t> grown = f;
                       grown.resize(f.size() + 4096, 0x5a);
                       e.file = grown;
                     },
                     Shown(ToEnd(kStored, 4096), kSimTestFileSize + 4096 - kStored)}),
    [](const auto &info) { return info.param.name; });

// ---- the forms of a "Content-Range" value ----

struct FormCase {
  const char *name;
  bool        resume;
  std::string value;      // {F}, {L}, {T}: first and last byte of the range asked for, file size
  bool        accepted;
};

void PrintTo(const FormCase &c, std::ostream *os) { *os << c.name; }

class ContentRangeFormTest : public PartialContentTest, public ::testing::WithParamInterface<FormCase> {};

// The unit is compared without case, and blanks (spaces, tabs) around the
// whole value are allowed; anything else about the value is refused.
TEST_P(ContentRangeFormTest, UnitInAnyCaseAndBlanksAroundTheValue) {
  const FormCase             &c     = GetParam();
  const std::vector<uint8_t> &file  = http().file;
  const size_t                first = c.resume ? kStored : 0;
  if (c.resume) {
    StoreFirstBytes(file, kStored);
  }
  std::string value = c.value;
  for (const auto &[mark, number] : {std::pair<std::string, size_t>{"{F}", first}, {"{L}", file.size() - 1},
                                     {"{T}", file.size()}}) {
    for (size_t at = value.find(mark); at != std::string::npos; at = value.find(mark)) {
      value.replace(at, mark.size(), std::to_string(number));
    }
  }
  http().Exchange(1).headers = RangeHeaders(value, std::to_string(file.size() - first));

  if (c.accepted) {
    EXPECT_EQ(Download(c.resume), EFI_SUCCESS) << Log();
    ExpectContent(file);
  } else {
    EXPECT_EQ(Download(c.resume), EFI_ABORTED);
    EXPECT_EQ(messageCode, NETWORK_HTTP_RANGE_ERROR);
    EXPECT_EQ(Matching(LogLines(), "Range mismatch").size(), 1u);
    EXPECT_EQ(gDownloadedBytes, 0u);
  }
  ExpectChannelReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Values, ContentRangeFormTest,
    ::testing::Values(FormCase{"Plain", false, "bytes {F}-{L}/{T}", true},
                      FormCase{"CapitalUnit", false, "Bytes {F}-{L}/{T}", true},
                      FormCase{"UpperCaseUnit", true, "BYTES {F}-{L}/{T}", true},
                      FormCase{"MixedCaseUnit", false, "bYtEs {F}-{L}/{T}", true},
                      FormCase{"LeadingSpace", false, " bytes {F}-{L}/{T}", true},
                      FormCase{"TrailingSpace", true, "bytes {F}-{L}/{T} ", true},
                      FormCase{"TabsAround", false, "\tbytes {F}-{L}/{T}\t", true},
                      FormCase{"BlanksAroundAndCapitalUnit", true, " \t Bytes {F}-{L}/{T} \t ", true},
                      FormCase{"TwoSpacesAfterTheUnit", false, "bytes  {F}-{L}/{T}", false},
                      FormCase{"TabAfterTheUnit", false, "bytes\t{F}-{L}/{T}", false},
                      FormCase{"NoSpaceAfterTheUnit", false, "bytes{F}-{L}/{T}", false},
                      FormCase{"ShorterUnit", false, "byte {F}-{L}/{T}", false},
                      FormCase{"LongerUnit", false, "bytesx {F}-{L}/{T}", false},
                      FormCase{"BlankInsideTheRange", true, "bytes {F} -{L}/{T}", false},
                      FormCase{"BlankBeforeTheTotal", false, "bytes {F}-{L}/ {T}", false},
                      FormCase{"OtherTextAfter", false, "bytes {F}-{L}/{T} x", false},
                      FormCase{"LineEndAfter", false, "bytes {F}-{L}/{T}\r", false},
                      FormCase{"NoUnit", false, " \t {F}-{L}/{T}", false},
                      FormCase{"OnlyBlanks", false, " \t ", false}),
    [](const auto &info) { return info.param.name; });

// ---- the download globals after a refusal ----

class RefusalGlobalsTest : public PartialContentTest {
 protected:
  /// The four download globals describe one state: a buffer is a live
  /// block of exactly the file's length, and the cursor stands behind the
  /// bytes stored in it; without a buffer nothing is stored.
  void ExpectGlobalsAgree(const char *after) {
    SCOPED_TRACE(after);
    if (gContentBuffer == NULL) {
      EXPECT_EQ(gContentCursor, nullptr);
      EXPECT_EQ(gDownloadedBytes, 0u);
      return;
    }
    std::vector<SimPool::Block> blocks = sim().pool.LiveBlocks();
    ASSERT_EQ(blocks.size(), 1u) << sim().pool.DescribeLive();
    EXPECT_EQ(blocks[0].address, gContentBuffer);
    EXPECT_EQ(blocks[0].size, gContentLength);
    EXPECT_LE(gDownloadedBytes, gContentLength);
    EXPECT_EQ(gContentCursor, gContentBuffer + gDownloadedBytes);
  }
};

// A refused resumed 206, then a refused fresh one (whose length differs
// from the file's), then an answer that fits: each refusal leaves globals
// that agree, and the next attempt stores the whole file.
TEST_F(RefusalGlobalsTest, AgreeAfterEveryRefusalAndTheNextAttemptWorks) {
  const std::vector<uint8_t> &file = http().file;
  StoreFirstBytes(file, kStored);
  http().Exchange(1).serveFrom = kStored + 1000;
  http().Exchange(2).serveFrom = 5;

  ASSERT_EQ(Download(true), EFI_ABORTED);
  ASSERT_EQ(messageCode, NETWORK_HTTP_RANGE_ERROR);
  ExpectGlobalsAgree("the refused resumed 206");
  ASSERT_EQ(gDownloadedBytes, 0u);   // so the sequence starts over

  ASSERT_EQ(Download(false), EFI_ABORTED);
  ASSERT_EQ(messageCode, NETWORK_HTTP_RANGE_ERROR);
  ExpectGlobalsAgree("the refused fresh 206");

  ASSERT_EQ(Download(gDownloadedBytes != 0), EFI_SUCCESS);
  EXPECT_EQ(http().Requests().at(2).Header("Range"), "bytes=0-");
  ExpectContent(file);
  ExpectChannelReleased();
}

}  // namespace
