/** @file
  The start-up banner: seven lines, the same on the screen and in the log.
  An unattended image adds an eighth, before the closing rule, with the wait
  of its prompts, so whoever reads the log knows nobody had to answer; an
  image built for IPv6 adds one that says so, since the same lines follow
  over either IP version.
**/
#include "app/AppSteps.h"

#include "context/RunContext.h"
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

/// The unattended image's line (its "%d": the seconds a prompt waits) and
/// the banner line it follows, the notice.
constexpr CONST CHAR16 kUnattendedLine[] = u"|        Unattended: prompts give up after %d s\n";
constexpr UINTN        kUnattendedLineAfter = 4;

/// The line of an image built for IPv6, after the unattended one.
constexpr CONST CHAR16 kIpv6Line[] = u"|        Network: IPv6\n";

}  // namespace

/** One banner line with its values, to the screen (ToScreen) or the log. **/
static VOID WriteBannerLine(IN BOOLEAN ToScreen, IN CONST CHAR16 *Format, ...)
{
  VA_LIST Marker;

  VA_START(Marker, Format);
  if (ToScreen) {
    VConsolePrint(Format, Marker);
  } else {
    VDebugLog(Format, Marker);
  }
  VA_END(Marker);
}

/** Write the banner lines to the screen (ToScreen) or to the log, one call
    per line; see the file comment for the unattended image's line. **/
VOID WriteBanner(IN BOOLEAN ToScreen)
{
  for (UINTN Index = 0; Index < ARRAY_SIZE(kBannerLines); Index++) {
    WriteBannerLine(ToScreen, kBannerLines[Index], kVersion);
    if (Index == kUnattendedLineAfter && gUnattendedWaitSeconds != 0) {
      WriteBannerLine(ToScreen, kUnattendedLine, gUnattendedWaitSeconds);
    }
    if (Index == kUnattendedLineAfter && UseIpv6()) {
      WriteBannerLine(ToScreen, kIpv6Line);
    }
  }
}
