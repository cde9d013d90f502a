/** @file
  The cause of a failure: which of a fixed set of causes most likely made a
  download attempt, an interface bring-up or the verification fail, and the
  one line that names it for the operator ("Cause: ...", at most 79
  characters, so it fits the 80-column screen).

  The decision reads only plain facts, gathered by the sequence from what
  the transfer, the interface and the build settings tell; the table of
  causes and their texts lives in FailureCause.cpp alone.
**/
#ifndef SEQUENCE_FAILURE_CAUSE_H_
#define SEQUENCE_FAILURE_CAUSE_H_

#include <Uefi.h>
#include "http/FileDownloader.h"
#include "netif/IfConfig.h"
#include "netif/NetworkAdapters.h"

/// Characters of a cause line buffer, terminator included.
#define FAILURE_CAUSE_LINE_SIZE 80

/// Every cause the operator can be told; one text each.
typedef enum {
  CAUSE_NO_INTERFACE = 0,
  CAUSE_NO_LINK,
  CAUSE_DHCP_TIMEOUT,
  CAUSE_DHCP_ERROR,
  CAUSE_NO_DNS_SERVER,
  CAUSE_NAME_NOT_RESOLVED,
  CAUSE_PORT_SILENT,
  CAUSE_PORT_REFUSED,
  CAUSE_TLS_REFUSED,
  CAUSE_NO_HTTP_ANSWER,
  CAUSE_HTTP_404,
  CAUSE_HTTP_5XX,
  CAUSE_HTTP_503,
  CAUSE_HTTP_30X,
  CAUSE_HTTP_OTHER,
  CAUSE_NO_LENGTH,
  CAUSE_EMPTY_FILE,
  CAUSE_EMPTY_OR_STALLED,
  CAUSE_RANGE_MISMATCH,
  CAUSE_RANGE_REFUSED,
  CAUSE_BODY_OVERRUN,
  CAUSE_STALLED,
  CAUSE_CLOSED,
  CAUSE_OUT_OF_MEMORY,
  CAUSE_NO_MEMORY_FOR,
  CAUSE_DIGEST,
  CAUSE_CANCELLED,
  CAUSE_UNKNOWN,
  CAUSE_IP6_NO_ROUTER,          ///< over IPv6: no router advertisement
  CAUSE_IP6_LINK_LOCAL_ONLY,    ///< over IPv6: a router, but only a link-local address
  CAUSE_IP6_DUPLICATE,          ///< over IPv6: the address is held by another host
  CAUSE_IP6_NO_DNS_SERVER,      ///< over IPv6: HOST is a name, no DNS server learned
  CAUSE_IP6_NO_AAAA,            ///< over IPv6: the name did not resolve to an IPv6 address
  CAUSE_IP6_ERROR,              ///< over IPv6: the configuration could not be started
  CAUSE_NO_ADAPTER,
  CAUSE_NO_IPV4_STACK,
  CAUSE_NO_RNG,
  CAUSE_COUNT
} FAILURE_CAUSE;

/// What failed.
typedef enum {
  FAILED_NO_INTERFACE = 0,   ///< no IPv4 interface to bring up
  FAILED_BRING_UP,           ///< one interface's bring-up (Status)
  FAILED_DOWNLOAD,           ///< one download attempt (Attempt)
  FAILED_VERIFY              ///< the verification of the received file (Status)
} FAILURE_STAGE;

/// The facts a cause is decided from.
typedef struct {
  FAILURE_STAGE      Stage;
  EFI_STATUS         Status;         ///< of the bring-up or the verification
  HTTP_ATTEMPT_FACTS Attempt;        ///< of the download attempt
  BOOLEAN            HostIsName;     ///< HOST is a name, not an IP literal
  BOOLEAN            HasDnsServer;   ///< the interface had DNS servers after DHCP
  IFCONFIG_NAME_LOOKUP NameLookup;   ///< our own look-up of HOST's name after a failed Request
  BOOLEAN            OverIpv6;       ///< the image brings the interfaces up over IPv6
  IFCONFIG_IP6_FAULT Ip6Fault;       ///< of an IPv6 bring-up that found no global address
  /// No interface: discovery looked for adapters and the RNG (the fields
  /// below count only then).
  BOOLEAN            AdaptersSurveyed;
  UINTN              AdapterCount;
  BOOLEAN            HasRng;
  NETWORK_ADAPTER    FirstAdapter;   ///< named by the cause of an adapter without IPv4
} FAILURE_FACTS;

/// A Request to a name that failed within this many seconds failed at the
/// name: OVMF gives up on an unknown name within about 2 s, on a port that
/// never answers after 60 s (the TCP connect's time-out).
#define FAILURE_NAME_GIVE_UP_SECONDS 20

/** TRUE when the cause of a Request that failed as Facts says depends on
    whether HOST's name resolves: the sequence then looks it up itself. **/
BOOLEAN FailureNeedsNameLookup(IN CONST FAILURE_FACTS *Facts);

/** Whether Cause reads as a fault of the network on the way or of the
    server's set-up, for choosing between the causes of several
    interfaces: the higher rank tells the operator more. **/
UINTN FailureCauseRank(IN FAILURE_CAUSE Cause);

/** The most likely cause of the failure Facts describe. **/
FAILURE_CAUSE DecideFailureCause(IN CONST FAILURE_FACTS *Facts);

/** Write the "Cause: " line of Cause into Line (Size characters, at least
    FAILURE_CAUSE_LINE_SIZE: every text with its values fits 79, which the
    compiler checks; a smaller Size cuts the line). **/
VOID FormatFailureCause(OUT CHAR16 *Line, IN UINTN Size, IN FAILURE_CAUSE Cause, IN CONST FAILURE_FACTS *Facts);

/** HOST's name without a port, into Name (Size characters): what a DNS
    look-up asks for and the name cause shows. **/
VOID FailureHostName(OUT CHAR16 *Name, IN UINTN Size);

/** TRUE when Host (the HOST setting, with an optional ":port") is a name
    that must be resolved, FALSE for an IPv4 or bracketed IPv6 literal. **/
BOOLEAN HostIsName(IN CONST CHAR16 *Host);

#endif
