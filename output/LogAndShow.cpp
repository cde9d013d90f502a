/** @file
  LogAndShow: a line meant for both outputs is written with two calls,
  DebugLog first and then ConsolePrint, with the same format and values.
**/
#include "output/LogAndShow.h"

#include "output/ConsolePrint.h"
#include "output/DebugLog.h"

/** Write one UCS-2 PrintLib format with its arguments to the log with
    DebugLog, then the same to the screen with ConsolePrint. **/
VOID LogAndShow(IN CONST CHAR16 *Format, ...)
{
  VA_LIST Marker;

  VA_START(Marker, Format);
  VDebugLog(Format, Marker);
  VA_END(Marker);

  VA_START(Marker, Format);
  VConsolePrint(Format, Marker);
  VA_END(Marker);
}
