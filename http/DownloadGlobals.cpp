/** @file
  The download globals, which carry a partly received file from one attempt
  to the next of the same cycle and the whole file to the verification,
  their release when an answer is refused, and the completion flags of the
  HTTP tokens with their notify functions.
**/
#include "http/FileDownloader.h"
#include "http/HttpCallState.h"
#include "output/DebugLog.h"
#include <Library/MemoryAllocationLib.h>

UINTN  gDownloadedBytes = 0;
UINTN  gContentLength   = 0;
UINT8 *gContentBuffer   = NULL;
UINT8 *gContentCursor   = NULL;
UINTN  gRequestCount    = 0;

HTTP_ATTEMPT_FACTS gLastAttempt = {};

volatile BOOLEAN gRequestDone  = FALSE;
volatile BOOLEAN gResponseDone = FALSE;

/**
  Forget the stored bytes and release the content buffer.  A refused answer
  may already have set gContentLength to a length the buffer does not
  have; with no buffer, no length and no bytes the four globals agree
  again, and the next attempt starts from byte 0 in a buffer of its own.
**/
VOID HttpDropStoredBytes(VOID)
{
  if (gDownloadedBytes != 0) {
    DebugLog(u"FileDownloader(): Dropped %lu stored bytes: the next attempt starts from byte 0\n",
             (UINT64)gDownloadedBytes);
  }
  if (gContentBuffer != NULL) {
    FreePool(gContentBuffer);
  }
  gContentBuffer   = NULL;
  gContentCursor   = NULL;
  gContentLength   = 0;
  gDownloadedBytes = 0;
}

/** Notify function of the request token: mark the request complete. **/
VOID EFIAPI RequestNotify(IN EFI_EVENT Event, IN VOID *Context)
{
  gRequestDone = TRUE;
}

/** Notify function of the response token: mark the response complete. **/
VOID EFIAPI ResponseNotify(IN EFI_EVENT Event, IN VOID *Context)
{
  gResponseDone = TRUE;
}
