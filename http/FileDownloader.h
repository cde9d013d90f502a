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
