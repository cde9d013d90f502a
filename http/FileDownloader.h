/** @file
  One download attempt of the test file over HTTPS, and the download
  globals that carry a partly received file to the next attempt of the
  same cycle and the whole file to the verification.
**/
#ifndef HTTP_FILE_DOWNLOADER_H_
#define HTTP_FILE_DOWNLOADER_H_

#include <Uefi.h>
#include <Protocol/Http.h>
#include "output/StatusText.h"

extern UINTN  gDownloadedBytes;   ///< bytes stored in gContentBuffer; the resume point
extern UINTN  gContentLength;     ///< total file length from "Content-Length"
extern UINT8 *gContentBuffer;     ///< the whole file; freed by the verification
extern UINT8 *gContentCursor;     ///< where the next body bytes go
extern UINTN  gRequestCount;      ///< Request calls since the download started

/// The step of an attempt that was running when it ended.
typedef enum {
  HTTP_STEP_NONE = 0,        ///< no attempt yet
  HTTP_STEP_OPEN,            ///< interface, service binding, child, Configure, receive buffer
  HTTP_STEP_REQUEST,         ///< URL, Request and its completion
  HTTP_STEP_FIRST_RESPONSE,  ///< the first Response and its HTTP status
  HTTP_STEP_HEADERS,         ///< the headers of the first response: length and range
  HTTP_STEP_BODY             ///< the body, from the first response's bytes to the last
} HTTP_ATTEMPT_STEP;

/// The allocation of an attempt that failed, when one did.
typedef enum {
  HTTP_ALLOCATION_NONE = 0,
  HTTP_ALLOCATION_RECEIVE_BUFFER,   ///< the 1 MiB buffer every Response is read into
  HTTP_ALLOCATION_CONTENT_BUFFER    ///< the buffer of the whole file
} HTTP_FAILED_ALLOCATION;

/// Characters of the longest HOST the download URL holds (its buffer of
/// 100 characters less the scheme, the base path and the file name).
#define HTTP_HOST_MAX_LENGTH 49

/// What the last FileDownloader call found out, for telling the operator
/// why it failed.  Plain facts: the attempt's steps write them, nobody
/// decides anything here.
typedef struct {
  HTTP_ATTEMPT_STEP    Step;               ///< the step running when the attempt ended
  EFI_STATUS           Status;             ///< what FileDownloader returned
  EFI_STATUS           RequestTokenStatus; ///< the request token's status when the attempt ended
  EFI_HTTP_STATUS_CODE HttpStatus;         ///< the status line's status; HTTP_STATUS_UNSUPPORTED_STATUS for none
  NETWORK_MESSAGE_CODE MessageCode;        ///< the code the attempt ended with
  BOOLEAN              NoUsableLength;     ///< the first response gave no usable Content-Length
  UINTN                StoredBytes;        ///< gDownloadedBytes when the attempt ended
  UINTN                ContentLength;      ///< gContentLength when the attempt ended
  BOOLEAN              EmptyFile;          ///< the first response's head said "Content-Length: 0"
  HTTP_FAILED_ALLOCATION FailedAllocation; ///< the attempt's own allocation that failed
  BOOLEAN              RequestTimed;       ///< RequestSeconds holds how long Request took
  UINT32               RequestSeconds;     ///< by the clock; a clock stepped back counts as no time
} HTTP_ATTEMPT_FACTS;

/// The facts of the last FileDownloader call; reset at the start of each.
extern HTTP_ATTEMPT_FACTS gLastAttempt;

/** TRUE for the HTTP statuses whose body is the file: 100, 200, 202, 206. **/
BOOLEAN HttpIsAcceptedStatus(IN EFI_HTTP_STATUS_CODE Code);

/// Completion flags set by the token notify functions; read from memory
/// on every test.
extern volatile BOOLEAN gRequestDone;
extern volatile BOOLEAN gResponseDone;

/**
  Download the test file into gContentBuffer; Resume continues after the
  gDownloadedBytes already stored.  On failure *MessageCode says why.
**/
EFI_STATUS FileDownloader(IN BOOLEAN Resume, OUT NETWORK_MESSAGE_CODE *MessageCode,
                          OUT EFI_HTTP_STATUS_CODE *HttpStatus);

VOID EFIAPI RequestNotify(IN EFI_EVENT Event, IN VOID *Context);
VOID EFIAPI ResponseNotify(IN EFI_EVENT Event, IN VOID *Context);

#endif
