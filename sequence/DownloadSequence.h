/** @file
  One test cycle: network bring-up, download attempts with their retry
  budget and operator prompts, and the verification of the file.
**/
#ifndef SEQUENCE_DOWNLOAD_SEQUENCE_H_
#define SEQUENCE_DOWNLOAD_SEQUENCE_H_

#include <Uefi.h>
#include <Protocol/Http.h>
#include "output/StatusText.h"

/** Run one test cycle; see the state machine in DownloadSequence.cpp. **/
EFI_STATUS RunDownloadSequence(OUT NETWORK_MESSAGE_CODE *MessageCode, IN OUT EFI_HTTP_STATUS_CODE *HttpStatus);

/** Wait for R/r (TRUE, retry) or Esc (FALSE, abort); other keys ignored. **/
BOOLEAN WaitForRetryKey(VOID);

#endif
