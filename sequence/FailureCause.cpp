/** @file
  The table of failure causes and the decision between them.

  What the firmware answered where, measured on OVMF (see the decision
  functions): a TLS refusal of any kind (untrusted CA, certificate for
  another name, no RSA certificate, no TLS 1.2) ends Request with
  EFI_ABORTED and no HTTP status; no CA list at all ends it with
  EFI_NOT_FOUND, as does a host name with no DNS server; a name that does
  not resolve ends it with EFI_TIMEOUT; no status line within the driver's
  5 s ends the first Response with EFI_TIMEOUT; a connection closed in the
  middle of the body ends a later Response with EFI_CONNECTION_FIN (or
  EFI_INVALID_PARAMETER and an empty body).
**/
#include "sequence/FailureCause.h"

#include <Library/BaseLib.h>
#include "context/RunContext.h"
#include "output/LineFormat.h"
#include "output/StatusText.h"

namespace {

/// Marks where a value goes in a cause text.
constexpr CHAR16 kValueMark[] = u"%v";

/// One row of the cause table: the cause it answers and its text.
struct CAUSE_ROW {
  FAILURE_CAUSE Cause;
  CONST CHAR16 *Text;
};

/// The texts, indexed by cause; "%v" is a value filled in when shown.
constexpr CAUSE_ROW kCauseTable[] = {
  { CAUSE_NO_INTERFACE,      u"Cause: no IPv4 interface: turn on the network stack in firmware setup" },
  { CAUSE_NO_LINK,           u"Cause: no link on the network port: check the cable and the switch port" },
  { CAUSE_DHCP_TIMEOUT,      u"Cause: no DHCP answer in time: check the DHCP server and the VLAN" },
  { CAUSE_DHCP_ERROR,        u"Cause: the firmware could not start DHCP (%v): check the NIC driver" },
  { CAUSE_NO_DNS_SERVER,     u"Cause: HOST is a name but DHCP gave no DNS server: check the DHCP options" },
  { CAUSE_NAME_NOT_RESOLVED, u"Cause: the name %v did not resolve: check the DNS record" },
  { CAUSE_TLS_REFUSED,       u"Cause: connection or TLS refused: check CA enrolled, TLS 1.2, RSA cert for HOST" },
  { CAUSE_NO_HTTP_ANSWER,    u"Cause: no HTTP answer within 5 s: check the server's load and the link" },
  { CAUSE_HTTP_404,          u"Cause: HTTP 404: the file is missing on the server: check its path" },
  { CAUSE_HTTP_5XX,          u"Cause: HTTP %v: the server failed: check the server's error log" },
  { CAUSE_HTTP_30X,          u"Cause: HTTP %v: a redirect the firmware does not follow: serve the file here" },
  { CAUSE_HTTP_OTHER,        u"Cause: HTTP %v refused the download: check the server's access rules" },
  { CAUSE_NO_LENGTH,         u"Cause: no usable Content-Length (chunked?): serve it as a plain static file" },
  { CAUSE_RANGE_MISMATCH,    u"Cause: the server's range answer did not match: check its Range support" },
  { CAUSE_RANGE_REFUSED,     u"Cause: the server refused the resume (416): check the file did not change" },
  { CAUSE_BODY_OVERRUN,      u"Cause: the server sent more bytes than the file: check proxies on the way" },
  { CAUSE_STALLED,           u"Cause: the transfer stalled: check the link and the server's send time-out" },
  { CAUSE_CLOSED,            u"Cause: the connection closed mid-body: check server time-outs and the link" },
  { CAUSE_OUT_OF_MEMORY,     u"Cause: not enough memory for the file: use a smaller file or more memory" },
  { CAUSE_DIGEST,            u"Cause: digest differs: wrong SHA256 in the build, other file, or bytes damaged" },
  { CAUSE_CANCELLED,         u"Cause: cancelled by the operator (F6)" },
  { CAUSE_UNKNOWN,           u"Cause: %v failed (%v): see the lines above" },
  { CAUSE_IP6_NO_ROUTER,     u"Cause: no IPv6 router advertisement: check the router (or radvd) on the LAN" },
  { CAUSE_IP6_LINK_LOCAL_ONLY, u"Cause: only a link-local IPv6 address: check the RA prefix flags and DHCPv6" },
  { CAUSE_IP6_DUPLICATE,     u"Cause: duplicate IPv6 address: another host holds it: check the LAN's hosts" },
  { CAUSE_IP6_NO_DNS_SERVER, u"Cause: HOST is a name but IPv6 gave no DNS server: check DHCPv6, RA O flag" },
  { CAUSE_IP6_NO_AAAA,       u"Cause: name %v has no IPv6 address: check its AAAA record" },
  { CAUSE_IP6_ERROR,         u"Cause: no IPv6 configuration (%v): turn on IPv6 in firmware setup" },
  { CAUSE_NO_ADAPTER,        u"Cause: no network adapter: enable the NIC in firmware setup or fit one" },
  { CAUSE_NO_IPV4_STACK,     u"Cause: NIC %v lacks IPv4: enable network stack and IPv4 in setup" },
  { CAUSE_NO_RNG,            u"Cause: no RNG: the network stack cannot start: firmware fault, tell its maker" },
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

/** TRUE when the fixed text of every row (its values left out) fits a line of 79 characters. **/
constexpr bool FixedTextsFit()
{
  bool Fit = true;
  for (UINTN Row = 0; Row < ARRAY_SIZE(kCauseTable); Row++) {
    UINTN Length = 0;
    for (CONST CHAR16 *Text = kCauseTable[Row].Text; *Text != 0; Text++) {
      Length += (Text[0] == u'%' && Text[1] == u'v') ? 0 : 1;
      Text += (Text[0] == u'%' && Text[1] == u'v') ? 1 : 0;
    }
    Fit = Fit && Length <= FAILURE_CAUSE_LINE_SIZE - 1;
  }
  return Fit;
}
static_assert(FixedTextsFit(), "a cause text is longer than the screen line");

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

/**
  Request: the connection, TLS and the name all happen inside it.  A name
  without a DNS server fails at once (EFI_NOT_FOUND; no query is sent), a
  name that does not resolve times out after the firmware's DNS tries.
**/
FAILURE_CAUSE RequestCause(IN CONST FAILURE_FACTS *Facts)
{
  CONST HTTP_ATTEMPT_FACTS *Attempt = &Facts->Attempt;
  FAILURE_CAUSE             Cause   = CAUSE_UNKNOWN;

  if (Facts->HostIsName && !Facts->HasDnsServer &&
      (Attempt->Status == EFI_NOT_FOUND || Attempt->Status == EFI_TIMEOUT)) {
    Cause = CAUSE_NO_DNS_SERVER;
  } else if (Facts->HostIsName && Attempt->Status == EFI_TIMEOUT) {
    Cause = CAUSE_NAME_NOT_RESOLVED;
  } else if (WaitGaveUp(Attempt) || Attempt->Status == EFI_TIMEOUT) {
    Cause = CAUSE_NO_HTTP_ANSWER;
  } else if (Attempt->Status == EFI_ABORTED || Attempt->Status == EFI_NOT_FOUND) {
    // EFI_NOT_FOUND with the name resolvable: no CA list in the firmware.
    Cause = CAUSE_TLS_REFUSED;
  }
  return Cause;
}

/** The first Response: a status line that refused, or no answer at all. **/
FAILURE_CAUSE FirstResponseCause(IN CONST HTTP_ATTEMPT_FACTS *Attempt)
{
  FAILURE_CAUSE Cause    = CAUSE_UNKNOWN;
  BOOLEAN       TimedOut = (Attempt->Status == EFI_TIMEOUT || WaitGaveUp(Attempt)) ? TRUE : FALSE;

  if (GotHttpStatus(Attempt) && !HttpIsAcceptedStatus(Attempt->HttpStatus)) {
    Cause = HttpStatusCause(Attempt->HttpStatus);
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

  if (Attempt->NoUsableLength) {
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
  } else if (Status == EFI_CONNECTION_FIN || Status == EFI_CONNECTION_RESET ||
             (Status == EFI_INVALID_PARAMETER && Attempt->StoredBytes < Attempt->ContentLength)) {
    Cause = CAUSE_CLOSED;
  } else if (Status == EFI_TIMEOUT || WaitGaveUp(Attempt)) {
    Cause = CAUSE_STALLED;
  }
  return Cause;
}

/** The cause of a failed download attempt, by the step it ended in. **/
FAILURE_CAUSE DownloadCause(IN CONST FAILURE_FACTS *Facts)
{
  CONST HTTP_ATTEMPT_FACTS *Attempt = &Facts->Attempt;
  FAILURE_CAUSE             Cause   = CAUSE_UNKNOWN;

  if (Attempt->MessageCode == NETWORK_USER_CANCELED) {
    Cause = CAUSE_CANCELLED;
  } else if (Attempt->Status == EFI_OUT_OF_RESOURCES) {
    Cause = CAUSE_OUT_OF_MEMORY;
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
  CONST CHAR16 *Word = u"the transfer";

  if (Facts->Stage == FAILED_BRING_UP || Facts->Stage == FAILED_NO_INTERFACE) {
    Word = u"the interface";
  } else if (Facts->Stage == FAILED_VERIFY) {
    Word = u"the verification";
  } else if (Facts->Attempt.Step == HTTP_STEP_OPEN) {
    Word = u"HTTP set-up";
  } else if (Facts->Attempt.Step == HTTP_STEP_REQUEST) {
    Word = u"Request";
  } else if (Facts->Attempt.Step == HTTP_STEP_FIRST_RESPONSE || Facts->Attempt.Step == HTTP_STEP_HEADERS) {
    Word = u"Response";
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
  of Values.  The fixed text always fits; the values share what room is
  left, in order, and are cut where it ends.
**/
VOID FillTemplate(OUT CHAR16 *Line, IN UINTN Size, IN CONST CHAR16 *Template, IN CONST CHAR16 *CONST *Values)
{
  CONST UINTN MarkLength = ARRAY_SIZE(kValueMark) - 1;
  UINTN       Fixed      = 0;
  UINTN       Room;
  UINTN       Out        = 0;
  UINTN       Next       = 0;
  UINTN       Index;

  for (Index = 0; Template[Index] != 0; Index++) {
    if (StrnCmp(&Template[Index], kValueMark, MarkLength) == 0) {
      Index += MarkLength - 1;
    } else {
      Fixed++;
    }
  }
  Room = (Size - 1 > Fixed) ? Size - 1 - Fixed : 0;
  for (Index = 0; Template[Index] != 0 && Out < Size - 1; Index++) {
    if (StrnCmp(&Template[Index], kValueMark, MarkLength) == 0) {
      for (CONST CHAR16 *Value = Values[Next++]; *Value != 0 && Room > 0; Value++, Room--) {
        Line[Out++] = *Value;
      }
      Index += MarkLength - 1;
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
      Cause = Facts->Status == EFI_OUT_OF_RESOURCES ? CAUSE_OUT_OF_MEMORY : CAUSE_DIGEST;
      break;
  }
  if (Facts->OverIpv6) {
    Cause = Ip6Cause(Cause, Facts);
  }
  return Cause;
}

VOID FormatFailureCause(OUT CHAR16 *Line, IN UINTN Size, IN FAILURE_CAUSE Cause, IN CONST FAILURE_FACTS *Facts)
{
  CHAR16        Number[8];
  CHAR16        Mac[NETWORK_MAC_TEXT_SIZE];
  CONST CHAR16 *Values[2] = { u"", u"" };

  if ((UINTN)Cause >= ARRAY_SIZE(kCauseTable)) {
    Cause = CAUSE_UNKNOWN;
  }
  switch (Cause) {
    case CAUSE_DHCP_ERROR:
    case CAUSE_IP6_ERROR:
      Values[0] = StatusToName(Facts->Status);
      break;
    case CAUSE_NAME_NOT_RESOLVED:
    case CAUSE_IP6_NO_AAAA:
      Values[0] = gDownloadHostName;
      break;
    case CAUSE_HTTP_5XX:
    case CAUSE_HTTP_30X:
    case CAUSE_HTTP_OTHER:
      FormatLine(Number, ARRAY_SIZE(Number), u"%d", HttpStatusNumber(Facts->Attempt.HttpStatus));
      Values[0] = Number;
      break;
    case CAUSE_NO_IPV4_STACK:
      Values[0] = FormatAdapterMac(Mac, ARRAY_SIZE(Mac), &Facts->FirstAdapter);
      break;
    case CAUSE_UNKNOWN:
      Values[0] = StepWord(Facts);
      Values[1] = StatusToName(FailureStatus(Facts));
      break;
    default:
      break;
  }
  if (Line != NULL && Size > 0) {
    FillTemplate(Line, Size, kCauseTable[Cause].Text, Values);
  }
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
