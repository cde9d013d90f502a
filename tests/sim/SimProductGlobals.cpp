// The product's globals as the application finds them when it starts.
#include "sim/SimProductGlobals.h"

#include "app/UefiMain.h"
#include "http/FileDownloader.h"
#include "netif/IfConfig.h"
#include "netif/IfConfigInternal.h"
#include "output/MemoryLog.h"

void ResetProductGlobals() {
  // Entry.
  gAppImageHandle   = NULL;
  gOriginalTextMode = 0;
  // The build setting a test may change: an ordinary image.
  gUnattendedWaitSeconds = 0;
  gIpVersion             = 4;
  gTlsAuditFirstPort     = 0;
  gLogUploadUrl          = NULL;
  MemoryLogForget();
  // Interface list and bring-up.
  PrivateIfConfig  = NULL;
  gNicConfigured   = FALSE;
  gGetNetworksDone = FALSE;
  gKeptWifiScans   = NULL;
  gNoIpv4Findings  = {};
  for (EFI_HANDLE &handle : gDhcpSetByThisRun) {
    handle = NULL;
  }
  // Download globals and the token flags.
  gDownloadedBytes = 0;
  gContentLength   = 0;
  gContentBuffer   = NULL;
  gContentCursor   = NULL;
  gRequestCount    = 0;
  gRequestDone     = FALSE;
  gResponseDone    = FALSE;
}
