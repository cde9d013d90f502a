/** @file
  One PUT of a body over HTTPS through the firmware's HTTP protocol: a
  child of its own on the given interface, configured as the download's
  (HTTP/1.1, the same driver time-out and completion waits), the request
  with the body, the response head, and the teardown.
**/
#ifndef HTTP_HTTP_UPLOAD_H_
#define HTTP_HTTP_UPLOAD_H_

#include <Uefi.h>
#include <Protocol/Http.h>

/// The firmware call of a PUT that failed.
typedef enum {
  HTTP_PUT_NO_FAILURE = 0,
  HTTP_PUT_OPEN,        ///< service binding, child, its protocol, Configure or an event
  HTTP_PUT_REQUEST,     ///< Request, or its completion
  HTTP_PUT_RESPONSE     ///< Response, or its completion
} HTTP_PUT_FAILED_STEP;

/// How one PUT ended.
typedef struct {
  EFI_STATUS           Status;       ///< EFI_SUCCESS: a 2xx status; EFI_HTTP_ERROR: another status
  HTTP_PUT_FAILED_STEP FailedStep;   ///< where a firmware call failed
  EFI_HTTP_STATUS_CODE HttpStatus;   ///< the status line's; HTTP_STATUS_UNSUPPORTED_STATUS for none
} HTTP_PUT_RESULT;

/** TRUE for the 2xx statuses a PUT succeeds with (201 new, 204 or 200). **/
BOOLEAN HttpIsStoredStatus(IN EFI_HTTP_STATUS_CODE Code);

/**
  PUT Body (Length bytes) to Url over the interface on NicHandle, with the
  "Host" value HostHeader.  Writes no line of its own except the cancel of
  a request or response that never completes (its wait gives up).
  @return Result->Status.
**/
EFI_STATUS HttpPutBody(IN EFI_HANDLE NicHandle, IN CONST CHAR16 *Url, IN CONST CHAR8 *HostHeader,
                       IN CONST UINT8 *Body, IN UINTN Length, OUT HTTP_PUT_RESULT *Result);

#endif
