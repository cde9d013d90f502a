/** @file
  CopyToAppLine: a fixed text into one of the application's line buffers.
**/
#include "app/AppSteps.h"

#include <Library/BaseLib.h>

/** Copy Text into a line buffer of APP_LINE_LENGTH characters; see
    AppSteps.h.  Every text the application copies is far shorter. **/
VOID CopyToAppLine(OUT CHAR16 *Line, IN CONST CHAR16 *Text)
{
  StrnCpyS(Line, APP_LINE_LENGTH, Text, APP_LINE_LENGTH);
}
