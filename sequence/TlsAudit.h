/** @file
  The TLS audit of an audit image: after the test cycles, one request on
  each audit port of the download server, each port presenting a
  certificate with one fault.  The firmware should refuse every one but the
  control; each certificate it accepts is a finding.
**/
#ifndef SEQUENCE_TLS_AUDIT_H_
#define SEQUENCE_TLS_AUDIT_H_

#include <Uefi.h>

/// Ports of the audit: the control and the checks, in this order from the
/// first port on.  cmake/BuildSettings.cmake keeps the last port in range.
#define TLS_AUDIT_PORT_COUNT 10

/// A calendar day.
typedef struct {
  UINT16 Year;
  UINT8  Month;
  UINT8  Day;
} TLS_AUDIT_DATE;

/// One port of the audit and the certificate behind it.
typedef struct {
  CONST CHAR16  *Name;       ///< as the lines show it, e.g. "expired certificate"
  CONST CHAR16  *Finding;    ///< what an acceptance means; NULL for the control
  BOOLEAN        TimeBound;  ///< the fault is in the validity dates below
  TLS_AUDIT_DATE NotBefore;  ///< first day of validity (time-bound checks)
  TLS_AUDIT_DATE NotAfter;   ///< day validity ends, at 00:00 UTC (time-bound checks)
} TLS_AUDIT_CHECK;

/// The control and the checks, in port order; tools/tls_audit.py makes the
/// same certificates in the same order.
extern CONST TLS_AUDIT_CHECK gTlsAuditChecks[TLS_AUDIT_PORT_COUNT];

/// How the firmware answered one port.
typedef enum {
  TLS_AUDIT_REFUSED = 0,     ///< the connection failed the way a TLS refusal does
  TLS_AUDIT_ACCEPTED,        ///< a response head arrived: the certificate was taken
  TLS_AUDIT_INCONCLUSIVE     ///< another failure (no route, no answer, ...): nothing learnt
} TLS_AUDIT_VERDICT;

/** The audit of an audit image (gTlsAuditFirstPort not 0), with its lines
    on the screen and in the log; after a cancelled run (Cancelled) only a
    line that it did not run.  An ordinary image does nothing here. **/
VOID RunTlsAudit(IN BOOLEAN Cancelled);

/// Characters of the "host:port" text of an audit URL, and bytes of its "Host" value.
#define TLS_AUDIT_HOST_SIZE 100

/** The download host Host (8-bit, as HOST is built in: name, IP literal or
    [IPv6], with or without ":port") with Port in place of its port: into
    Url (UCS-2, TLS_AUDIT_HOST_SIZE characters) for the URL and into Header
    (8-bit, as many bytes) for the "Host" header. **/
VOID TlsAuditFormatHost(IN CONST CHAR8 *Host, IN UINT32 Port, OUT CHAR16 *Url, OUT CHAR8 *Header);

/** Log the PC's clock and the dates of the time-bound checks; TRUE with
    *Now when the clock could be read. **/
BOOLEAN TlsAuditLogDates(OUT EFI_TIME *Now);

/** TRUE when Now lies within the check's validity dates (a PC clock that
    would make the time-bound fault no fault at all). **/
BOOLEAN TlsAuditClockInWindow(IN CONST EFI_TIME *Now, IN CONST TLS_AUDIT_CHECK *Check);

#endif
