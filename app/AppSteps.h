/** @file
  The steps UefiMain runs in order: start-up checks, console set-up, the
  banner, the test cycles and the exit sequence.  Private to app/.
**/
#ifndef APP_APP_STEPS_H_
#define APP_APP_STEPS_H_

#include <Uefi.h>

/// Characters of UefiMain's line buffer, the terminator included.
#define APP_LINE_LENGTH 200

/** Copy Text into a line buffer of APP_LINE_LENGTH characters; a longer
    text leaves the buffer empty. **/
VOID CopyToAppLine(OUT CHAR16 *Line, IN CONST CHAR16 *Text);

/// Test cycles of one run.
#define APP_TEST_CYCLES 5

/** Look at the load options of the application's image; none changes the
    run, failures are only logged. **/
VOID Initialize(VOID);

/** Select the first 80 by 25 text mode; keep the mode when there is none.
    Fails with the status of a failing QueryMode or SetMode. **/
EFI_STATUS SetRowColMode(VOID);

/** Write the seven banner lines (eight in an unattended image) to the
    screen (ToScreen) or to the log. **/
VOID WriteBanner(IN BOOLEAN ToScreen);

/** Run up to APP_TEST_CYCLES test cycles, print the summary and reset the
    interfaces.  Returns the status of the last cycle run. **/
EFI_STATUS RunTestCycles(IN OUT CHAR16 *Line);

/** Show the final status, wait for a key (in an unattended image at most
    its wait), restore the text mode and cold-reset the platform. **/
VOID RunExitSequence(IN EFI_STATUS Status, IN OUT CHAR16 *Line);

#endif
