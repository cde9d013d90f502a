/** @file
  One HEAD request for the test file on another port of the download
  server, ending at the first response head: does the firmware's HTTPS
  connect there at all?  The TLS audit asks it once per audit port.
  Nothing is written to the log or the screen here; the caller reports.
**/
#ifndef HTTP_HTTP_HEAD_PROBE_H_
#define HTTP_HTTP_HEAD_PROBE_H_

#include <Uefi.h>
#include <Protocol/Http.h>

/// Where a probe ended.
typedef enum {
  HTTP_PROBE_OPEN = 0,   ///< interface, service binding, child, Configure, events
  HTTP_PROBE_REQUEST,    ///< Request: connection and TLS handshake
  HTTP_PROBE_RESPONSE,   ///< the first Response
  HTTP_PROBE_HEAD        ///< a response head arrived
} HTTP_PROBE_STEP;

/// What one probe found.
typedef struct {
  HTTP_PROBE_STEP      Step;         ///< HTTP_PROBE_HEAD when the server answered
  EFI_STATUS           Status;       ///< the failing call's status; EFI_SUCCESS with a head
  EFI_HTTP_STATUS_CODE HttpStatus;   ///< the head's status; HTTP_STATUS_UNSUPPORTED_STATUS for none
  EFI_TIME             EndTime;      ///< the clock when it ended (zero when unreadable)
  UINTN                Seconds;      ///< changes of the clock's second from Request to the end
} HTTP_PROBE_RESULT;

/**
  Ask for the test file with HEAD at HostAndPort ("host:port", as the URL
  writes it) over the interface the download uses, sending HostHeader as
  "Host", and stop at the first response head.

  @return EFI_SUCCESS when a head arrived, else the status of the step that
          failed (EFI_TIMEOUT when the driver never completed a token).
**/
EFI_STATUS HttpProbeHead(IN CONST CHAR16 *HostAndPort, IN CONST CHAR8 *HostHeader, OUT HTTP_PROBE_RESULT *Result);

#endif
