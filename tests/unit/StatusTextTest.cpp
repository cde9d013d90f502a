// The status, HTTP status and message-code texts.  The tables themselves are
// checked by the compiler (key order, lengths); these tests pin the lookups:
// which bits key the status, the defaults outside each table, the shared and
// missing texts.
#include <gtest/gtest.h>

#include <string>

#include "output/StatusText.h"

namespace {

// Pins three lookups that turn a firmware status, an HTTP status and a message code into fixed
// UTF-16 texts. Each test feeds a lookup known values, then values outside its table, and compares
// the returned text through Text(). That helper builds a string, so the characters are compared
// and not the addresses, and the lookups must therefore return a terminated text for every input,
// never a null pointer. The lookups are called without any set-up, and the tests share no state.
std::u16string Text(const CHAR16 *text) { return text; }

TEST(StatusToName, NamesErrorsByTheirLowNumber) {
  EXPECT_EQ(Text(StatusToName(EFI_SUCCESS)), u"EFI_SUCCESS");
  EXPECT_EQ(Text(StatusToName(EFI_LOAD_ERROR)), u"EFI_LOAD_ERROR");
  EXPECT_EQ(Text(StatusToName(EFI_TIMEOUT)), u"EFI_TIMEOUT");
  EXPECT_EQ(Text(StatusToName(EFI_END_OF_MEDIA)), u"EFI_END_OF_MEDIA");
  EXPECT_EQ(Text(StatusToName(EFI_END_OF_FILE)), u"EFI_END_OF_FILE");
  EXPECT_EQ(Text(StatusToName(EFI_HTTP_ERROR)), u"EFI_HTTP_ERROR");
}

// A warning has the top bit clear but may carry the same low number as an error.
// EFI_WARN_BUFFER_TOO_SMALL is 4, as is the low part of EFI_BAD_BUFFER_SIZE, so it takes that
// error's name.
TEST(StatusToName, WarningTakesTheNameOfTheErrorWithItsNumber) {
  EXPECT_EQ(Text(StatusToName(EFI_WARN_UNKNOWN_GLYPH)), u"EFI_LOAD_ERROR");
  EXPECT_EQ(Text(StatusToName(EFI_WARN_BUFFER_TOO_SMALL)), u"EFI_BAD_BUFFER_SIZE");
}

TEST(StatusToName, OnlyTheLow32BitsCount) {
  // Bits 32 to 62 play no part; low 32 bits of 0 are success.
  EXPECT_EQ(Text(StatusToName(0x8000000100000000ULL)), u"EFI_SUCCESS");
  // The low 32 bits are 0x12, which is 18, the number of EFI_TIMEOUT; the 5 in the upper half is
  // ignored, and the error bit need not be set.
  EXPECT_EQ(Text(StatusToName(0x0000000500000012ULL)), u"EFI_TIMEOUT");
}

TEST(StatusToName, UnassignedNumbersGetTheDefault) {
  // The numbers sit at the edges of the assigned ranges: 29 and 30 lie between EFI_END_OF_MEDIA
  // (28) and EFI_END_OF_FILE (31), 36 follows EFI_HTTP_ERROR (35), and 99 and 107 enclose the
  // network errors 100 to 106.
  for (EFI_STATUS status : {ENCODE_ERROR(29), ENCODE_ERROR(30), ENCODE_ERROR(36), ENCODE_ERROR(99),
                            ENCODE_ERROR(107), (EFI_STATUS)0xFFFFFFFFULL /* -1 as 32 bits */,
                            (EFI_STATUS)0x80000000ULL}) {
    EXPECT_EQ(Text(StatusToName(status)), u"Valid status not returned") << std::hex << status;
  }
}

// The network errors of the TCP and HTTP drivers: a reset or closed
// connection reads as itself, not as "Valid status not returned".
TEST(StatusToName, NamesTheNetworkErrorsOfTheDrivers) {
  const struct {
    EFI_STATUS      status;
    const char16_t *name;
  } cases[] = {
      {EFI_NETWORK_UNREACHABLE, u"EFI_NETWORK_UNREACHABLE"}, {EFI_HOST_UNREACHABLE, u"EFI_HOST_UNREACHABLE"},
      {ENCODE_ERROR(102), u"EFI_PROTOCOL_UNREACHABLE"},       {ENCODE_ERROR(103), u"EFI_PORT_UNREACHABLE"},
      {EFI_CONNECTION_FIN, u"EFI_CONNECTION_FIN"},           {EFI_CONNECTION_RESET, u"EFI_CONNECTION_RESET"},
      {EFI_CONNECTION_REFUSED, u"EFI_CONNECTION_REFUSED"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Text(StatusToName(c.status)), c.name) << std::hex << c.status;
  }
}

TEST(HttpStatusToText, EachCodeHasItsOwnClassifiedText) {
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_UNSUPPORTED_STATUS)), u"ERROR HTTP_STATUS_UNSUPPORTED_STATUS");
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_100_CONTINUE)), u"INFO HTTP_STATUS_100_CONTINUE");
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_101_SWITCHING_PROTOCOLS)),
            u"INFO HTTP_STATUS_101_SWITCHING_PROTOCOLS)");
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_200_OK)), u"SUCCESS HTTP_STATUS_200_OK");
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_206_PARTIAL_CONTENT)), u"SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT");
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_307_TEMPORARY_REDIRECT)),
            u"ERROR HTTP_STATUS_307_TEMPORARY_REDIRECT");
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED)),
            u"ERROR HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED");
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_500_INTERNAL_SERVER_ERROR)),
            u"ERROR HTTP_STATUS_500_INTERNAL_SERVER_ERROR");
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_503_SERVICE_UNAVAILABLE)), u"ERROR HTTP_STATUS_503_SERVICE_UNAVAILABLE");
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED)),
            u"ERROR HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED");
  // In the enumeration 308 comes after 505, not beside 307, so a table kept in numeric order of
  // the HTTP codes would fail here.
  EXPECT_EQ(Text(HttpStatusToText(HTTP_STATUS_308_PERMANENT_REDIRECT)),
            u"ERROR HTTP_STATUS_308_PERMANENT_REDIRECT");
}

TEST(HttpStatusToText, ValuesOutsideTheEnumerationGetTheDefault) {
  // The enumerators are consecutive ordinals, not the codes on the wire, and 42 is the first one
  // past the end. The two largest values turn negative as signed 32-bit numbers, so a check of the
  // upper bound alone on a signed index would miss them.
  for (UINT32 value : {42u, 1000u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Text(HttpStatusToText((EFI_HTTP_STATUS_CODE)value)), u"Valid status not returned from remote host")
        << value;
  }
}

TEST(MessageCodeToText, GivesTheOperatorsReason) {
  const struct {
    // Signed, so that the table can hold -1 as well as MAX_INT32, the values far outside the codes
    // 0 to 11.
    INT32 code;
    const char16_t *text;
  } cases[] = {
      {0, u"Generic Error."},           {1, u"Download Failed."},       {2, u"Network Devices Not Found."},
      {3, u"Download Failed."},         {4, u"Network Timeout Error."}, {5, u"Network Driver Error."},
      {6, u"Http Error."},              {7, u"Http Error."},            {8, u"Message Code Invalid."},
      {9, u"User canceled."},           {10, u"Network Device Error."}, {11, u"Unknown Error."},
      {12, u"Message Code Invalid."},   {-1, u"Message Code Invalid."}, {MAX_INT32, u"Message Code Invalid."},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Text(MessageCodeToText((NETWORK_MESSAGE_CODE)c.code)), c.text) << c.code;
  }
}

}  // namespace
