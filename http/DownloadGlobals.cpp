/** @file
  The download globals, which carry a partly received file from one attempt
  to the next of the same cycle and the whole file to the verification, and
  the completion flags of the HTTP tokens with their notify functions.
**/
#include "http/FileDownloader.h"

UINTN  gDownloadedBytes = 0;
UINTN  gContentLength   = 0;
UINT8 *gContentBuffer   = NULL;
UINT8 *gContentCursor   = NULL;
UINTN  gRequestCount    = 0;

HTTP_ATTEMPT_FACTS gLastAttempt = {};

volatile BOOLEAN gRequestDone  = FALSE;
volatile BOOLEAN gResponseDone = FALSE;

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
