/** @file
  The key wait of the operator prompts.  In an ordinary image it waits for
  a key as long as it takes.  In an unattended image (gUnattendedWaitSeconds
  not 0) it gives up after that many seconds, counting them down on one
  screen line rewritten in place, so a run nobody watches goes on.

    PROMPT_WAIT Wait;
    PromptWaitStart(&Wait, u"No key: giving up in %d s   ");
    while (PromptWaitForKey(&Wait)) {
      ... read the key; stop when it is one the prompt takes ...
    }
    PromptWaitEnd(&Wait);

  Keys the prompt does not take do not restart the count.
**/
#ifndef SEQUENCE_PROMPT_WAIT_H_
#define SEQUENCE_PROMPT_WAIT_H_

#include <Uefi.h>

/// One prompt's wait.
typedef struct {
  BOOLEAN       Timed;         ///< an unattended image: the wait has an end
  EFI_EVENT     Tick;          ///< 1 s periodic timer of a timed wait, or NULL
  UINT32        SecondsLeft;   ///< of a timed wait; 0 when it is over
  CONST CHAR16 *Countdown;     ///< the countdown line's format; "%d" = seconds left
} PROMPT_WAIT;

/** Start a wait.  A timed wait arms its timer and shows the countdown
    (Countdown, without line feed); one whose timer cannot be had is over
    at once, with a log line. **/
VOID PromptWaitStart(OUT PROMPT_WAIT *Wait, IN CONST CHAR16 *Countdown);

/** Block until a key is pending (TRUE) or a timed wait is over (FALSE). **/
BOOLEAN PromptWaitForKey(IN OUT PROMPT_WAIT *Wait);

/** End the wait: close the countdown line and release the timer. **/
VOID PromptWaitEnd(IN OUT PROMPT_WAIT *Wait);

#endif
