// FormatLine and AsciiFormatLine: the 200-character cut, the destination's
// own size, and a destination left untouched when there is nothing to copy.
#include <cstring>
#include <string>

#include "output/LineFormat.h"
#include "sim/SimTest.h"

namespace {

// Runs the two line formatters into fixed buffers and compares what ends up there. The tests first
// let one limit at a time decide the cut, then check argument formatting, then make calls that
// copy nothing. The buffers carry known contents beforehand, so a missing terminator or an
// unwanted write shows up. The fixture adds nothing to SimTest, but gives the tests a simulated
// pool whose allocations can be made to fail.
class LineFormatTest : public SimTest {};

TEST_F(LineFormatTest, KeepsWhatFitsTheDestinationAndTerminatesIt) {
  const std::u16string text(86, u'a');
  CHAR16 line[80];
  // The fill leaves no zero in the buffer, so the string below ends after 79 characters only if
  // FormatLine writes the terminator itself.
  std::memset(line, 0x55, sizeof(line));

  FormatLine(line, 80, u"%s", text.c_str());

  EXPECT_EQ(std::u16string(line), std::u16string(79, u'a'));
}

TEST_F(LineFormatTest, KeepsAtMost200CharactersInALargerDestination) {
  const std::u16string text(300, u'b');
  CHAR16 line[400] = {};

  // The cut applies to the formatted result: 300 letters plus the mark make 301 characters, and
  // the first 200 are all letters.
  FormatLine(line, 400, u"%s!", text.c_str());

  EXPECT_EQ(std::u16string(line), std::u16string(200, u'b'));
}

TEST_F(LineFormatTest, FormatsArguments) {
  CHAR16 line[80] = {};
  // %s takes a 16-bit string and %a an 8-bit one, unlike C's printf.
  FormatLine(line, 80, u"[%s] %d%% %a", u"eth0", 42, "done");
  EXPECT_EQ(std::u16string(line), u"[eth0] 42% done");
}

TEST_F(LineFormatTest, LeavesTheDestinationAsItWasWhenNothingIsCopied) {
  CHAR16 line[4] = {u'o', u'l', u'd', 0};

  FormatLine(line, 4, u"");
  EXPECT_EQ(std::u16string(line), u"old");
  FormatLine(line, 1, u"new");  // room only for the terminator
  EXPECT_EQ(std::u16string(line), u"old");
  FormatLine(line, 0, u"new");
  EXPECT_EQ(std::u16string(line), u"old");
  // With its first allocation refused, the formatter has to give up before it touches the
  // destination.
  sim().pool.FailNthAllocation(1);
  FormatLine(line, 4, u"new");
  EXPECT_EQ(std::u16string(line), u"old");
  // No destination at all: nothing to write, nothing left allocated.
  FormatLine(nullptr, 4, u"new");
}

TEST_F(LineFormatTest, AsciiFormatsTheRangeValue) {
  CHAR8 range[100];
  std::memset(range, 0, sizeof(range));

  AsciiFormatLine(range, sizeof(range), "bytes=%d-", 1048576);

  EXPECT_STREQ(range, "bytes=1048576-");
}

TEST_F(LineFormatTest, AsciiKeepsTheLow8BitsAndTheSameCuts) {
  CHAR8 out[300];
  std::memset(out, 0, sizeof(out));
  // U+0416 loses its high byte 0x04 and becomes 0x16, while U+00E9 fits in a byte.
  AsciiFormatLine(out, sizeof(out), "%s", u"\u00e9\u0416");
  EXPECT_EQ(std::string(out), "\xE9\x16");

  const std::string text(250, 'c');
  AsciiFormatLine(out, sizeof(out), "%a", text.c_str());
  EXPECT_EQ(std::string(out), std::string(200, 'c'));

  CHAR8 small[8] = "old";
  // Eight bytes hold seven characters and the terminator. The calls that follow must leave this
  // result in place.
  AsciiFormatLine(small, sizeof(small), "%a", text.c_str());
  EXPECT_EQ(std::string(small), std::string(7, 'c'));
  AsciiFormatLine(small, sizeof(small), "");
  EXPECT_EQ(std::string(small), std::string(7, 'c'));
  sim().pool.FailNthAllocation(1);
  AsciiFormatLine(small, sizeof(small), "new");
  EXPECT_EQ(std::string(small), std::string(7, 'c'));
  AsciiFormatLine(nullptr, 8, "new");
}

}  // namespace
