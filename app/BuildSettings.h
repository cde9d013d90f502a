/** @file
  The build settings fixed into the application: the download server's host
  name and the SHA-256 digest of the test file it serves.

  The EFI image gets them from a file generated at build time; the host
  tests link definitions of their own.
**/
#ifndef APP_BUILD_SETTINGS_H_
#define APP_BUILD_SETTINGS_H_

#include <Uefi.h>

/// Host name (or IP literal) of the download server, UCS-2 and 8-bit.
extern const CHAR16 gDownloadHostName[];
extern const CHAR8  gDownloadHostNameAscii[];

/// SHA-256 digest of the test file served under the download URL.
extern const UINT8 gExpectedFileDigest[32];

#endif
