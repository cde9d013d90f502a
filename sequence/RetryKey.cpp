/** @file
  WaitForRetryKey: the operator's answer at the retry prompts.
**/
#include "sequence/DownloadSequence.h"

#include <Library/UefiBootServicesTableLib.h>

/** What one key stroke means at the prompt. **/
typedef enum {
  RETRY_KEY_NONE,    ///< no key, or a key the prompt does not take
  RETRY_KEY_RETRY,   ///< "R" or "r"
  RETRY_KEY_ABORT    ///< Esc
} RETRY_KEY;

/** Block until a key is pending, then read it. **/
static RETRY_KEY ReadPromptKey(VOID)
{
  EFI_INPUT_KEY Key = {};
  UINTN         Index;
  RETRY_KEY     Answer = RETRY_KEY_NONE;

  gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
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
  RETRY_KEY Answer;

  do {
    Answer = ReadPromptKey();
  } while (Answer == RETRY_KEY_NONE);
  return Answer == RETRY_KEY_RETRY;
}
