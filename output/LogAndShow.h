/** @file
  One line for both outputs: the trace log first, then the screen.
**/
#ifndef OUTPUT_LOG_AND_SHOW_H_
#define OUTPUT_LOG_AND_SHOW_H_

#include <Uefi.h>

/** Write one UCS-2 PrintLib format with its arguments to the log with
    DebugLog, then the same to the screen with ConsolePrint. **/
VOID LogAndShow(IN CONST CHAR16 *Format, ...);

#endif
