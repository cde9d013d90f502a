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

/** Wait for R/r (TRUE, retry) or Esc (FALSE, abort); other keys ignored.
    In an unattended image FALSE also when no key came in time. **/
BOOLEAN WaitForRetryKey(VOID);

/** Drop the keys typed before a prompt: a key meant for an earlier one
    (an Esc just after an unattended prompt gave up) must not answer it. **/
VOID EmptyKeyBuffer(VOID);

/** TRUE when the last WaitForRetryKey ended because nobody answered. **/
BOOLEAN RetryPromptWentUnanswered(VOID);

/** The cycle's message code after WaitForRetryKey gave FALSE: the
    operator's cancel after Esc; after a prompt nobody answered, Failure
    (the code the cycle had), so that the cycle counts as failed and the
    run goes on - an F6 cancel left unanswered counts as a failed download. **/
NETWORK_MESSAGE_CODE MessageCodeWithoutRetry(IN NETWORK_MESSAGE_CODE Failure);

#endif
