// The PrintLib format engine through its front ends: conversions, flags and
// widths, the cut at the buffer's end and the byte-sized BufferSize.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <Uefi.h>
#include <Library/PrintLib.h>

namespace {

// Narrow an ASCII-only UCS-2 text for readable failure messages.
std::string Narrow(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) out += (c < 0x80) ? static_cast<char>(c) : '?';
  return out;
}

// Formats into 256 characters and returns the text narrowed. sizeof(buffer) is the size in bytes,
// 512, as UnicodeSPrint expects, so at most 255 characters and the terminator fit. The arguments
// go on as variable arguments with the types the caller gave them, so a row's casts decide how
// wide a value the engine receives.
template <typename... Args>
std::string U(const CHAR16 *format, Args... args) {
  CHAR16 buffer[256];
  UINTN count = UnicodeSPrint(buffer, sizeof(buffer), format, args...);
  std::u16string text(buffer);
  EXPECT_EQ(count, text.size()) << "count must exclude the terminator";
  return Narrow(text);
}

// Both texts are complete once the table is built. The conversions run while the list is
// initialised, and the loop afterwards only compares, so a wrong row does not stop the others from
// being checked.
struct Case {
  std::string got;
  std::string want;
};

TEST(PlatformPrintTest, ConversionsAndWidths) {
  INT32 negative = -42;
  // The first three fields print as hexadecimal numbers and the last eight bytes in memory order,
  // with a dash after the second: 0x8E, 0x39 become "8e39" and the rest "00a0c969723b".
  EFI_GUID guid = {0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  // A width is a minimum, so 0xABC through %02X stays "ABC". Zero padding goes after the sign
  // ("-0042"), and '-' overrides '0'. In the INT32_MIN row 255 characters fit: the 7, then 254
  // blanks, and the '|' is cut off.
  const std::vector<Case> cases = {
      // A 64-bit status through %d shows its low 32 bits as a signed number.
      {U(u"%d", EFI_TIMEOUT), "18"},
      {U(u"[%d]", EFI_NO_MEDIA), "[12]"},
      {U(u"%d", EFI_SUCCESS), "0"},
      {U(u"%d", negative), "-42"},
      {U(u"%d", (INT32)0x80000000), "-2147483648"},
      {U(u"%d", (UINTN)0xFFFFFFFFULL), "-1"},
      {U(u"%i", 7), "7"},
      {U(u"%ld", (INT64)-1234567890123LL), "-1234567890123"},
      {U(u"%Ld", (INT64)0x7FFFFFFFFFFFFFFFLL), "9223372036854775807"},
      {U(u"%ld", (INT64)(0x8000000000000000ULL)), "-9223372036854775808"},
      {U(u"%u", 4294967295U), "4294967295"},
      {U(u"%lu", MAX_UINT64), "18446744073709551615"},
      {U(u"%x", 0xABCDEFU), "abcdef"},
      {U(u"%X", 0xABCDEFU), "ABCDEF"},
      {U(u"%x", EFI_TIMEOUT), "12"},
      {U(u"%lx", EFI_TIMEOUT), "8000000000000012"},
      {U(u"%LX", 0xDEADBEEFCAFEULL), "DEADBEEFCAFE"},
      {U(u"%02x:%02x", 0x5, 0xAB), "05:ab"},
      {U(u"%02X", 0xABC), "ABC"},
      {U(u"%2d", 7), " 7"},
      {U(u"%2d", 123), "123"},
      {U(u"%5d|", -42), "  -42|"},
      {U(u"%-5d|", 42), "42   |"},
      {U(u"%05d", -42), "-0042"},
      {U(u"%-05d|", 42), "42   |"},
      {U(u"%+d %+d", 5, -5), "+5 -5"},
      {U(u"%*d|", 4, 7), "   7|"},
      {U(u"%-*d|", 4, 7), "7   |"},
      // A negative width through '*' left-justifies; the most negative one
      // pads to the end of the 256-character buffer.
      {U(u"%*d|", -4, 7), "7   |"},
      {U(u"%*d|", INT32_MIN, 7), "7" + std::string(254, ' ')},
      {U(u"%.3d", 7), "007"},
      {U(u"%c%c", 'O', u'K'), "OK"},
      {U(u"%p", (VOID *)0x1234), "0000000000001234"},
      {U(u"%g", &guid), "09576e92-6d3f-11d2-8e39-00a0c969723b"},
      {U(u"100%%"), "100%"},
      {U(u"%%d"), "%d"},
      {U(u"a\nb\r\n"), "a\nb\r\n"},   // no "\r\n" translation
      {U(u"%q"), "q"},                // unknown: printed as it stands
      {U(u"end%"), "end"},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST(PlatformPrintTest, StringConversions) {
  // For strings the width pads with blanks and the precision limits the characters taken: "ab" in
  // %6s gets four blanks in front, and "abcdef" in %.2s gives "ab". A NULL string prints a fixed
  // text instead of being read.
  const std::vector<Case> cases = {
      {U(u"%s", u"wide"), "wide"},
      {U(u"%ls", u"wide"), "wide"},
      {U(u"%S", u"wide"), "wide"},
      {U(u"%a", "narrow"), "narrow"},
      {U(u"%s", (CHAR16 *)NULL), "<null string>"},
      {U(u"%a", (CHAR8 *)NULL), "<null string>"},
      {U(u"%6s|", u"ab"), "    ab|"},
      {U(u"%-6s|", u"ab"), "ab    |"},
      {U(u"%.2s", u"abcdef"), "ab"},
      {U(u"%.2a", "abcdef"), "ab"},
      {U(u"%s", u""), ""},
      {U(u"%ls [%ls]: Waiting for %d sec.", u"Ethernet", u"eth0", 14), "Ethernet [eth0]: Waiting for 14 sec."},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST(PlatformPrintTest, OutputIsCutToTheBufferAndTerminated) {
  // The buffer is larger than any size passed below, so the '#' just behind the stated size shows
  // whether the call kept to it.
  CHAR16 buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');

  // BufferSize is in bytes: 3 characters hold 2 and the terminator.
  EXPECT_EQ(UnicodeSPrint(buffer, 3 * sizeof(CHAR16), u"abcdef"), 2u);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  EXPECT_EQ(buffer[3], u'#') << "wrote past the buffer";

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // Numbers are cut from the right like other text: 123456 leaves "123" and the terminator in four
  // characters.
  EXPECT_EQ(UnicodeSPrint(buffer, 4 * sizeof(CHAR16), u"%d", 123456), 3u);
  EXPECT_EQ(std::u16string(buffer), u"123");
  EXPECT_EQ(buffer[4], u'#');

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // Padding uses up room as well. Nine blanks come before the "x", and only three characters fit,
  // so the "x" is never reached.
  EXPECT_EQ(UnicodeSPrint(buffer, 4 * sizeof(CHAR16), u"%10s", u"x"), 3u);
  EXPECT_EQ(std::u16string(buffer), u"   ");

  // An exact fit keeps every character.
  EXPECT_EQ(UnicodeSPrint(buffer, 4 * sizeof(CHAR16), u"abc"), 3u);
  EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST(PlatformPrintTest, BuffersTooSmallForOneCharacter) {
  // The second element lies behind the stated size in each call on this array and has to keep its
  // '#'.
  CHAR16 wide[2] = {u'#', u'#'};
  EXPECT_EQ(UnicodeSPrint(wide, 0, u"abc"), 0u);
  EXPECT_EQ(wide[0], u'#') << "a 0-byte buffer must stay untouched";
  EXPECT_EQ(UnicodeSPrint(wide, 1, u"abc"), 0u);
  EXPECT_EQ(wide[0], u'#') << "1 byte is less than one UCS-2 character";
  EXPECT_EQ(UnicodeSPrint(wide, sizeof(CHAR16), u"abc"), 0u);
  EXPECT_EQ(wide[0], 0) << "room for the terminator only";
  EXPECT_EQ(wide[1], u'#');

  CHAR8 narrow[2] = {'#', '#'};
  EXPECT_EQ(AsciiSPrint(narrow, 0, "abc"), 0u);
  EXPECT_EQ(narrow[0], '#');
  // One byte is a whole character here, so the terminator is written, unlike the one-byte UCS-2
  // case above.
  EXPECT_EQ(AsciiSPrint(narrow, 1, "abc"), 0u);
  EXPECT_EQ(narrow[0], 0);
  // A NULL buffer gives 0 even though the size claims room for eight characters.
  EXPECT_EQ(UnicodeSPrint(NULL, 16, u"abc"), 0u);
}

TEST(PlatformPrintTest, NullFormatGivesAnEmptyText) {
  // Filled with '#' so that the zero checked below can only come from the call.
  CHAR16 buffer[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(UnicodeSPrint(buffer, sizeof(buffer), NULL), 0u);
  EXPECT_EQ(buffer[0], 0);
}

TEST(PlatformPrintTest, AsciiFormatWithUcs2Output) {
  CHAR16 buffer[32];
  // The 14 characters are "bytes=" (6), the number (7) and the dash (1).
  EXPECT_EQ(UnicodeSPrintAsciiFormat(buffer, sizeof(buffer), "bytes=%d-", 1048576), 14u);
  EXPECT_EQ(std::u16string(buffer), u"bytes=1048576-");
  // %s stays a UCS-2 argument with an 8-bit format; %a is the 8-bit one.
  UnicodeSPrintAsciiFormat(buffer, sizeof(buffer), "%s|%a|%02X", u"w", "n", 0xE);
  EXPECT_EQ(std::u16string(buffer), u"w|n|0E");
  // Format bytes above 0x7F are characters U+0080..U+00FF.
  UnicodeSPrintAsciiFormat(buffer, sizeof(buffer), "\xE9");
  EXPECT_EQ(buffer[0], 0x00E9);
}

TEST(PlatformPrintTest, EightBitOutputKeepsTheLowByte) {
  CHAR8 buffer[16];
  EXPECT_EQ(AsciiSPrint(buffer, sizeof(buffer), "%a=%d", "n", -3), 4u);
  EXPECT_STREQ(buffer, "n=-3");
  // U+0416 does not fit in 8 bits and loses its high byte, leaving 0x16. No replacement character
  // is put in.
  AsciiSPrint(buffer, sizeof(buffer), "%s", u"\u00E9\u0416");
  EXPECT_EQ((UINT8)buffer[0], 0xE9);
  EXPECT_EQ((UINT8)buffer[1], 0x16);
  EXPECT_EQ(buffer[2], 0);

  // Here BufferSize counts 8-bit characters: five bytes hold four digits and the terminator, so
  // 123456 becomes "1234".
  EXPECT_EQ(AsciiSPrintUnicodeFormat(buffer, 5, u"%d", 123456), 4u);
  EXPECT_STREQ(buffer, "1234");
}

}  // namespace
