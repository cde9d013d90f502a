/** @file
  The start-up banner: seven lines, the same on the screen and in the log.
**/
#include "app/AppSteps.h"

#include "output/ConsolePrint.h"
#include "output/DebugLog.h"

namespace {

constexpr CONST CHAR16 kVersion[] = u"1.0.004 (Jun 20, 2024)";

constexpr CONST CHAR16 kRule[] = u"======================================================\n";
static_assert(ARRAY_SIZE(kRule) == 54 + 2, "the rule is 54 equal signs and a line feed");

/// The banner's lines; the version line takes kVersion for its "%s".
constexpr CONST CHAR16 *kBannerLines[] = {
  kRule,
  u"|        Korvane\n",
  u"|        DEBUG MODE, Version %s\n",
  u"|        For Varnik approved purposes only\n",
  u"|        Notice: diagnostic tool, results are not a certification\n",
  kRule,
  u"\n",
};
static_assert(ARRAY_SIZE(kBannerLines) == 7, "the banner has seven lines");

}  // namespace

/** Write the seven banner lines to the screen (ToScreen) or to the log,
    one call per line. **/
VOID WriteBanner(IN BOOLEAN ToScreen)
{
  for (UINTN Index = 0; Index < ARRAY_SIZE(kBannerLines); Index++) {
    if (ToScreen) {
      ConsolePrint(kBannerLines[Index], kVersion);
    } else {
      DebugLog(kBannerLines[Index], kVersion);
    }
  }
}
