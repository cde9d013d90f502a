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

TEST_F(ConsolePrintTest, WritesLineBreaksAsTheyStand) {
  EXPECT_EQ(ConsolePrint(u"\r%d / %d tested\n", 1, 5), 14u);
  EXPECT_EQ(sim().console.RawText(), u"\r1 / 5 tested\n");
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
