// ConsolePrint: Print's 320-character cut, its count, and a failing console.
#include <string>

#include "output/ConsolePrint.h"
#include "sim/SimTest.h"

namespace {

class ConsolePrintTest : public SimTest {};

TEST_F(ConsolePrintTest, ShowsTheFirst320CharactersOfALongerText) {
  const std::u16string text(400, u'z');

  EXPECT_EQ(ConsolePrint(u"%s", text.c_str()), 320u);

  EXPECT_EQ(sim().console.Text(), std::string(320, 'z'));
}

// A UEFI console does not return to the first column on a line feed: each
// "\n" reaches it as "\r\n", while a lone "\r" still rewrites the line.
TEST_F(ConsolePrintTest, WritesLineFeedsAsCrLfAndKeepsALoneCarriageReturn) {
  EXPECT_EQ(ConsolePrint(u"\r%d / %d tested\n", 1, 5), 14u);
  EXPECT_EQ(ConsolePrint(u"a\r\nb\n\rc"), 7u);
  EXPECT_EQ(sim().console.RawText(), u"\r1 / 5 tested\r\na\r\nb\r\n\rc");
}

TEST_F(ConsolePrintTest, ReturnsZeroWhenTheConsoleFails) {
  sim().console.outputFailure.FailNext(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(ConsolePrint(u"lost"), 0u);
  EXPECT_EQ(ConsolePrint(u"shown"), 5u);
  EXPECT_EQ(sim().console.Text(), "shown");
}

TEST_F(ConsolePrintTest, ShowsNothingWithoutItsBuffer) {
  sim().pool.FailNthAllocation(1);
  EXPECT_EQ(ConsolePrint(u"lost"), 0u);
  EXPECT_EQ(sim().console.Text(), "");
}

}  // namespace
