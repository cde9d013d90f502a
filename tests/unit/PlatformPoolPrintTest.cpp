// Pool allocation and Print on the simulated firmware.
#include <gtest/gtest.h>

#include <string>

#include <Uefi.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>

#include "sim/SimTest.h"

namespace {

// Runs the library's pool and print calls against the simulated firmware and checks what reached
// its pool and console. A test makes its library calls first, then reads the sim's own records:
// live blocks, call counts and the raw console text. Failures are switched on in the sim before
// the call under test, so the library meets them as firmware errors. Printing depends on the pool
// too, which is why some console tests look at pool state.
class PlatformPoolTest : public SimTest {};

TEST_F(PlatformPoolTest, AllocatePoolTakesBootServicesData) {
  VOID *buffer = AllocatePool(24);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(sim().pool.LiveCount(), 1u);
  EXPECT_EQ(sim().pool.LiveBlocks()[0].type, EfiBootServicesData);
  EXPECT_EQ(sim().pool.LiveBlocks()[0].size, 24u);
  FreePool(buffer);
  EXPECT_EQ(sim().pool.LiveCount(), 0u);
}

TEST_F(PlatformPoolTest, ZeroAndCopyPoolFillTheBlock) {
  UINT8 *zeroed = (UINT8 *)AllocateZeroPool(32);
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 32; i++) EXPECT_EQ(zeroed[i], 0) << "byte " << i;   // the sim fills new blocks with 0xAF

  const char source[] = "copy me";
  char *copy = (char *)AllocateCopyPool(sizeof(source), source);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "copy me");
  EXPECT_NE(copy, source);

  EXPECT_EQ(AllocateCopyPool(8, NULL), nullptr);
  EXPECT_EQ(sim().pool.AllocateCalls(), 2u) << "nothing is allocated for a NULL source";
  FreePool(zeroed);
  FreePool(copy);
}

TEST_F(PlatformPoolTest, FailedAllocationsGiveNull) {
  sim().pool.FailAllFromNow();
  EXPECT_EQ(AllocatePool(16), nullptr);
  EXPECT_EQ(AllocateZeroPool(16), nullptr);
  EXPECT_EQ(AllocateCopyPool(4, "abc"), nullptr);
  EXPECT_EQ(sim().pool.FailedAllocations(), 3u);
}

TEST_F(PlatformPoolTest, FreePoolOfNullCallsNoFirmware) {
  FreePool(NULL);   // the sim records gBS->FreePool(NULL) as an error
  EXPECT_EQ(sim().pool.FreeCount(), 0u);
}

class PlatformPrintConsoleTest : public SimTest {};

TEST_F(PlatformPrintConsoleTest, WritesLineFeedsAsCrLf) {
  // The count is 25: 24 characters of text plus the line feed. The carriage return added on the
  // way to the console is not counted, although the raw text holds 26 characters for this line.
  EXPECT_EQ(Print(u"Pass %d of %d: %s\n", 2, 5, u"EFI_SUCCESS"), 25u);
  EXPECT_EQ(AsciiPrint("%a=%d\r\n", "x", 1), 5u);
  EXPECT_EQ(sim().console.RawText(), u"Pass 2 of 5: EFI_SUCCESS\r\nx=1\r\n") << "an existing \\r is not doubled";
}

TEST_F(PlatformPrintConsoleTest, CutsLongTextsAt320Characters) {
  std::u16string text(400, u'x');
  // The return value is the length after the cut, not the 400 characters the format would have
  // produced.
  EXPECT_EQ(Print(u"%s", text.c_str()), 320u);
  EXPECT_EQ(sim().console.RawText(), std::u16string(320, u'x'));
}

TEST_F(PlatformPrintConsoleTest, ReturnsZeroWhenOutputFails) {
  sim().console.outputFailure.FailAlways();
  EXPECT_EQ(Print(u"lost line\n"), 0u);
  EXPECT_EQ(sim().pool.LiveCount(), 0u) << "the buffer is freed on failure too";
}

TEST_F(PlatformPrintConsoleTest, ReturnsZeroWithoutPool) {
  sim().pool.FailAllFromNow();
  EXPECT_EQ(Print(u"no buffer\n"), 0u);
  EXPECT_EQ(sim().console.RawText(), u"");
}

TEST_F(PlatformPrintConsoleTest, EmptyTextWritesNothing) {
  // An empty log shows that no output call was made, not even one with an empty string.
  EXPECT_EQ(Print(u""), 0u);
  EXPECT_EQ(sim().console.Log().size(), 0u);
}

}  // namespace
