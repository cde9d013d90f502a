/** @file
  The run-wide context every layer may read: the application's own image
  handle and the build settings fixed into the image.

  It sits below every module that reads it, so none of them reaches up into
  app/.  UefiMain fills gAppImageHandle at the start of the run; the build
  settings come from a file generated at build time (the host tests link
  definitions of their own).
**/
#ifndef CONTEXT_RUN_CONTEXT_H_
#define CONTEXT_RUN_CONTEXT_H_

#include <Uefi.h>

/// The application's own image handle as UefiMain received it; the HTTP
/// set-up and the interface reset open protocols with it as the agent.
extern EFI_HANDLE gAppImageHandle;

/// Host name (or IP literal) of the download server, UCS-2 and 8-bit.
extern const CHAR16 gDownloadHostName[];
extern const CHAR8  gDownloadHostNameAscii[];

/// SHA-256 digest of the test file served under the download URL.
extern const UINT8 gExpectedFileDigest[32];

/// Seconds each key prompt of an unattended image waits before it takes its
/// default answer; 0 in an ordinary image, whose prompts wait for a key.
/// Set by the build (the host tests set it per test); the product only reads it.
extern UINT32 gUnattendedWaitSeconds;

/// The IP version the interfaces are brought up with and the download
/// uses: 4 (the ordinary image) or 6.  Set by the build (the host tests set
/// it per test); the product only reads it.
extern UINT32 gIpVersion;

/** TRUE in an image built to bring the interfaces up over IPv6. **/
inline BOOLEAN UseIpv6(VOID) { return gIpVersion == 6 ? TRUE : FALSE; }

/// First port of the TLS audit of an audit image: after the test cycles it
/// asks the download server on this port and the ones after it, one
/// certificate fault each; 0 in an ordinary image, which has no audit.
/// Set by the build (the host tests set it per test); the product only reads it.
extern UINT32 gTlsAuditFirstPort;

/// The https URL of the folder each run's log is put into at the run's end
/// (no trailing '/'), or NULL in an image without the upload.  Set by the
/// build (the host tests set it per test); the product only reads it.
extern CONST CHAR16 *gLogUploadUrl;

#endif
