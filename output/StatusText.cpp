/** @file
  The fixed texts behind StatusToName, HttpStatusToText and MessageCodeToText.

  Each table is indexed by its key and every entry repeats its key, so the
  compiler proves at build time that no text has slipped out of its place:
  a missing or swapped line fails the static_asserts below.
**/
#include "output/StatusText.h"

namespace {

/// One line of a text table: the key it answers and its text (NULL: none).
struct TEXT_ENTRY {
  INT32         Key;
  CONST CHAR16 *Text;
};

/** TRUE when entry i of Table carries key i, for every entry. **/
template <UINTN Count>
constexpr bool KeysMatchPositions(const TEXT_ENTRY (&Table)[Count], INT32 FirstKey = 0)
{
  bool Match = true;
  for (UINTN Index = 0; Index < Count; Index++) {
    Match = Match && Table[Index].Key == FirstKey + (INT32)Index;
  }
  return Match;
}

/** Text of Key in Table, or Default for a key outside it or without text. **/
template <UINTN Count>
constexpr CONST CHAR16 *LookUpText(const TEXT_ENTRY (&Table)[Count], INT64 Key, CONST CHAR16 *Default)
{
  CONST CHAR16 *Text = Default;
  if (Key >= 0 && Key < (INT64)Count && Table[Key].Text != NULL) {
    Text = Table[Key].Text;
  }
  return Text;
}

constexpr CONST CHAR16 *kStatusDefault = u"Valid status not returned";

/// EFI status names, keyed by the low number of the status.  29 and 30 are
/// not assigned by the UEFI specification and answer the default.
constexpr TEXT_ENTRY kStatusNames[] = {
  {  0, u"EFI_SUCCESS" },
  {  1, u"EFI_LOAD_ERROR" },
  {  2, u"EFI_INVALID_PARAMETER" },
  {  3, u"EFI_UNSUPPORTED" },
  {  4, u"EFI_BAD_BUFFER_SIZE" },
  {  5, u"EFI_BUFFER_TOO_SMALL" },
  {  6, u"EFI_NOT_READY" },
  {  7, u"EFI_DEVICE_ERROR" },
  {  8, u"EFI_WRITE_PROTECTED" },
  {  9, u"EFI_OUT_OF_RESOURCES" },
  { 10, u"EFI_VOLUME_CORRUPTED" },
  { 11, u"EFI_VOLUME_FULL" },
  { 12, u"EFI_NO_MEDIA" },
  { 13, u"EFI_MEDIA_CHANGED" },
  { 14, u"EFI_NOT_FOUND" },
  { 15, u"EFI_ACCESS_DENIED" },
  { 16, u"EFI_NO_RESPONSE" },
  { 17, u"EFI_NO_MAPPING" },
  { 18, u"EFI_TIMEOUT" },
  { 19, u"EFI_NOT_STARTED" },
  { 20, u"EFI_ALREADY_STARTED" },
  { 21, u"EFI_ABORTED" },
  { 22, u"EFI_ICMP_ERROR" },
  { 23, u"EFI_TFTP_ERROR" },
  { 24, u"EFI_PROTOCOL_ERROR" },
  { 25, u"EFI_INCOMPATIBLE_VERSION" },
  { 26, u"EFI_SECURITY_VIOLATION" },
  { 27, u"EFI_CRC_ERROR" },
  { 28, u"EFI_END_OF_MEDIA" },
  { 29, NULL },
  { 30, NULL },
  { 31, u"EFI_END_OF_FILE" },
  { 32, u"EFI_INVALID_LANGUAGE" },
  { 33, u"EFI_COMPROMISED_DATA" },
  { 34, u"EFI_IP_ADDRESS_CONFLICT" },
  { 35, u"EFI_HTTP_ERROR" },
};
static_assert(ARRAY_SIZE(kStatusNames) == 36, "status names run from 0 to EFI_HTTP_ERROR");
static_assert(KeysMatchPositions(kStatusNames), "status name out of place");
static_assert((EFI_HTTP_ERROR & 0xFFFFFFFF) == 35, "EFI_HTTP_ERROR closes the status table");

/// The network errors of the firmware's TCP and HTTP drivers, keyed from
/// 100: a connection closed (104) or reset (105) must read as what it is.
constexpr INT32 kNetworkStatusFirst = 100;
constexpr TEXT_ENTRY kNetworkStatusNames[] = {
  { 100, u"EFI_NETWORK_UNREACHABLE" },
  { 101, u"EFI_HOST_UNREACHABLE" },
  { 102, u"EFI_PROTOCOL_UNREACHABLE" },
  { 103, u"EFI_PORT_UNREACHABLE" },
  { 104, u"EFI_CONNECTION_FIN" },
  { 105, u"EFI_CONNECTION_RESET" },
  { 106, u"EFI_CONNECTION_REFUSED" },
};
static_assert(KeysMatchPositions(kNetworkStatusNames, kNetworkStatusFirst), "network status name out of place");
static_assert((EFI_CONNECTION_FIN & 0xFFFFFFFF) == 104 && (EFI_CONNECTION_REFUSED & 0xFFFFFFFF) == 106,
              "network statuses as the UEFI specification numbers them");

constexpr CONST CHAR16 *kHttpStatusDefault = u"Valid status not returned from remote host";

/// HTTP status texts, keyed by the EFI_HTTP_STATUS_CODE enumeration value
/// (not the HTTP number: 308 was added last and sits at the end).  The
/// stray ')' of the 101 text is what operators have always seen.
constexpr TEXT_ENTRY kHttpStatusTexts[] = {
  { HTTP_STATUS_UNSUPPORTED_STATUS,                u"ERROR HTTP_STATUS_UNSUPPORTED_STATUS" },
  { HTTP_STATUS_100_CONTINUE,                      u"INFO HTTP_STATUS_100_CONTINUE" },
  { HTTP_STATUS_101_SWITCHING_PROTOCOLS,           u"INFO HTTP_STATUS_101_SWITCHING_PROTOCOLS)" },
  { HTTP_STATUS_200_OK,                            u"SUCCESS HTTP_STATUS_200_OK" },
  { HTTP_STATUS_201_CREATED,                       u"SUCCESS HTTP_STATUS_201_CREATED" },
  { HTTP_STATUS_202_ACCEPTED,                      u"SUCCESS HTTP_STATUS_202_ACCEPTED" },
  { HTTP_STATUS_203_NON_AUTHORITATIVE_INFORMATION, u"SUCCESS HTTP_STATUS_203_NON_AUTHORITATIVE_INFORMATION" },
  { HTTP_STATUS_204_NO_CONTENT,                    u"SUCCESS HTTP_STATUS_204_NO_CONTENT" },
  { HTTP_STATUS_205_RESET_CONTENT,                 u"SUCCESS HTTP_STATUS_205_RESET_CONTENT" },
  { HTTP_STATUS_206_PARTIAL_CONTENT,               u"SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT" },
  { HTTP_STATUS_300_MULTIPLE_CHOICES,              u"ERROR HTTP_STATUS_300_MULTIPLE_CHOICES" },
  { HTTP_STATUS_301_MOVED_PERMANENTLY,             u"ERROR HTTP_STATUS_301_MOVED_PERMANENTLY" },
  { HTTP_STATUS_302_FOUND,                         u"ERROR HTTP_STATUS_302_FOUND" },
  { HTTP_STATUS_303_SEE_OTHER,                     u"ERROR HTTP_STATUS_303_SEE_OTHER" },
  { HTTP_STATUS_304_NOT_MODIFIED,                  u"ERROR HTTP_STATUS_304_NOT_MODIFIED" },
  { HTTP_STATUS_305_USE_PROXY,                     u"ERROR HTTP_STATUS_305_USE_PROXY" },
  { HTTP_STATUS_307_TEMPORARY_REDIRECT,            u"ERROR HTTP_STATUS_307_TEMPORARY_REDIRECT" },
  { HTTP_STATUS_400_BAD_REQUEST,                   u"ERROR HTTP_STATUS_400_BAD_REQUEST" },
  { HTTP_STATUS_401_UNAUTHORIZED,                  u"ERROR HTTP_STATUS_401_UNAUTHORIZED" },
  { HTTP_STATUS_402_PAYMENT_REQUIRED,              u"ERROR HTTP_STATUS_402_PAYMENT_REQUIRED" },
  { HTTP_STATUS_403_FORBIDDEN,                     u"ERROR HTTP_STATUS_403_FORBIDDEN" },
  { HTTP_STATUS_404_NOT_FOUND,                     u"ERROR HTTP_STATUS_404_NOT_FOUND" },
  { HTTP_STATUS_405_METHOD_NOT_ALLOWED,            u"ERROR HTTP_STATUS_405_METHOD_NOT_ALLOWED" },
  { HTTP_STATUS_406_NOT_ACCEPTABLE,                u"ERROR HTTP_STATUS_406_NOT_ACCEPTABLE" },
  { HTTP_STATUS_407_PROXY_AUTHENTICATION_REQUIRED, u"ERROR HTTP_STATUS_407_PROXY_AUTHENTICATION_REQUIRED" },
  { HTTP_STATUS_408_REQUEST_TIME_OUT,              u"ERROR HTTP_STATUS_408_REQUEST_TIME_OUT" },
  { HTTP_STATUS_409_CONFLICT,                      u"ERROR HTTP_STATUS_409_CONFLICT" },
  { HTTP_STATUS_410_GONE,                          u"ERROR HTTP_STATUS_410_GONE" },
  { HTTP_STATUS_411_LENGTH_REQUIRED,               u"ERROR HTTP_STATUS_411_LENGTH_REQUIRED" },
  { HTTP_STATUS_412_PRECONDITION_FAILED,           u"ERROR HTTP_STATUS_412_PRECONDITION_FAILED" },
  { HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE,      u"ERROR HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE" },
  { HTTP_STATUS_414_REQUEST_URI_TOO_LARGE,         u"ERROR HTTP_STATUS_414_REQUEST_URI_TOO_LARGE" },
  { HTTP_STATUS_415_UNSUPPORTED_MEDIA_TYPE,        u"ERROR HTTP_STATUS_415_UNSUPPORTED_MEDIA_TYPE" },
  { HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, u"ERROR HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED" },
  { HTTP_STATUS_417_EXPECTATION_FAILED,            u"ERROR HTTP_STATUS_417_EXPECTATION_FAILED" },
  { HTTP_STATUS_500_INTERNAL_SERVER_ERROR,         u"ERROR HTTP_STATUS_500_INTERNAL_SERVER_ERROR" },
  { HTTP_STATUS_501_NOT_IMPLEMENTED,               u"ERROR HTTP_STATUS_501_NOT_IMPLEMENTED" },
  { HTTP_STATUS_502_BAD_GATEWAY,                   u"ERROR HTTP_STATUS_502_BAD_GATEWAY" },
  { HTTP_STATUS_503_SERVICE_UNAVAILABLE,           u"ERROR HTTP_STATUS_503_SERVICE_UNAVAILABLE" },
  { HTTP_STATUS_504_GATEWAY_TIME_OUT,              u"ERROR HTTP_STATUS_504_GATEWAY_TIME_OUT" },
  { HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED,    u"ERROR HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED" },
  { HTTP_STATUS_308_PERMANENT_REDIRECT,            u"ERROR HTTP_STATUS_308_PERMANENT_REDIRECT" },
};
static_assert(ARRAY_SIZE(kHttpStatusTexts) == 42, "HTTP texts cover the enumeration 0 to 41");
static_assert(KeysMatchPositions(kHttpStatusTexts), "HTTP text out of enumeration order");
static_assert(HTTP_STATUS_308_PERMANENT_REDIRECT == 41, "308 is the last enumerator");

constexpr CONST CHAR16 *kMessageDefault = u"Message Code Invalid.";

/// The operator's reasons, keyed by NETWORK_MESSAGE_CODE.  The time-out of
/// the request (8) never had a text of its own and shows the default.
constexpr TEXT_ENTRY kMessageTexts[] = {
  { NETWORK_GENERIC_ERROR,     u"Generic Error." },
  { NETWORK_DOWNLOAD_FAILED,   u"Download Failed." },
  { NETWORK_DEVICES_NOT_FOUND, u"Network Devices Not Found." },
  { NETWORK_DOWNLOAD_ERROR,    u"Download Failed." },
  { NETWORK_TIMEOUT_ERROR,     u"Network Timeout Error." },
  { NETWORK_DRIVER_ERROR,      u"Network Driver Error." },
  { NETWORK_HTTP_ERROR,        u"Http Error." },
  { NETWORK_HTTP_RANGE_ERROR,  u"Http Error." },
  { NETWORK_HTTP_TIMEOUT,      NULL },
  { NETWORK_USER_CANCELED,     u"User canceled." },
  { NETWORK_DEVICE_ERROR,      u"Network Device Error." },
  { NETWORK_UNKNOWN_ERROR,     u"Unknown Error." },
};
static_assert(ARRAY_SIZE(kMessageTexts) == 12, "message texts cover the codes 0 to 11");
static_assert(KeysMatchPositions(kMessageTexts), "message text out of code order");

constexpr auto ConstLength = ConstTextLength;

/** TRUE when no text of Table is longer than Limit characters. **/
template <UINTN Count>
constexpr bool TextsAtMost(const TEXT_ENTRY (&Table)[Count], UINTN Limit)
{
  bool Fit = true;
  for (UINTN Index = 0; Index < Count; Index++) {
    Fit = Fit && (Table[Index].Text == NULL || ConstLength(Table[Index].Text) <= Limit);
  }
  return Fit;
}

// The cause lines make room for the longest status name (FailureCause.cpp).
static_assert(TextsAtMost(kStatusNames, STATUS_NAME_MAX_LENGTH) &&
                  TextsAtMost(kNetworkStatusNames, STATUS_NAME_MAX_LENGTH) &&
                  ConstLength(kStatusDefault) <= STATUS_NAME_MAX_LENGTH,
              "a status name is longer than STATUS_NAME_MAX_LENGTH");

/** TRUE when every text of Table fits a line buffer of Size characters. **/
template <UINTN Count>
constexpr bool TextsFit(const TEXT_ENTRY (&Table)[Count], UINTN Size)
{
  bool Fit = true;
  for (UINTN Index = 0; Index < Count; Index++) {
    Fit = Fit && (Table[Index].Text == NULL || ConstLength(Table[Index].Text) < Size);
  }
  return Fit;
}

// The callers copy these texts into line buffers of 80 characters: a text
// that did not fit would be cut on the operator's screen.
constexpr UINTN kSmallestLineBuffer = 80;
static_assert(TextsFit(kStatusNames, kSmallestLineBuffer), "status name too long for a line buffer");
static_assert(TextsFit(kNetworkStatusNames, kSmallestLineBuffer), "status name too long for a line buffer");
static_assert(TextsFit(kHttpStatusTexts, kSmallestLineBuffer), "HTTP text too long for a line buffer");
static_assert(TextsFit(kMessageTexts, kSmallestLineBuffer), "message text too long for a line buffer");

}  // namespace

/** Name of a status, keyed on its low 32 bits read as a signed number. **/
CONST CHAR16 *StatusToName(IN EFI_STATUS Status)
{
  INT32 Key = (INT32)(UINT32)Status;

  return Key >= kNetworkStatusFirst ? LookUpText(kNetworkStatusNames, (INT64)Key - kNetworkStatusFirst, kStatusDefault)
                                    : LookUpText(kStatusNames, Key, kStatusDefault);
}

/** Classified text of an HTTP status enumeration value. **/
CONST CHAR16 *HttpStatusToText(IN EFI_HTTP_STATUS_CODE Code)
{
  return LookUpText(kHttpStatusTexts, (INT64)(UINT32)Code, kHttpStatusDefault);
}

/** The operator's one-line reason for a failed cycle. **/
CONST CHAR16 *MessageCodeToText(IN NETWORK_MESSAGE_CODE Code)
{
  return LookUpText(kMessageTexts, (INT32)Code, kMessageDefault);
}
