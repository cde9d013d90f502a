// The simulated console: output recording, text modes, scripted keys.
#include <Library/UefiBootServicesTableLib.h>

#include "sim/SimTest.h"

namespace {
// Drives the simulated console through the same protocol calls a program would use and compares
// them with the sim's views of the result. Output goes through ConOut and is read back as the raw
// stream, as lines, or as what remains visible after carriage returns. Keys are scripted on the
// sim's keyboard, by time or by screen text, and fetched through ConIn. Waiting for a key moves
// the simulated clock, so the keyboard test also depends on the order of its waits and reads.
class SimConsoleTest : public SimTest {
 protected:
  // Drops the status, so a test that expects a failure calls OutputString itself. The cast is
  // needed because the protocol takes a non-const pointer.
  void Write(const char16_t *text) { gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(text)); }
};

TEST_F(SimConsoleTest, RecordsTheExactStreamWithViews) {
  Write(u"Banner\n");
  gST->ConOut->ClearScreen(gST->ConOut);
  Write(u"\r1 / 5 tested: Wait 9");
  Write(u"\r1 / 5 tested: Wait 8\n");
  Write(u"Test cycle all done: Pass 5, Fail 0 \n");
  sim().console.outputFailure.FailNext(1);
  EXPECT_EQ(gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"lost\n")), EFI_DEVICE_ERROR);

  EXPECT_EQ(sim().console.RawText(),
            u"Banner\n\r1 / 5 tested: Wait 9\r1 / 5 tested: Wait 8\nTest cycle all done: Pass 5, Fail 0 \n");
  // Lines are split at line feeds only: both countdown texts stay in one entry with their carriage
  // returns. VisibleLines keeps just the last text written over the line.
  EXPECT_EQ(sim().console.Lines(), (std::vector<std::string>{"Banner", "\r1 / 5 tested: Wait 9\r1 / 5 tested: Wait 8",
                                                             "Test cycle all done: Pass 5, Fail 0 "}));
  EXPECT_EQ(sim().console.VisibleLines()[1], "1 / 5 tested: Wait 8");
  EXPECT_TRUE(sim().console.ContainsInOrder({"Banner", "Wait 9", "Pass 5"}));
  EXPECT_FALSE(sim().console.ContainsInOrder({"Pass 5", "Banner"}));
  EXPECT_EQ(sim().console.Count("tested"), 2u);
  EXPECT_EQ(sim().console.ClearScreenCount(), 1u);
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins right after the clear, without "Banner".
  EXPECT_EQ(sim().console.TextSinceClear().rfind("\r1 / 5", 0), 0u);
  EXPECT_FALSE(sim().console.Contains("lost"));
}

TEST_F(SimConsoleTest, ReadsCrLfAsOneLineFeedAndKeepsALoneCarriageReturn) {
  // The carriage return ends one write and its line feed starts the next, so the pair has to be
  // recognised across calls.
  Write(u"Banner\r");
  Write(u"\n\r1 / 5 tested: Wait 9\r1 / 5 tested: Wait 8\r\n");

  EXPECT_EQ(sim().console.RawText(), u"Banner\r\n\r1 / 5 tested: Wait 9\r1 / 5 tested: Wait 8\r\n");
  EXPECT_EQ(sim().console.Text(), "Banner\n\r1 / 5 tested: Wait 9\r1 / 5 tested: Wait 8\n");
  EXPECT_EQ(sim().console.VisibleLines(), (std::vector<std::string>{"Banner", "1 / 5 tested: Wait 8"}));
  EXPECT_TRUE(sim().console.Contains("Banner\n"));
}

TEST_F(SimConsoleTest, ModesFollowOvmfByDefault) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  EXPECT_EQ(out->Mode->MaxMode, 3);
  EXPECT_EQ(out->Mode->Mode, 2);
  UINTN columns = 0, rows = 0;
  EXPECT_EQ(out->QueryMode(out, 0, &columns, &rows), EFI_SUCCESS);
  // Packs both sizes into one number: 80 columns and 25 rows give 8025, and 100 by 31 gives 10031.
  EXPECT_EQ(columns * 100 + rows, 8025u);
  EXPECT_EQ(out->QueryMode(out, 1, &columns, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out->QueryMode(out, 2, &columns, &rows), EFI_SUCCESS);
  EXPECT_EQ(columns * 100 + rows, 10031u);
  EXPECT_EQ(out->QueryMode(out, 3, &columns, &rows), EFI_UNSUPPORTED);

  EXPECT_EQ(out->SetMode(out, 0), EFI_SUCCESS);
  EXPECT_EQ(out->Mode->Mode, 0);
  sim().console.setModeFailure.FailNext(1, EFI_DEVICE_ERROR);
  // A failed change keeps the old mode and is not counted, so the count below is still 1.
  EXPECT_EQ(out->SetMode(out, 2), EFI_DEVICE_ERROR);
  EXPECT_EQ(out->Mode->Mode, 0);
  EXPECT_EQ(sim().console.SetModeCount(), 1u);
}

TEST_F(SimConsoleTest, KeysArriveOnScheduleOrWhenTheScreenShowsText) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = gST->ConIn;
  EFI_INPUT_KEY key{};
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);

  // The second prompt, split across two writes, gets the key.
  sim().keyboard.PressWhenScreenShows("[R] to retry", SimKey::Char(u'r'), 2);
  Write(u"Press [R] to retry, [Esc] to abort.\n");
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  Write(u"Press [R] to r");
  Write(u"etry, [Esc] to abort.\n");
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'r');

  // WaitForKey moves the clock to the scheduled key; Reset drops only the
  // keys that have arrived.
  sim().keyboard.PressAt(2000000, SimKey::F6());
  sim().keyboard.PressAt(9000000, SimKey::Esc());
  UINTN index = 1;
  ASSERT_EQ(gBS->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(sim().clock.NowUs(), 2000000u);
  // The wait did not read F6, so it is still pending and gets discarded. Esc is due at 9 s and
  // survives for the next wait.
  EXPECT_EQ(in->Reset(in, FALSE), EFI_SUCCESS);
  EXPECT_EQ(sim().keyboard.DiscardedCount(), 1u);
  ASSERT_EQ(gBS->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
  EXPECT_EQ(sim().clock.NowUs(), 9000000u);
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_ESC);

  // No key can ever come: the wait fails at once instead of hanging.
  EXPECT_EQ(gBS->WaitForEvent(1, &in->WaitForKey, &index), EFI_DEVICE_ERROR);
  std::vector<SimError> errors = sim().TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find("WaitForKey"), std::string::npos) << errors[0].message;
}
}  // namespace
