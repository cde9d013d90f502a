/** @file
  RunTlsAudit: after the test cycles of an audit image, one HEAD request on
  each audit port of the download server, in the order of gTlsAuditChecks.
  The control must connect, or the audit is void; every other port should
  be refused.  One line per port, a finding per certificate accepted, the
  summary; the log also has each answer's status and time.
**/
#include "sequence/TlsAudit.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>

#include "context/RunContext.h"
#include "http/HttpHeadProbe.h"
#include "output/DebugLog.h"
#include "output/LineFormat.h"
#include "output/LogAndShow.h"
#include "output/StatusText.h"

/// The control's place in gTlsAuditChecks.
#define AUDIT_CONTROL 0

/// What the audit found so far.
typedef struct {
  UINT32            Refused;
  UINT32            Accepted;
  UINT32            Inconclusive;
  TLS_AUDIT_VERDICT Verdicts[TLS_AUDIT_PORT_COUNT];
} TLS_AUDIT_TALLY;

/** The characters of the download host before its ":port" (a bracketed
    IPv6 literal keeps its colons). **/
static UINTN HostNameLength(IN CONST CHAR8 *Host)
{
  UINTN Length = 0;

  if (Host[0] == '[') {
    while (Host[Length] != '\0' && Host[Length] != ']') {
      Length++;
    }
    return Host[Length] == ']' ? Length + 1 : Length;
  }
  while (Host[Length] != '\0' && Host[Length] != ':') {
    Length++;
  }
  return Length;
}

/** Host's name without its ":port", then ":Port", into Url and Header; see TlsAudit.h. **/
VOID TlsAuditFormatHost(IN CONST CHAR8 *Host, IN UINT32 Port, OUT CHAR16 *Url, OUT CHAR8 *Header)
{
  CHAR8 Name[TLS_AUDIT_HOST_SIZE];
  UINTN Length = HostNameLength(Host);

  ZeroMem(Name, sizeof(Name));
  CopyMem(Name, Host, (Length < sizeof(Name)) ? Length : sizeof(Name) - 1);
  ZeroMem(Url, TLS_AUDIT_HOST_SIZE * sizeof(CHAR16));
  ZeroMem(Header, TLS_AUDIT_HOST_SIZE);
  FormatLine(Url, TLS_AUDIT_HOST_SIZE, u"%a:%d", Name, Port);
  AsciiFormatLine(Header, TLS_AUDIT_HOST_SIZE, "%a:%d", Name, Port);
}

/** TRUE for the statuses a refused TLS connection ends with: the driver
    gives up the handshake (measured: EFI_ABORTED), or names it. **/
static BOOLEAN IsTlsRefusal(IN EFI_STATUS Status)
{
  return Status == EFI_ABORTED || Status == EFI_SECURITY_VIOLATION || Status == EFI_ACCESS_DENIED ||
         Status == EFI_PROTOCOL_ERROR || Status == EFI_COMPROMISED_DATA;
}

/** The verdict of one probe: a head is an acceptance; a refusal status
    once the connection was asked for is a refusal; anything else (no
    interface, no route, nobody listening, no answer) says nothing. **/
static TLS_AUDIT_VERDICT VerdictOf(IN CONST HTTP_PROBE_RESULT *Result)
{
  if (Result->Step == HTTP_PROBE_HEAD) {
    return TLS_AUDIT_ACCEPTED;
  }
  if (Result->Step != HTTP_PROBE_OPEN && IsTlsRefusal(Result->Status)) {
    return TLS_AUDIT_REFUSED;
  }
  return TLS_AUDIT_INCONCLUSIVE;
}

/** The call a probe ended in, for the log. **/
static CONST CHAR16 *StepName(IN HTTP_PROBE_STEP Step)
{
  return Step == HTTP_PROBE_OPEN ? u"the HTTP channel" : Step == HTTP_PROBE_REQUEST ? u"Request()" : u"Response()";
}

/** The log line of one probe: the answer, or the status and time it ended. **/
static VOID LogProbe(IN CONST TLS_AUDIT_CHECK *Check, IN UINT32 Port, IN CONST HTTP_PROBE_RESULT *Result)
{
  CONST EFI_TIME *End = &Result->EndTime;

  if (Result->Step == HTTP_PROBE_HEAD) {
    DebugLog(u"TlsAudit(): %s: port %d: response head, HTTP status [%d] %s, %d s after the request\n", Check->Name,
             Port, Result->HttpStatus, HttpStatusToText(Result->HttpStatus), (UINT32)Result->Seconds);
  } else {
    DebugLog(u"TlsAudit(): %s: port %d: %s ended %s [%d] at %d:%02d:%02d, %d s after the request\n", Check->Name,
             Port, StepName(Result->Step), StatusToName(Result->Status), (INT32)Result->Status, End->Hour,
             End->Minute, End->Second, (UINT32)Result->Seconds);
  }
}

/** The line of one port on the screen and in the log. **/
static VOID ShowVerdict(IN UINTN Index, IN TLS_AUDIT_VERDICT Verdict, IN EFI_STATUS Status)
{
  CONST CHAR16 *Name = gTlsAuditChecks[Index].Name;

  if (Verdict == TLS_AUDIT_INCONCLUSIVE) {
    LogAndShow(u"TLS audit: %s: inconclusive (%s [%d])\n", Name, StatusToName(Status), (INT32)Status);
  } else if (Verdict == TLS_AUDIT_REFUSED) {
    LogAndShow(u"TLS audit: %s: refused\n", Name);
  } else if (Index == AUDIT_CONTROL) {
    LogAndShow(u"TLS audit: %s: connected\n", Name);
  } else {
    LogAndShow(u"TLS audit: %s: ACCEPTED\n", Name);
  }
}

/** Ask one audit port and show and count its verdict. **/
static TLS_AUDIT_VERDICT AuditPort(IN UINTN Index, IN OUT TLS_AUDIT_TALLY *Tally, OUT HTTP_PROBE_RESULT *Result)
{
  CHAR16            Url[TLS_AUDIT_HOST_SIZE];
  CHAR8             Header[TLS_AUDIT_HOST_SIZE];
  UINT32            Port = gTlsAuditFirstPort + (UINT32)Index;
  TLS_AUDIT_VERDICT Verdict;

  TlsAuditFormatHost(gDownloadHostNameAscii, Port, Url, Header);
  HttpProbeHead(Url, Header, Result);
  LogProbe(&gTlsAuditChecks[Index], Port, Result);
  Verdict = VerdictOf(Result);
  ShowVerdict(Index, Verdict, Result->Status);
  Tally->Verdicts[Index] = Verdict;
  if (Index != AUDIT_CONTROL) {
    Tally->Refused += (Verdict == TLS_AUDIT_REFUSED);
    Tally->Accepted += (Verdict == TLS_AUDIT_ACCEPTED);
    Tally->Inconclusive += (Verdict == TLS_AUDIT_INCONCLUSIVE);
  }
  return Verdict;
}

/** Why the audit is void: the control did not connect. **/
static VOID ShowVoid(IN CONST HTTP_PROBE_RESULT *Control)
{
  if (Control->Step == HTTP_PROBE_OPEN) {
    LogAndShow(u"TLS audit: void: the control could not be asked (%s [%d]): no network interface is up\n",
               StatusToName(Control->Status), (INT32)Control->Status);
  } else {
    LogAndShow(u"TLS audit: void: the control did not connect (%s [%d]): the audit server is not set up on port "
               u"%d\n", StatusToName(Control->Status), (INT32)Control->Status, gTlsAuditFirstPort);
  }
}

/** A finding for each certificate accepted; a time-bound one whose dates
    the PC's clock lies within is no finding, but a clock to set. **/
static VOID ShowFindings(IN CONST TLS_AUDIT_TALLY *Tally, IN BOOLEAN ClockKnown, IN CONST EFI_TIME *Now)
{
  for (UINTN Index = AUDIT_CONTROL + 1; Index < TLS_AUDIT_PORT_COUNT; Index++) {
    CONST TLS_AUDIT_CHECK *Check = &gTlsAuditChecks[Index];
    if (Tally->Verdicts[Index] != TLS_AUDIT_ACCEPTED) {
      continue;
    }
    if (ClockKnown && TlsAuditClockInWindow(Now, Check)) {
      LogAndShow(u"TLS audit: %s: the PC's clock (%04d-%02d-%02d) lies within its dates: set the clock and "
                 u"audit again\n", Check->Name, Now->Year, Now->Month, Now->Day);
    } else {
      LogAndShow(u"%s\n", Check->Finding);
    }
  }
}

/** The summary line: checks, refused and accepted, and any inconclusive. **/
static VOID ShowSummary(IN CONST TLS_AUDIT_TALLY *Tally)
{
  if (Tally->Inconclusive == 0) {
    LogAndShow(u"TLS audit: %d checks, %d refused, %d accepted\n", TLS_AUDIT_PORT_COUNT - 1, Tally->Refused,
               Tally->Accepted);
  } else {
    LogAndShow(u"TLS audit: %d checks, %d refused, %d accepted, %d inconclusive\n", TLS_AUDIT_PORT_COUNT - 1,
               Tally->Refused, Tally->Accepted, Tally->Inconclusive);
  }
}

/** Run the audit of an audit image; see TlsAudit.h. **/
VOID RunTlsAudit(IN BOOLEAN Cancelled)
{
  TLS_AUDIT_TALLY   Tally;
  HTTP_PROBE_RESULT Result;
  EFI_TIME          Now;
  BOOLEAN           ClockKnown;

  if (gTlsAuditFirstPort == 0) {
    goto Exit;
  }
  if (Cancelled) {
    LogAndShow(u"TLS audit: not run: the run was cancelled\n");
    goto Exit;
  }
  ZeroMem(&Tally, sizeof(Tally));
  LogAndShow(u"TLS audit: %d checks and the control on ports %d-%d\n", TLS_AUDIT_PORT_COUNT - 1, gTlsAuditFirstPort,
             gTlsAuditFirstPort + TLS_AUDIT_PORT_COUNT - 1);
  ClockKnown = TlsAuditLogDates(&Now);

  if (AuditPort(AUDIT_CONTROL, &Tally, &Result) != TLS_AUDIT_ACCEPTED) {
    ShowVoid(&Result);
    goto Exit;
  }
  for (UINTN Index = AUDIT_CONTROL + 1; Index < TLS_AUDIT_PORT_COUNT; Index++) {
    AuditPort(Index, &Tally, &Result);
  }
  ShowFindings(&Tally, ClockKnown, &Now);
  ShowSummary(&Tally);

Exit:
  return;
}
