/** @file
  WaitForRetryKey: the operator's answer at the retry prompts.  In an
  unattended image nobody may answer: the prompt then gives up, and the
  cycle ends as a failure rather than as the operator's cancel.
**/
#include "sequence/DownloadSequence.h"

#include <Library/UefiBootServicesTableLib.h>

#include "context/RunContext.h"
#include "output/DebugLog.h"
#include "output/LogAndShow.h"
#include "sequence/PromptWait.h"

/** What one key stroke means at the prompt. **/
typedef enum {
  RETRY_KEY_NONE,    ///< no key, or a key the prompt does not take
  RETRY_KEY_RETRY,   ///< "R" or "r"
  RETRY_KEY_ABORT    ///< Esc
} RETRY_KEY;

/// The countdown of an unattended prompt, rewritten in place; the blanks
/// wipe the digits a longer number left and part the counts in a serial log.
static CONST CHAR16 mRetryCountdown[] = u"No key: giving up in %d s   ";

/// TRUE when the last prompt ended because nobody answered in time.
static BOOLEAN mRetryPromptUnanswered = FALSE;

/** Read the pending key. **/
static RETRY_KEY ReadPromptKey(VOID)
{
  EFI_INPUT_KEY Key = {};
  RETRY_KEY     Answer = RETRY_KEY_NONE;

  // A failed read (another reader took the key) is simply no answer.
  if (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
    if (Key.UnicodeChar == u'R' || Key.UnicodeChar == u'r') {
      Answer = RETRY_KEY_RETRY;
    } else if (Key.ScanCode == SCAN_ESC) {
      Answer = RETRY_KEY_ABORT;
    }
  }
  return Answer;
}

BOOLEAN WaitForRetryKey(VOID)
{
  PROMPT_WAIT Wait;
  RETRY_KEY   Answer = RETRY_KEY_NONE;

  PromptWaitStart(&Wait, mRetryCountdown);
  while (Answer == RETRY_KEY_NONE && PromptWaitForKey(&Wait)) {
    Answer = ReadPromptKey();
  }
  PromptWaitEnd(&Wait);

  mRetryPromptUnanswered = Answer == RETRY_KEY_NONE ? TRUE : FALSE;
  if (mRetryPromptUnanswered) {
    LogAndShow(u"RunDownloadSequence(): No key within %d s: cycle failed unattended\n", gUnattendedWaitSeconds);
  } else {
    // The log is the whole record of a run: the operator's answer too.
    DebugLog(Answer == RETRY_KEY_RETRY ? u"RunDownloadSequence(): INFO: Operator pressed R: retry\n"
                                       : u"RunDownloadSequence(): INFO: Operator pressed Esc: abort\n");
  }
  return Answer == RETRY_KEY_RETRY;
}

VOID EmptyKeyBuffer(VOID)
{
  gST->ConIn->Reset(gST->ConIn, FALSE);
}

BOOLEAN RetryPromptWentUnanswered(VOID)
{
  return mRetryPromptUnanswered;
}

NETWORK_MESSAGE_CODE MessageCodeWithoutRetry(IN NETWORK_MESSAGE_CODE Failure)
{
  NETWORK_MESSAGE_CODE Code = NETWORK_USER_CANCELED;

  if (mRetryPromptUnanswered) {
    // The failure stays the reason shown; an F6 cancel nobody followed up
    // must not end the run as the operator's Esc would.
    Code = Failure == NETWORK_USER_CANCELED ? NETWORK_DOWNLOAD_FAILED : Failure;
  }
  return Code;
}
