/** @file
  The state of one FileDownloader call, shared by the steps of the transfer:
  channel set-up and request, first response, body loop and the common end.

  Everything here lives on the caller's stack for the length of one call;
  only the download globals, the completion flags and the caller's
  out-values outlast it.
**/
#ifndef HTTP_HTTP_CALL_STATE_H_
#define HTTP_HTTP_CALL_STATE_H_

#include <Uefi.h>
#include <Protocol/Http.h>
#include <Protocol/ServiceBinding.h>
#include "output/StatusText.h"

/// Body bytes a single Response may hand back: the size of ReceiveBuffer.
#define HTTP_RECEIVE_BUFFER_SIZE 1048576

/// Characters of DownloadUrl, terminator included.
#define HTTP_URL_SIZE 100

/// Bytes of the 8-bit "Range" value of a resumed request.
#define HTTP_RANGE_TEXT_SIZE 100

/// Characters of the operator line buffer.
#define HTTP_LINE_SIZE 80

/// Characters of the status-text buffer.
#define HTTP_STATUS_TEXT_SIZE 200

/// Characters of each header text buffer used for the log.
#define HTTP_HEADER_TEXT_SIZE 100

/// Number of request headers, always sent in this order.
#define HTTP_REQUEST_HEADER_COUNT 4

/// The driver time-out handed to Configure, in milliseconds.
#define HTTP_DRIVER_TIMEOUT_MS 5000

/// Changes of the clock's second after which a completion wait gives up.
#define HTTP_WAIT_SECONDS 10

/// Microseconds of Stall between two passes of a completion wait.
#define HTTP_WAIT_STALL_US 80

/// Passes after which a completion wait gives up even when the clock never
/// changes (cannot be read, or stands still).  Eleven seconds of stalls
/// alone, so a working clock always ends the wait first.
#define HTTP_WAIT_MAX_PASSES ((11ULL * 1000000ULL) / HTTP_WAIT_STALL_US)

/// Microseconds of Stall after a body Response that completed without a
/// byte, before the next one is asked for.
#define HTTP_EMPTY_PAUSE_US 10000

/// Empty completions in a row after which the attempt ends even when the
/// clock never changes: eleven seconds of pauses alone, as for the wait.
#define HTTP_EMPTY_MAX_PASSES ((11ULL * 1000000ULL) / HTTP_EMPTY_PAUSE_US)

typedef struct {
  //
  // Arguments.
  //
  BOOLEAN               Resume;
  NETWORK_MESSAGE_CODE *MessageCode;
  EFI_HTTP_STATUS_CODE *HttpStatus;

  //
  // The channel, NULL until the step that sets each has succeeded.
  //
  EFI_HANDLE                    NicHandle;
  EFI_SERVICE_BINDING_PROTOCOL *ServiceBinding;
  EFI_HANDLE                    ChildHandle;
  EFI_HTTP_PROTOCOL            *HttpProtocol;
  EFI_HTTP_CONFIG_DATA          ConfigData;
  EFI_HTTPv4_ACCESS_POINT       Ipv4Node;
  EFI_HTTPv6_ACCESS_POINT       Ipv6Node;   ///< in an image built for IPv6
  UINT8                        *ReceiveBuffer;

  //
  // The request.
  //
  CHAR16                 DownloadUrl[HTTP_URL_SIZE];
  CHAR8                  RangeText[HTTP_RANGE_TEXT_SIZE];
  EFI_HTTP_HEADER        RequestHeaders[HTTP_REQUEST_HEADER_COUNT];
  EFI_HTTP_REQUEST_DATA  RequestData;
  EFI_HTTP_MESSAGE       RequestMessage;
  EFI_HTTP_TOKEN         RequestToken;
  UINT64                 RequestedOffset;   ///< first byte asked for: 0, or gDownloadedBytes when resuming

  //
  // The responses.
  //
  EFI_HTTP_TOKEN         ResponseToken;
  EFI_HTTP_MESSAGE       ResponseMessage;
  EFI_HTTP_RESPONSE_DATA ResponseData;
  UINTN                  ResponseCount;
  UINTN                  RoundTrips;
  UINTN                  LastPercent;
  UINTN                  RemainingLength;
  UINTN                  ReceivedLength;   ///< body bytes the last Response wrote into ReceiveBuffer
  UINTN                  EmptyPasses;      ///< empty completions since the last body byte
  EFI_TIME               SilenceStart;     ///< the last reading of the current silence (its start at first)
  BOOLEAN                SilenceStartKnown;   ///< SilenceStart holds a reading of the current silence
  UINTN                  SilenceSeconds;   ///< seconds of the current silence counted up to SilenceStart
  CONST CHAR8           *ContentRange;     ///< "Content-Range" of the first response; valid until its headers are freed

  //
  // Clock records.  StartTimeKnown tells whether StartTime holds a reading.
  //
  EFI_TIME StartTime;
  BOOLEAN  StartTimeKnown;
  EFI_TIME LastTime;
  EFI_TIME NowTime;
  EFI_TIME EndTime;
  UINTN    PollCount;

  //
  // Text buffers.
  //
  CHAR16 LineBuffer[HTTP_LINE_SIZE];
  CHAR16 StatusText[HTTP_STATUS_TEXT_SIZE];
  CHAR16 HeaderName[HTTP_HEADER_TEXT_SIZE];
  CHAR16 HeaderValue[HTTP_HEADER_TEXT_SIZE];
} HTTP_CALL_STATE;

//
// Steps of the call, in the order FileDownloader runs them.  Each returns
// EFI_SUCCESS to go on (also after a firmware call that answered with a
// warning), or the status the call ends with after writing its lines and
// the message code.
//

/** The configuration every child gets: HTTP/1.1, the driver time-out, the
    interface's own address and an automatic port. **/
VOID HttpFillConfigData(IN OUT HTTP_CALL_STATE *Call);

/** Choose the interface, open the service binding, create and configure
    the child and allocate the receive buffer. **/
EFI_STATUS HttpOpenChannel(IN OUT HTTP_CALL_STATE *Call);

/** A channel of its own on Call->NicHandle for a request beside the
    download: service binding, configured child, token events. **/
EFI_STATUS HttpOpenOwnChannel(IN OUT HTTP_CALL_STATE *Call);

/** Take down what HttpOpenOwnChannel set up; results are ignored. **/
VOID HttpCloseOwnChannel(IN OUT HTTP_CALL_STATE *Call);

/** Build the URL from HostName into Call->DownloadUrl. **/
EFI_STATUS HttpBuildDownloadUrl(IN OUT HTTP_CALL_STATE *Call, IN CONST CHAR16 *HostName);

/** Fill the request, send it and wait for its completion. **/
EFI_STATUS HttpSendRequest(IN OUT HTTP_CALL_STATE *Call);

/** Receive the first response, check its status and read its headers. **/
EFI_STATUS HttpReceiveFirstResponse(IN OUT HTTP_CALL_STATE *Call);

/** Scan the headers of the first response for "Content-Length" and
    "Content-Range" and log each; a file length of 0, or a 206 that does not
    answer the range asked for, fails the attempt. **/
EFI_STATUS HttpReadResponseHeaders(IN OUT HTTP_CALL_STATE *Call);

/** Note in the attempt's facts a head that says "Content-Length: 0", from
    a first Response that failed: OVMF waits its time-out for body bytes of
    an empty file and fails, but hands back the head. **/
VOID HttpNoteEmptyFile(IN CONST HTTP_CALL_STATE *Call);

/** Check the "Content-Range" of a 206 against the range asked for; a
    mismatch drops the stored bytes and fails as a range error. **/
EFI_STATUS HttpCheckPartialContent(IN OUT HTTP_CALL_STATE *Call);

/** Forget the bytes stored so far and release the content buffer: the
    next attempt starts from byte 0 in a new one. **/
VOID HttpDropStoredBytes(VOID);

/** Free the header array the driver returned with the first response. **/
VOID HttpReleaseResponseHeaders(IN OUT HTTP_CALL_STATE *Call);

/** Store the first response's body and receive the rest of the file. **/
EFI_STATUS HttpReceiveBody(IN OUT HTTP_CALL_STATE *Call);

/** The failure rules of a later Response call that failed with Status. **/
EFI_STATUS HttpBodyResponseFailed(IN OUT HTTP_CALL_STATE *Call, IN EFI_STATUS Status);

/** The common end: times, duration, teardown; returns Status. **/
EFI_STATUS HttpTransferEnd(IN OUT HTTP_CALL_STATE *Call, IN EFI_STATUS Status);

/** The time of day from Start to End as hours, minutes (0-59) and seconds
    (0-59); an End earlier in the day counts as the next day. **/
VOID HttpComputeDuration(IN CONST EFI_TIME *Start, IN CONST EFI_TIME *End, OUT UINTN *Hours, OUT UINTN *Minutes,
                         OUT UINTN *Seconds);

/** Whole seconds from Start to End by the time of day, for the waits: a
    wait across midnight counts right, a clock stepped back counts as no
    time (0) instead of as most of a day. **/
UINTN HttpElapsedSeconds(IN CONST EFI_TIME *Start, IN CONST EFI_TIME *End);

/** Poll until *Flag is set or ten changes of the clock's second have
    passed; TRUE when the flag is set. **/
BOOLEAN WaitForHttpToken(IN OUT HTTP_CALL_STATE *Call, IN volatile BOOLEAN *Flag);

/** TRUE when the clock's second differs from Call->LastTime, which then
    takes the new reading; a clock that cannot be read never changes. **/
BOOLEAN HttpClockSecondChanged(IN OUT HTTP_CALL_STATE *Call);

/** Cancel Token after its wait gave up and end the call as a time-out:
    LogFormat shows the cancel status as a number, ScreenFormat its name. **/
EFI_STATUS HttpCancelTimedOutToken(IN OUT HTTP_CALL_STATE *Call, IN EFI_HTTP_TOKEN *Token,
                                   IN CONST CHAR16 *LogFormat, IN CONST CHAR16 *ScreenFormat);

/** Wait for Token unless it completed inside its call (*Flag set).  When
    the wait gives up the token is cancelled, with HttpCancelTimedOutToken's
    lines when LogFormat and ScreenFormat are given, silently when they are
    NULL, and the result is EFI_TIMEOUT; otherwise the token's own status. **/
EFI_STATUS HttpAwaitToken(IN OUT HTTP_CALL_STATE *Call, IN EFI_HTTP_TOKEN *Token, IN volatile BOOLEAN *Flag,
                          IN CONST CHAR16 *LogFormat, IN CONST CHAR16 *ScreenFormat);

//
// Small helpers of the transfer.
//

/** Copy StatusToName(Status) into Call->StatusText and return it. **/
CONST CHAR16 *HttpStatusText(IN OUT HTTP_CALL_STATE *Call, IN EFI_STATUS Status);

/** Copy HttpStatusToText(Code) into Call->StatusText and return it. **/
CONST CHAR16 *HttpStatusCodeText(IN OUT HTTP_CALL_STATE *Call, IN EFI_HTTP_STATUS_CODE Code);

/** Write Format with Status and its name to the log, then to the screen. **/
VOID HttpReportStatusBoth(IN OUT HTTP_CALL_STATE *Call, IN CONST CHAR16 *Format, IN EFI_STATUS Status);

/** Widen 8-bit Source into Destination (Size characters), cutting what
    does not fit; a NULL Source gives an empty string. **/
VOID HttpAsciiToLogText(OUT CHAR16 *Destination, IN UINTN Size, IN CONST CHAR8 *Source);

/** TRUE when Name equals Expected, ASCII letters compared without case. **/
BOOLEAN HttpHeaderNameIs(IN CONST CHAR8 *Name, IN CONST CHAR8 *Expected);

/** Format "bytes=<Offset>-" into Text (Size bytes), Offset in full. **/
VOID HttpFormatRange(OUT CHAR8 *Text, IN UINTN Size, IN UINT64 Offset);

/** The whole percentage of the file stored so far (0 when no length). **/
UINTN HttpDownloadedPercent(VOID);

#endif
