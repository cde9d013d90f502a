// Safe-string operations (status order, termination, truncation rules),
// lengths and comparisons, and the decimal parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Uefi.h>
#include <Library/BaseLib.h>

namespace {

// A UCS-2 buffer pre-filled with '#' so untouched characters show.
struct Wide {
  // The initial text is cut to size, and a terminator is stored only if there is room left.
  // Wide(4, u"abcd") therefore holds four characters and no terminator, which the append tests use
  // on purpose.
  explicit Wide(size_t size, const char16_t *initial = u"") : chars(size, u'#') {
    std::u16string text = std::u16string(initial).substr(0, size);
    std::copy(text.begin(), text.end(), chars.begin());
    if (text.size() < size) chars[text.size()] = 0;
  }
  CHAR16 *data() { return chars.data(); }
  // Reads up to the first zero, so the buffer must hold a terminator. Tests on unterminated
  // buffers look at chars[0] instead.
  std::u16string str() const { return std::u16string(chars.data()); }
  // Has exactly the size given to the constructor, normally the same number the test passes as
  // DestMax.
  std::vector<CHAR16> chars;
};

// The characters to copy are the smaller of Length and the source's length, and they must leave
// room for the terminator. With DestMax 5, Length 4 cuts "abcdefgh" to "abcd" and succeeds, while
// Length 5 with "abcde" would need six places and fails.
TEST(PlatformStringTest, StrnCpySCopiesAtMostLengthCharacters) {
  struct CopyCase {
    size_t destMax;
    const char16_t *source;
    UINTN length;
    RETURN_STATUS status;
    const char16_t *result;   // destination afterwards
  };
  const std::vector<CopyCase> cases = {
      {10, u"abc", 10, RETURN_SUCCESS, u"abc"},
      {10, u"abcdef", 3, RETURN_SUCCESS, u"abc"},
      {10, u"abc", 0, RETURN_SUCCESS, u""},
      // Length below DestMax cuts a long source without failing.
      {5, u"abcdefgh", 4, RETURN_SUCCESS, u"abcd"},
      {5, u"abcd", 5, RETURN_SUCCESS, u"abcd"},
      {5, u"abcd", 100, RETURN_SUCCESS, u"abcd"},
      // Length >= DestMax and a source that does not fit with its terminator.
      {5, u"abcde", 5, RETURN_BUFFER_TOO_SMALL, u""},
      {5, u"abcdefgh", 9, RETURN_BUFFER_TOO_SMALL, u""},
      {1, u"a", 1, RETURN_BUFFER_TOO_SMALL, u""},
      {1, u"", 1, RETURN_SUCCESS, u""},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    const CopyCase &c = cases[i];
    // Each row gets a fresh buffer with old text, so an empty result proves that the call stored a
    // terminator. With DestMax 1 the buffer holds just 'o' and no terminator until the call writes
    // one.
    Wide dest(c.destMax, u"old");
    EXPECT_EQ(StrnCpyS(dest.data(), c.destMax, c.source, c.length), c.status) << "case " << i;
    EXPECT_EQ(dest.str(), c.result) << "case " << i;
  }
}

TEST(PlatformStringTest, StatusTextIntoALineBuffer) {
  // The callers' idiom: StrnCpyS(buffer, 200, text, 200).
  Wide line(200);
  std::u16string longText(250, u'x');
  EXPECT_EQ(StrnCpyS(line.data(), 200, u"EFI_TIMEOUT", 200), RETURN_SUCCESS);
  EXPECT_EQ(line.str(), u"EFI_TIMEOUT");
  // 199 characters and the terminator fill the 200 places exactly, the longest text that still
  // succeeds.
  EXPECT_EQ(StrnCpyS(line.data(), 200, std::u16string(199, u'y').c_str(), 200), RETURN_SUCCESS);
  EXPECT_EQ(line.str().size(), 199u);
  EXPECT_EQ(StrnCpyS(line.data(), 200, longText.c_str(), 200), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(line.chars[0], 0) << "a failed copy leaves an empty, terminated line";
}

TEST(PlatformStringTest, InvalidParametersComeFirst) {
  Wide dest(8);
  EXPECT_EQ(StrnCpyS(NULL, 8, u"a", 1), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(StrnCpyS(dest.data(), 8, NULL, 1), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(StrnCpyS(dest.data(), 0, u"a", 1), RETURN_INVALID_PARAMETER);
  // The size is refused for its value alone; the buffer behind it has just eight characters.
  EXPECT_EQ(StrnCpyS(dest.data(), RSIZE_MAX + 1, u"a", 1), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(StrnCpyS(dest.data(), 8, u"a", RSIZE_MAX + 1), RETURN_INVALID_PARAMETER);
  // Allocated at full size so that the DestMax passed below is true for this buffer.
  std::vector<CHAR16> largest(RSIZE_MAX);
  EXPECT_EQ(StrnCpyS(largest.data(), RSIZE_MAX, u"a", RSIZE_MAX), RETURN_SUCCESS) << "RSIZE_MAX itself is allowed";
  EXPECT_EQ(StrCpyS(NULL, 8, u"a"), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(StrCpyS(dest.data(), 0, u"a"), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(StrCatS(NULL, 8, u"a"), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(StrCatS(dest.data(), 8, NULL), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(StrCatS(dest.data(), RSIZE_MAX + 1, u"a"), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(StrnCatS(dest.data(), 8, u"a", RSIZE_MAX + 1), RETURN_INVALID_PARAMETER);
  // The largest count of all is no "whole string" shorthand: it is above RSIZE_MAX too.
  EXPECT_EQ(StrnCpyS(dest.data(), 8, u"a", MAX_UINTN), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(StrnCatS(dest.data(), 8, u"a", MAX_UINTN), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrToUnicodeStrS(NULL, dest.data(), 8), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrToUnicodeStrS("a", NULL, 8), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrToUnicodeStrS("a", dest.data(), 0), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrToUnicodeStrS("a", dest.data(), RSIZE_MAX + 1), RETURN_INVALID_PARAMETER);
  // A destination without terminator is still an invalid parameter when
  // the maximum is 0: the parameter checks run before the size checks.
  Wide unterminated(4, u"abcd");
  EXPECT_EQ(StrCatS(unterminated.data(), 0, u"x"), RETURN_INVALID_PARAMETER);
}

TEST(PlatformStringTest, StrCpySNeedsRoomForTheTerminator) {
  Wide dest(4, u"old");
  EXPECT_EQ(StrCpyS(dest.data(), 4, u"abc"), RETURN_SUCCESS);
  EXPECT_EQ(dest.str(), u"abc");
  // Four characters need five places. The failed copy empties the destination, so the earlier
  // "abc" is gone too.
  EXPECT_EQ(StrCpyS(dest.data(), 4, u"abcd"), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(dest.chars[0], 0);
}

TEST(PlatformStringTest, StrCatSAppendsOrLeavesTheDestination) {
  Wide dest(5, u"ab");
  // Two old characters, two new ones and the terminator use all five places. Appending an empty
  // string to the full buffer still works, but one more character does not.
  EXPECT_EQ(StrCatS(dest.data(), 5, u"cd"), RETURN_SUCCESS);
  EXPECT_EQ(dest.str(), u"abcd");
  EXPECT_EQ(StrCatS(dest.data(), 5, u""), RETURN_SUCCESS);
  EXPECT_EQ(StrCatS(dest.data(), 5, u"e"), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(dest.str(), u"abcd") << "a failed append keeps the text";

  Wide other(5, u"ab");
  EXPECT_EQ(StrCatS(other.data(), 5, u"cde"), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(other.str(), u"ab");

  Wide unterminated(4, u"abcd");   // no terminator within DestMax
  // Without a terminator there is no end to append at, so the status differs from that of a text
  // that is merely too long.
  EXPECT_EQ(StrCatS(unterminated.data(), 4, u"x"), RETURN_BAD_BUFFER_SIZE);
  EXPECT_EQ(unterminated.chars[0], u'a');
}

TEST(PlatformStringTest, StrnCatSAppendsAtMostLength) {
  Wide dest(5, u"ab");
  // "ab" leaves three places in a buffer of five. Length 2 is below that, so the source is cut to
  // "cd" and the call succeeds.
  EXPECT_EQ(StrnCatS(dest.data(), 5, u"cdef", 2), RETURN_SUCCESS);
  EXPECT_EQ(dest.str(), u"abcd");
  Wide again(5, u"ab");
  // Length 3 equals the free places, and the source has more than two characters, so the
  // terminator would not fit. The call fails instead of cutting.
  EXPECT_EQ(StrnCatS(again.data(), 5, u"cdef", 3), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(again.str(), u"ab");
  Wide cut(6, u"ab");
  EXPECT_EQ(StrnCatS(cut.data(), 6, u"cdefgh", 3), RETURN_SUCCESS) << "Length < room: cut, no failure";
  EXPECT_EQ(cut.str(), u"abcde");
  Wide full(2, u"ab");   // no terminator within DestMax
  EXPECT_EQ(StrnCatS(full.data(), 2, u"c", 1), RETURN_BAD_BUFFER_SIZE);
}

TEST(PlatformStringTest, OverlapIsDenied) {
  Wide buffer(16, u"abcdef");
  // The source takes places 0 to 6 with its terminator and the destination starts at 1, so the
  // copy would overwrite text it has yet to read.
  EXPECT_EQ(StrCpyS(buffer.data() + 1, 8, buffer.data()), RETURN_ACCESS_DENIED);
  EXPECT_EQ(StrnCpyS(buffer.data(), 8, buffer.data() + 2, 8), RETURN_ACCESS_DENIED);
  EXPECT_EQ(buffer.str(), u"abcdef") << "a denied copy changes nothing";
  // The source is the tail of the destination's own text; appending would overwrite the terminator
  // that ends the source.
  EXPECT_EQ(StrCatS(buffer.data(), 16, buffer.data() + 1), RETURN_ACCESS_DENIED);
  EXPECT_EQ(buffer.str(), u"abcdef");
  // Adjacent but separate ranges are fine.
  Wide split(16, u"abc");
  // The source takes places 0 to 3 with its terminator and the destination 4 to 7, so they touch
  // but share nothing.
  EXPECT_EQ(StrCpyS(split.data() + 4, 4, split.data()), RETURN_SUCCESS);
  EXPECT_EQ(std::u16string(split.data() + 4), u"abc");

  // The same bytes are passed as a UCS-2 destination, which needs CHAR16 alignment. Sixteen such
  // characters are 32 bytes, the whole array, so the source at offset 2 lies inside the
  // destination.
  alignas(CHAR16) CHAR8 mixed[32] = "abcdefgh";
  EXPECT_EQ(AsciiStrToUnicodeStrS(mixed + 2, (CHAR16 *)mixed, 16), RETURN_ACCESS_DENIED);
}

TEST(PlatformStringTest, AsciiStrToUnicodeStrSWidensEachByte) {
  Wide dest(6, u"old");
  EXPECT_EQ(AsciiStrToUnicodeStrS("hello", dest.data(), 6), RETURN_SUCCESS);
  EXPECT_EQ(dest.str(), u"hello");
  // If the byte were taken as signed, 0xE9 would widen to 0xFFE9 instead of 0x00E9.
  EXPECT_EQ(AsciiStrToUnicodeStrS("caf\xE9", dest.data(), 6), RETURN_SUCCESS);
  EXPECT_EQ(dest.str(), u"caf\u00E9") << "bytes are unsigned";
  EXPECT_EQ(AsciiStrToUnicodeStrS("hello!", dest.data(), 6), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ(dest.chars[0], 0);
}

TEST(PlatformStringTest, LengthsAndComparisons) {
  EXPECT_EQ(StrLen(u""), 0u);
  EXPECT_EQ(StrLen(u"eth0"), 4u);
  EXPECT_EQ(StrnLenS(u"eth0", 10), 4u);
  EXPECT_EQ(StrnLenS(u"eth0", 2), 2u);
  EXPECT_EQ(StrnLenS(u"eth0", 0), 0u);
  EXPECT_EQ(StrnLenS(NULL, 10), 0u);
  EXPECT_EQ(AsciiStrLen("Content-Length"), 14u);
  EXPECT_EQ(AsciiStrnLenS("abc", 2), 2u);
  EXPECT_EQ(AsciiStrnLenS(NULL, 2), 0u);

  EXPECT_EQ(StrCmp(u"abc", u"abc"), 0);
  EXPECT_LT(StrCmp(u"abc", u"abd"), 0);
  EXPECT_GT(StrCmp(u"abcd", u"abc"), 0);
  // Characters compare by code value, 0x0416 against 0x7A, not by any alphabetical order.
  EXPECT_GT(StrCmp(u"\u0416", u"z"), 0);
  EXPECT_EQ(StrnCmp(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(AsciiStrCmp("Range", "Range"), 0);
  EXPECT_LT(AsciiStrCmp("Rang", "Range"), 0);
  EXPECT_GT(AsciiStrCmp("\x80", "a"), 0) << "bytes compare unsigned";
  // The first seven characters, "HTTP/1.", are equal; the eighth, '1' against '0', decides the
  // next check.
  EXPECT_EQ(AsciiStrnCmp("HTTP/1.1 200", "HTTP/1.0", 7), 0);
  EXPECT_NE(AsciiStrnCmp("HTTP/1.1 200", "HTTP/1.0", 8), 0);
  EXPECT_EQ(AsciiStrnCmp("a", "b", 0), 0);
  EXPECT_EQ(AsciiStriCmp("content-LENGTH", "Content-Length"), 0);
  EXPECT_NE(AsciiStriCmp("Content-Lengths", "Content-Length"), 0);
  // '[' is 0x5B and '{' is 0x7B, the same distance of 0x20 as between 'A' and 'a', so folding by
  // that bit alone would make them equal.
  EXPECT_NE(AsciiStriCmp("[", "{"), 0) << "only letters fold";
}

TEST(PlatformStringTest, DecimalParser) {
  struct ParseCase {
    const char *text;
    RETURN_STATUS status;
    UINTN value;
    size_t end;   // offset of the first byte not read
  };
  // Parsing stops at the first character that is not a digit, and no digits at all is a success
  // with value 0. On overflow the value is MAX_UINTN and the end stays at the digit that did not
  // fit: 18446744073709551616 fails at its 20th digit, offset 19. Leading zeros do not count
  // towards overflow.
  const std::vector<ParseCase> cases = {
      {"", RETURN_SUCCESS, 0, 0},
      {"0", RETURN_SUCCESS, 0, 1},
      {"1048576", RETURN_SUCCESS, 1048576, 7},
      {" \t 123abc", RETURN_SUCCESS, 123, 6},
      {"000042", RETURN_SUCCESS, 42, 6},
      {"  007 ", RETURN_SUCCESS, 7, 5},
      {"1 2", RETURN_SUCCESS, 1, 1},
      {"-5", RETURN_SUCCESS, 0, 0},
      {"\n5", RETURN_SUCCESS, 0, 0},   // only blanks and tabs are skipped
      {"18446744073709551615", RETURN_SUCCESS, MAX_UINTN, 20},
      {"000018446744073709551615", RETURN_SUCCESS, MAX_UINTN, 24},
      {"18446744073709551616", RETURN_UNSUPPORTED, MAX_UINTN, 19},
      {"99999999999999999999999", RETURN_UNSUPPORTED, MAX_UINTN, 19},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    const ParseCase &c = cases[i];
    // A start value that no row expects, so a result of 0 must have been stored by the call.
    UINTN value = 12345;
    CHAR8 *end = NULL;
    EXPECT_EQ(AsciiStrDecimalToUintnS(c.text, &end, &value), c.status) << "case " << i;
    EXPECT_EQ(value, c.value) << "case " << i;
    EXPECT_EQ(end - c.text, (ptrdiff_t)c.end) << "case " << i;
  }
  UINTN value = 0;
  EXPECT_EQ(AsciiStrDecimalToUintnS("77", NULL, &value), RETURN_SUCCESS) << "EndPointer is optional";
  EXPECT_EQ(value, 77u);
}

TEST(PlatformStringTest, DecimalParserRejectsBadArgumentsAndOverlongStrings) {
  UINTN value = 5;
  EXPECT_EQ(AsciiStrDecimalToUintnS(NULL, NULL, &value), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrDecimalToUintnS("1", NULL, NULL), RETURN_INVALID_PARAMETER);

  // Zeros keep the value at 0 whatever the length, so these two strings test the length limit and
  // not overflow.
  std::string limit(ASCII_RSIZE_MAX, '0');
  EXPECT_EQ(AsciiStrDecimalToUintnS(limit.c_str(), NULL, &value), RETURN_SUCCESS);
  EXPECT_EQ(value, 0u);
  std::string overlong(ASCII_RSIZE_MAX + 1, '0');
  // The successful call before stored 0, so the value is set again to show that the refused call
  // leaves it alone.
  value = 5;
  EXPECT_EQ(AsciiStrDecimalToUintnS(overlong.c_str(), NULL, &value), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(value, 5u) << "nothing is stored for an invalid string";
}

}  // namespace
