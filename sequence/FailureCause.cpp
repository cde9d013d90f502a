/** @file
  The table of failure causes and the decision between them.

  What the firmware answered where, measured on OVMF (see the decision
  functions): a TLS refusal of any kind (untrusted CA, certificate for
  another name, no RSA certificate, no TLS 1.2) ends Request with
  EFI_ABORTED and no HTTP status; no CA list at all ends it with
  EFI_NOT_FOUND, as does a host name with no DNS server; a name that does
  not resolve ends it with EFI_TIMEOUT within about 2 s, a port a firewall
  drops with EFI_TIMEOUT after 60 s, a closed port with EFI_CONNECTION_RESET
  at once; no status line within the driver's 5 s ends the first Response
  with EFI_TIMEOUT, and so does an empty file (200, Content-Length 0) after
  its head (its status filled in, its headers not); a connection closed right after the head ends the first
  Response with EFI_CONNECTION_FIN; one closed in the middle of the body
  ends a later Response with EFI_CONNECTION_FIN (or EFI_INVALID_PARAMETER
  and an empty body).
**/
#include "sequence/FailureCause.h"

#include <Library/BaseLib.h>
#include "context/RunContext.h"
#include "output/LineFormat.h"
#include "output/StatusText.h"

namespace {

/// Marks where a value goes in a cause text.
constexpr CHAR16 kValueMark[] = u"%v";

/// What a "%v" of a cause text is filled with.
enum CAUSE_VALUE {
  VALUE_NONE = 0,
  VALUE_STATUS,        ///< the failure's status name (StatusToName)
  VALUE_HOST,          ///< HOST's name, without a port
  VALUE_HTTP_NUMBER,   ///< the HTTP status as its three digits
  VALUE_STEP,          ///< the step that failed (StepWord)
  VALUE_ALLOCATION,    ///< what could not be allocated (AllocationWord)
  VALUE_MAC            ///< the MAC address of the first adapter found
};

/// Characters of a MAC address of six bytes ("52:54:00:00:00:01"), as
/// Ethernet and Wi-Fi adapters have: the widest the causes make room for.
constexpr UINTN kMacTextLength = 17;

/// Values one cause text takes at most.
constexpr UINTN kMaxValues = 2;

/// One row of the cause table: the cause it answers, its text and, in
/// order, the values of its "%v" marks.
struct CAUSE_ROW {
  FAILURE_CAUSE Cause;
  CONST CHAR16 *Text;
  CAUSE_VALUE   Values[kMaxValues];
};

/// The words of the steps and allocations, in one place so that their
/// widths are known to the compiler.
constexpr CONST CHAR16 *kStepWords[] = {
  u"the transfer", u"the interface", u"the verification", u"HTTP set-up", u"Request", u"Response",
};
constexpr CONST CHAR16 *kAllocationWords[] = {
  u"the 1 MiB receive buffer", u"the HTTP child", u"the firmware's Request", u"the firmware's Response",
  u"the digest check",
};

/// The texts, indexed by cause.
constexpr CAUSE_ROW kCauseTable[] = {
  { CAUSE_NO_INTERFACE,      u"Cause: no IPv4 interface: turn on the network stack in firmware setup", {} },
  { CAUSE_NO_LINK,           u"Cause: no link on the network port: check the cable and the switch port", {} },
  { CAUSE_DHCP_TIMEOUT,      u"Cause: no DHCP answer in time: check the DHCP server and the VLAN", {} },
  { CAUSE_DHCP_ERROR,        u"Cause: DHCP could not start (%v): check the NIC driver", { VALUE_STATUS } },
  { CAUSE_NO_DNS_SERVER,     u"Cause: HOST is a name but DHCP gave no DNS server: check the DHCP options", {} },
  { CAUSE_NAME_NOT_RESOLVED, u"Cause: DNS cannot resolve %v", { VALUE_HOST } },
  { CAUSE_PORT_SILENT,       u"Cause: the server does not answer on its port: check firewall, server up", {} },
  { CAUSE_PORT_REFUSED,      u"Cause: the server refused the connection: nothing listens on its port", {} },
  { CAUSE_TLS_REFUSED,       u"Cause: connection or TLS refused: check CA enrolled, TLS 1.2, RSA cert for HOST", {} },
  { CAUSE_NO_HTTP_ANSWER,    u"Cause: no HTTP answer within 5 s: check the server's load and the link", {} },
  { CAUSE_HTTP_404,          u"Cause: HTTP 404: the file is missing on the server: check its path", {} },
  { CAUSE_HTTP_5XX,          u"Cause: HTTP %v: the server failed: check the server's error log", { VALUE_HTTP_NUMBER } },
  { CAUSE_HTTP_503,          u"Cause: HTTP 503: the server is busy or in maintenance: retries follow", {} },
  { CAUSE_HTTP_30X,          u"Cause: HTTP %v: a redirect the firmware does not follow: serve the file here",
                             { VALUE_HTTP_NUMBER } },
  { CAUSE_HTTP_OTHER,        u"Cause: HTTP %v refused the download: check the server's access rules",
                             { VALUE_HTTP_NUMBER } },
  { CAUSE_NO_LENGTH,         u"Cause: no usable Content-Length (chunked?): serve it as a plain static file", {} },
  { CAUSE_EMPTY_FILE,        u"Cause: the file on the server is empty (Content-Length 0): copy it again", {} },
  { CAUSE_EMPTY_OR_STALLED,  u"Cause: the head came, no byte after it: file empty (length 0) or server stalled", {} },
  { CAUSE_RANGE_MISMATCH,    u"Cause: the server's range answer did not match: check its Range support", {} },
  { CAUSE_RANGE_REFUSED,     u"Cause: the server refused the resume (416): check the file did not change", {} },
  { CAUSE_BODY_OVERRUN,      u"Cause: the server sent more bytes than the file: check proxies on the way", {} },
  { CAUSE_STALLED,           u"Cause: the transfer stalled: check the link and the server's send time-out", {} },
  { CAUSE_CLOSED,            u"Cause: the connection closed mid-body: check server time-outs and the link", {} },
  { CAUSE_OUT_OF_MEMORY,     u"Cause: not enough memory for the file: use a smaller file or more memory", {} },
  { CAUSE_NO_MEMORY_FOR,     u"Cause: out of memory for %v: check the firmware", { VALUE_ALLOCATION } },
  { CAUSE_DIGEST,            u"Cause: digest differs: wrong SHA256 in the build, other file, or bytes damaged", {} },
  { CAUSE_CANCELLED,         u"Cause: cancelled by the operator (F6)", {} },
  { CAUSE_UNKNOWN,           u"Cause: %v failed (%v): see the lines above", { VALUE_STEP, VALUE_STATUS } },
  { CAUSE_IP6_NO_ROUTER,     u"Cause: no IPv6 router advertisement: check the router (or radvd) on the LAN", {} },
  { CAUSE_IP6_LINK_LOCAL_ONLY, u"Cause: only a link-local IPv6 address: check the RA prefix flags and DHCPv6", {} },
  { CAUSE_IP6_DUPLICATE,     u"Cause: duplicate IPv6 address: another host holds it: check the LAN's hosts", {} },
  { CAUSE_IP6_NO_DNS_SERVER, u"Cause: HOST is a name but IPv6 gave no DNS server: check DHCPv6, RA O flag", {} },
  { CAUSE_IP6_NO_AAAA,       u"Cause: no AAAA record for %v", { VALUE_HOST } },
  { CAUSE_IP6_ERROR,         u"Cause: IPv6 failed (%v): turn on IPv6 in firmware setup", { VALUE_STATUS } },
  { CAUSE_NO_ADAPTER,        u"Cause: no network adapter: enable the NIC in firmware setup or fit one", {} },
  { CAUSE_NO_IPV4_STACK,     u"Cause: NIC %v lacks IPv4: enable network stack and IPv4 in setup", { VALUE_MAC } },
  { CAUSE_NO_RNG,            u"Cause: no RNG: the network stack cannot start: firmware fault, tell its maker", {} },
};

/** TRUE when row i of the table carries cause i, for every row. **/
constexpr bool RowsMatchCauses()
{
  bool Match = ARRAY_SIZE(kCauseTable) == CAUSE_COUNT;
  for (UINTN Index = 0; Index < ARRAY_SIZE(kCauseTable); Index++) {
    Match = Match && kCauseTable[Index].Cause == (FAILURE_CAUSE)Index;
  }
  return Match;
}
static_assert(RowsMatchCauses(), "cause text out of its place");

/** TRUE when Text[Index] starts a value mark. **/
constexpr bool IsValueMark(CONST CHAR16 *Text, UINTN Index)
{
  return Text[Index] == kValueMark[0] && Text[Index + 1] == kValueMark[1];
}

/** The longest of Words. **/
template <UINTN Count>
constexpr UINTN LongestWord(CONST CHAR16 *CONST (&Words)[Count])
{
  UINTN Longest = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Longest = ConstTextLength(Words[Index]) > Longest ? ConstTextLength(Words[Index]) : Longest;
  }
  return Longest;
}

/** The most characters a value of Kind can have. **/
constexpr UINTN ValueWidth(CAUSE_VALUE Kind)
{
  return Kind == VALUE_STATUS        ? STATUS_NAME_MAX_LENGTH
         : Kind == VALUE_HOST        ? HTTP_HOST_MAX_LENGTH
         : Kind == VALUE_HTTP_NUMBER ? 3
         : Kind == VALUE_STEP        ? LongestWord(kStepWords)
         : Kind == VALUE_ALLOCATION  ? LongestWord(kAllocationWords)
         : Kind == VALUE_MAC         ? kMacTextLength
                                     : 0;
}

/** TRUE when every row's marks and values agree: as many "%v" as values
    named (so no text can ask for a value its caller does not pass), and
    the text with its longest values fits 79 characters (no value is ever
    cut). **/
constexpr bool RowsTakeTheirValues()
{
  bool Agree = true;
  for (UINTN Row = 0; Row < ARRAY_SIZE(kCauseTable); Row++) {
    CONST CHAR16 *Text   = kCauseTable[Row].Text;
    UINTN         Marks  = 0;
    UINTN         Length = 0;
    UINTN         Named  = 0;
    for (UINTN Index = 0; Text[Index] != 0; Index++) {
      if (IsValueMark(Text, Index)) {
        Marks++;
        Index++;
      } else {
        Length++;
      }
    }
    for (UINTN Value = 0; Value < kMaxValues; Value++) {
      Named  += kCauseTable[Row].Values[Value] != VALUE_NONE ? 1 : 0;
      Length += ValueWidth(kCauseTable[Row].Values[Value]);
    }
    Agree = Agree && Marks == Named && Length <= FAILURE_CAUSE_LINE_SIZE - 1;
  }
  return Agree;
}
static_assert(RowsTakeTheirValues(), "a cause text's values do not match its marks or do not fit 79 characters");

/// The three-digit number of each EFI_HTTP_STATUS_CODE, by enumeration value.
constexpr UINT32 kHttpStatusNumbers[] = {
  0,   100, 101, 200, 201, 202, 203, 204, 205, 206, 300, 301, 302, 303, 304, 305, 307,
  400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417,
  500, 501, 502, 503, 504, 505, 308,
};
static_assert(ARRAY_SIZE(kHttpStatusNumbers) == HTTP_STATUS_308_PERMANENT_REDIRECT + 1, "every HTTP status");
static_assert(kHttpStatusNumbers[HTTP_STATUS_404_NOT_FOUND] == 404, "404 in its place");
static_assert(kHttpStatusNumbers[HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED] == 416, "416 in its place");
static_assert(kHttpStatusNumbers[HTTP_STATUS_500_INTERNAL_SERVER_ERROR] == 500, "500 in its place");

/** The number of an HTTP status enumeration value; 0 for one outside it. **/
UINT32 HttpStatusNumber(IN EFI_HTTP_STATUS_CODE Code)
{
  return (UINT32)Code < ARRAY_SIZE(kHttpStatusNumbers) ? kHttpStatusNumbers[(UINT32)Code] : 0;
}

/** The cause of a status line that refused the download. **/
FAILURE_CAUSE HttpStatusCause(IN EFI_HTTP_STATUS_CODE Code)
{
  UINT32        Number = HttpStatusNumber(Code);
  FAILURE_CAUSE Cause  = CAUSE_HTTP_OTHER;

  if (Number == 416) {
    Cause = CAUSE_RANGE_REFUSED;
  } else if (Number == 404) {
    Cause = CAUSE_HTTP_404;
  } else if (Number == 503) {
    Cause = CAUSE_HTTP_503;
  } else if (Number >= 500 && Number <= 599) {
    Cause = CAUSE_HTTP_5XX;
  } else if (Number >= 300 && Number <= 399) {
    Cause = CAUSE_HTTP_30X;
  }
  return Cause;
}

/** TRUE when a response head with a status line arrived. **/
BOOLEAN GotHttpStatus(IN CONST HTTP_ATTEMPT_FACTS *Attempt)
{
  return Attempt->HttpStatus != HTTP_STATUS_UNSUPPORTED_STATUS;
}

/** TRUE when the attempt ended because a completion wait gave up. **/
BOOLEAN WaitGaveUp(IN CONST HTTP_ATTEMPT_FACTS *Attempt)
{
  return Attempt->Status == EFI_ABORTED && Attempt->MessageCode == NETWORK_TIMEOUT_ERROR;
}

/** TRUE for the statuses of a connection the server (or a firewall) reset. **/
BOOLEAN ConnectionRefused(IN EFI_STATUS Status)
{
  return Status == EFI_CONNECTION_RESET || Status == EFI_CONNECTION_REFUSED;
}

/**
  A Request that timed out: at the name, or at a port nobody answers on.
  Our own look-up of the name decides when it could be made; otherwise the
  time the Request took does (a name fails within seconds, a port after a
  minute).  An IP literal has no name to fail at.
**/
FAILURE_CAUSE RequestTimeoutCause(IN CONST FAILURE_FACTS *Facts)
{
  CONST HTTP_ATTEMPT_FACTS *Attempt = &Facts->Attempt;
  FAILURE_CAUSE             Cause   = CAUSE_PORT_SILENT;

  if (!Facts->HostIsName || Facts->NameLookup == IFCONFIG_NAME_RESOLVED) {
    Cause = CAUSE_PORT_SILENT;
  } else if (Facts->NameLookup == IFCONFIG_NAME_NOT_RESOLVED) {
    Cause = CAUSE_NAME_NOT_RESOLVED;
  } else if (Attempt->Status == EFI_TIMEOUT &&
             (!Attempt->RequestTimed || Attempt->RequestSeconds < FAILURE_NAME_GIVE_UP_SECONDS)) {
    Cause = CAUSE_NAME_NOT_RESOLVED;
  }
  return Cause;
}

/**
  Request: the connection, TLS and the name all happen inside it.  A name
  without a DNS server fails at once (EFI_NOT_FOUND; no query is sent), a
  name that does not resolve times out after the firmware's DNS tries, a
  port that never answers times out after the TCP connect's minute, a
  closed port is reset at once.
**/
FAILURE_CAUSE RequestCause(IN CONST FAILURE_FACTS *Facts)
{
  CONST HTTP_ATTEMPT_FACTS *Attempt = &Facts->Attempt;
  FAILURE_CAUSE             Cause   = CAUSE_UNKNOWN;

  if (Facts->HostIsName && !Facts->HasDnsServer &&
      (Attempt->Status == EFI_NOT_FOUND || Attempt->Status == EFI_TIMEOUT)) {
    Cause = CAUSE_NO_DNS_SERVER;
  } else if (ConnectionRefused(Attempt->Status)) {
    Cause = CAUSE_PORT_REFUSED;
  } else if (WaitGaveUp(Attempt) || Attempt->Status == EFI_TIMEOUT) {
    Cause = RequestTimeoutCause(Facts);
  } else if (Attempt->Status == EFI_NOT_FOUND && Facts->HostIsName &&
             Facts->NameLookup == IFCONFIG_NAME_NOT_RESOLVED) {
    Cause = CAUSE_NAME_NOT_RESOLVED;
  } else if (Attempt->Status == EFI_ABORTED || Attempt->Status == EFI_NOT_FOUND) {
    // EFI_NOT_FOUND with the name resolvable: no CA list in the firmware.
    Cause = CAUSE_TLS_REFUSED;
  }
  return Cause;
}

/** The first Response: a status line that refused, an empty file, a
    connection closed after the head, or no answer at all. **/
FAILURE_CAUSE FirstResponseCause(IN CONST HTTP_ATTEMPT_FACTS *Attempt)
{
  FAILURE_CAUSE Cause    = CAUSE_UNKNOWN;
  BOOLEAN       TimedOut = (Attempt->Status == EFI_TIMEOUT || WaitGaveUp(Attempt)) ? TRUE : FALSE;

  if (GotHttpStatus(Attempt) && !HttpIsAcceptedStatus(Attempt->HttpStatus)) {
    Cause = HttpStatusCause(Attempt->HttpStatus);
  } else if (Attempt->EmptyFile) {
    // OVMF waits its 5 s for body bytes of an empty file, then times out.
    Cause = CAUSE_EMPTY_FILE;
  } else if (Attempt->Status == EFI_CONNECTION_FIN || ConnectionRefused(Attempt->Status)) {
    Cause = CAUSE_CLOSED;
  } else if (GotHttpStatus(Attempt) && TimedOut && Attempt->StoredBytes == 0) {
    // OVMF hands back the status but not the head's length when its first
    // Response times out: an empty file and a server that stalls after the
    // head look alike there.
    Cause = CAUSE_EMPTY_OR_STALLED;
  } else if (GotHttpStatus(Attempt) && TimedOut) {
    Cause = CAUSE_STALLED;   // the head came, the body did not
  } else if (TimedOut) {
    Cause = CAUSE_NO_HTTP_ANSWER;
  }
  return Cause;
}

/** The headers: the file length, or a 206 for another range. **/
FAILURE_CAUSE HeadersCause(IN CONST HTTP_ATTEMPT_FACTS *Attempt)
{
  FAILURE_CAUSE Cause = CAUSE_UNKNOWN;

  if (Attempt->EmptyFile) {
    Cause = CAUSE_EMPTY_FILE;
  } else if (Attempt->NoUsableLength) {
    Cause = CAUSE_NO_LENGTH;
  } else if (Attempt->MessageCode == NETWORK_HTTP_RANGE_ERROR) {
    Cause = CAUSE_RANGE_MISMATCH;
  }
  return Cause;
}

/**
  The body.  The status decides before the message code: every failed
  body Response other than a lost configuration carries the time-out code.
**/
FAILURE_CAUSE BodyCause(IN CONST HTTP_ATTEMPT_FACTS *Attempt)
{
  FAILURE_CAUSE Cause  = CAUSE_UNKNOWN;
  EFI_STATUS    Status = Attempt->Status;

  if (Status == EFI_BUFFER_TOO_SMALL) {
    Cause = CAUSE_BODY_OVERRUN;
  } else if (Status == EFI_CONNECTION_FIN || ConnectionRefused(Status) ||
             (Status == EFI_INVALID_PARAMETER && Attempt->StoredBytes < Attempt->ContentLength)) {
    Cause = CAUSE_CLOSED;
  } else if (Status == EFI_TIMEOUT || WaitGaveUp(Attempt)) {
    Cause = CAUSE_STALLED;
  }
  return Cause;
}

/** Out of memory: the file's buffer is the file's size; anything else is not. **/
FAILURE_CAUSE OutOfMemoryCause(IN CONST HTTP_ATTEMPT_FACTS *Attempt)
{
  return Attempt->FailedAllocation == HTTP_ALLOCATION_CONTENT_BUFFER ? CAUSE_OUT_OF_MEMORY : CAUSE_NO_MEMORY_FOR;
}

/** The cause of a failed download attempt, by the step it ended in. **/
FAILURE_CAUSE DownloadCause(IN CONST FAILURE_FACTS *Facts)
{
  CONST HTTP_ATTEMPT_FACTS *Attempt = &Facts->Attempt;
  FAILURE_CAUSE             Cause   = CAUSE_UNKNOWN;

  if (Attempt->MessageCode == NETWORK_USER_CANCELED) {
    Cause = CAUSE_CANCELLED;
  } else if (Attempt->Status == EFI_OUT_OF_RESOURCES) {
    Cause = OutOfMemoryCause(Attempt);
  } else if (Attempt->Step == HTTP_STEP_REQUEST) {
    Cause = RequestCause(Facts);
  } else if (Attempt->Step == HTTP_STEP_FIRST_RESPONSE) {
    Cause = FirstResponseCause(Attempt);
  } else if (Attempt->Step == HTTP_STEP_HEADERS) {
    Cause = HeadersCause(Attempt);
  } else if (Attempt->Step == HTTP_STEP_BODY) {
    Cause = BodyCause(Attempt);
  }
  return Cause;
}

/**
  No IPv4 interface.  What discovery found when it looked further tells
  why: no adapter at all; adapters but no random-number source, without
  which newer network stacks do not start (a firmware fault, since such a
  firmware is built to need one); adapters and a source, so the stack is
  off in setup.  Without that look the cause stays the general one.
**/
FAILURE_CAUSE NoInterfaceCause(IN CONST FAILURE_FACTS *Facts)
{
  FAILURE_CAUSE Cause = CAUSE_NO_INTERFACE;

  if (Facts->AdaptersSurveyed && Facts->AdapterCount == 0) {
    Cause = CAUSE_NO_ADAPTER;
  } else if (Facts->AdaptersSurveyed && !Facts->HasRng) {
    Cause = CAUSE_NO_RNG;
  } else if (Facts->AdaptersSurveyed) {
    Cause = CAUSE_NO_IPV4_STACK;
  }
  return Cause;
}

/** The word for the step an unknown failure happened in. **/
CONST CHAR16 *StepWord(IN CONST FAILURE_FACTS *Facts)
{
  CONST CHAR16 *Word = kStepWords[0];

  if (Facts->Stage == FAILED_BRING_UP || Facts->Stage == FAILED_NO_INTERFACE) {
    Word = kStepWords[1];
  } else if (Facts->Stage == FAILED_VERIFY) {
    Word = kStepWords[2];
  } else if (Facts->Attempt.Step == HTTP_STEP_OPEN) {
    Word = kStepWords[3];
  } else if (Facts->Attempt.Step == HTTP_STEP_REQUEST) {
    Word = kStepWords[4];
  } else if (Facts->Attempt.Step == HTTP_STEP_FIRST_RESPONSE || Facts->Attempt.Step == HTTP_STEP_HEADERS) {
    Word = kStepWords[5];
  }
  return Word;
}

/** The word for what could not be allocated (not the file's buffer). **/
CONST CHAR16 *AllocationWord(IN CONST FAILURE_FACTS *Facts)
{
  CONST CHAR16 *Word = kAllocationWords[3];

  if (Facts->Stage == FAILED_VERIFY) {
    Word = kAllocationWords[4];
  } else if (Facts->Attempt.FailedAllocation == HTTP_ALLOCATION_RECEIVE_BUFFER) {
    Word = kAllocationWords[0];
  } else if (Facts->Attempt.Step == HTTP_STEP_OPEN) {
    Word = kAllocationWords[1];
  } else if (Facts->Attempt.Step == HTTP_STEP_REQUEST) {
    Word = kAllocationWords[2];
  }
  return Word;
}

/** The status the failure ended with. **/
EFI_STATUS FailureStatus(IN CONST FAILURE_FACTS *Facts)
{
  return Facts->Stage == FAILED_DOWNLOAD ? Facts->Attempt.Status : Facts->Status;
}

/**
  Copy Template into Line (Size characters), each "%v" replaced by the next
  of Values; whatever does not fit Size is cut, which the table's check
  rules out for a line of FAILURE_CAUSE_LINE_SIZE.
**/
VOID FillTemplate(OUT CHAR16 *Line, IN UINTN Size, IN CONST CHAR16 *Template, IN CONST CHAR16 *CONST *Values)
{
  UINTN Out  = 0;
  UINTN Next = 0;

  for (UINTN Index = 0; Template[Index] != 0 && Out < Size - 1; Index++) {
    if (IsValueMark(Template, Index)) {
      for (CONST CHAR16 *Value = Values[Next++]; *Value != 0 && Out < Size - 1; Value++) {
        Line[Out++] = *Value;
      }
      Index++;
    } else {
      Line[Out++] = Template[Index];
    }
  }
  Line[Out] = 0;
}

/** Over IPv6, the cause of a bring-up that found no global address, by
    what the interface showed when its wait ended. **/
FAILURE_CAUSE Ip6BringUpCause(IN IFCONFIG_IP6_FAULT Fault)
{
  return Fault == IP6_FAULT_DUPLICATE         ? CAUSE_IP6_DUPLICATE
         : Fault == IP6_FAULT_LINK_LOCAL_ONLY ? CAUSE_IP6_LINK_LOCAL_ONLY
                                              : CAUSE_IP6_NO_ROUTER;
}

/** The IPv6 counterpart of a cause decided as over IPv4; the causes that
    do not depend on the address family stay. **/
FAILURE_CAUSE Ip6Cause(IN FAILURE_CAUSE Cause, IN CONST FAILURE_FACTS *Facts)
{
  switch (Cause) {
    case CAUSE_DHCP_TIMEOUT:      Cause = Ip6BringUpCause(Facts->Ip6Fault); break;
    case CAUSE_DHCP_ERROR:
      Cause = Facts->Ip6Fault == IP6_FAULT_NONE ? CAUSE_IP6_ERROR : Ip6BringUpCause(Facts->Ip6Fault);
      break;
    case CAUSE_NO_DNS_SERVER:     Cause = CAUSE_IP6_NO_DNS_SERVER;          break;
    case CAUSE_NAME_NOT_RESOLVED: Cause = CAUSE_IP6_NO_AAAA;                break;
    default:                                                                break;
  }
  return Cause;
}

}  // namespace

FAILURE_CAUSE DecideFailureCause(IN CONST FAILURE_FACTS *Facts)
{
  FAILURE_CAUSE Cause = CAUSE_UNKNOWN;

  switch (Facts->Stage) {
    case FAILED_NO_INTERFACE:
      Cause = NoInterfaceCause(Facts);
      break;
    case FAILED_BRING_UP:
      Cause = Facts->Status == EFI_TIMEOUT ? CAUSE_DHCP_TIMEOUT
              : Facts->Status == EFI_NO_MEDIA ? CAUSE_NO_LINK
                                              : CAUSE_DHCP_ERROR;
      break;
    case FAILED_DOWNLOAD:
      Cause = DownloadCause(Facts);
      break;
    case FAILED_VERIFY:
      Cause = Facts->Status == EFI_OUT_OF_RESOURCES ? CAUSE_NO_MEMORY_FOR : CAUSE_DIGEST;
      break;
  }
  if (Facts->OverIpv6) {
    Cause = Ip6Cause(Cause, Facts);
  }
  return Cause;
}

BOOLEAN FailureNeedsNameLookup(IN CONST FAILURE_FACTS *Facts)
{
  CONST HTTP_ATTEMPT_FACTS *Attempt = &Facts->Attempt;

  // The look-up goes through the DNS4 protocol: an IPv4 image's question.
  return Facts->Stage == FAILED_DOWNLOAD && Attempt->Step == HTTP_STEP_REQUEST && Facts->HostIsName &&
         Facts->HasDnsServer && !Facts->OverIpv6 &&
         (Attempt->Status == EFI_TIMEOUT || Attempt->Status == EFI_NOT_FOUND || WaitGaveUp(Attempt));
}

UINTN FailureCauseRank(IN FAILURE_CAUSE Cause)
{
  // A link without an address, or a DHCP that would not start, says more
  // than an adapter without a link (an unused port, an unassociated Wi-Fi).
  return Cause == CAUSE_NO_LINK ? 1 : Cause == CAUSE_NO_INTERFACE ? 0 : 2;
}

VOID FormatFailureCause(OUT CHAR16 *Line, IN UINTN Size, IN FAILURE_CAUSE Cause, IN CONST FAILURE_FACTS *Facts)
{
  CHAR16        Number[8];
  CHAR16        Host[HTTP_HOST_MAX_LENGTH + 1];
  CHAR16        Mac[NETWORK_MAC_TEXT_SIZE];
  CONST CHAR16 *Values[kMaxValues];

  if ((UINTN)Cause >= ARRAY_SIZE(kCauseTable)) {
    Cause = CAUSE_UNKNOWN;
  }
  for (UINTN Index = 0; Index < kMaxValues; Index++) {
    switch (kCauseTable[Cause].Values[Index]) {
      case VALUE_STATUS:
        Values[Index] = StatusToName(FailureStatus(Facts));
        break;
      case VALUE_HOST:
        FailureHostName(Host, ARRAY_SIZE(Host));
        Values[Index] = Host;
        break;
      case VALUE_HTTP_NUMBER:
        FormatLine(Number, ARRAY_SIZE(Number), u"%d", HttpStatusNumber(Facts->Attempt.HttpStatus));
        Values[Index] = Number;
        break;
      case VALUE_STEP:
        Values[Index] = StepWord(Facts);
        break;
      case VALUE_ALLOCATION:
        Values[Index] = AllocationWord(Facts);
        break;
      case VALUE_MAC:
        Values[Index] = FormatAdapterMac(Mac, ARRAY_SIZE(Mac), &Facts->FirstAdapter);
        break;
      default:
        Values[Index] = u"";
        break;
    }
  }
  if (Line != NULL && Size > 0) {
    FillTemplate(Line, Size, kCauseTable[Cause].Text, Values);
  }
}

VOID FailureHostName(OUT CHAR16 *Name, IN UINTN Size)
{
  UINTN Index;

  for (Index = 0; Index + 1 < Size && gDownloadHostName[Index] != 0 &&
                  (gDownloadHostName[Index] != u':' || gDownloadHostName[0] == u'[');
       Index++) {
    Name[Index] = gDownloadHostName[Index];
  }
  Name[Index] = 0;
}

BOOLEAN HostIsName(IN CONST CHAR16 *Host)
{
  UINTN   Dots   = 0;
  BOOLEAN Digits = TRUE;
  UINTN   Index;

  // A bracketed IPv6 literal; otherwise four dotted numbers before the port.
  for (Index = 0; Host[0] != u'[' && Host[Index] != 0 && Host[Index] != u':'; Index++) {
    if (Host[Index] == u'.') {
      Dots++;
    } else if (Host[Index] < u'0' || Host[Index] > u'9') {
      Digits = FALSE;
    }
  }
  return (Host[0] == u'[' || (Digits && Dots == 3 && Index > 0)) ? FALSE : TRUE;
}
