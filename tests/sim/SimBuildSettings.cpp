// The build settings of the host tests: the simulated download server and
// the digest of the standard test file it serves (SimTestFile()).  A unit
// test checks the digest against the generator.  The image is not
// unattended and brings IPv4 up; a test that wants otherwise sets
// gUnattendedWaitSeconds or gIpVersion, which ResetProductGlobals puts back.
#include "context/RunContext.h"

const CHAR16 gDownloadHostName[] = u"downloads.example.com";
const CHAR8  gDownloadHostNameAscii[] = "downloads.example.com";

/// SHA-256 of SimTestFile(kSimTestFileSize).
const UINT8 gExpectedFileDigest[32] = {
    0x7a, 0xdb, 0x3f, 0x5b, 0xb9, 0xaa, 0xd2, 0x47, 0x45, 0x86, 0xd3, 0xd3, 0x1a, 0x63, 0xe9, 0x22,
    0xa7, 0xdd, 0xa9, 0xea, 0xe5, 0x08, 0x68, 0x3b, 0xba, 0x7f, 0xd3, 0xc1, 0x30, 0x96, 0xbd, 0xec,
};

UINT32 gUnattendedWaitSeconds = 0;
UINT32 gIpVersion = 4;

UINT32 gTlsAuditFirstPort = 0;

/// No log upload; a test that wants one sets it (ResetProductGlobals clears it).
CONST CHAR16 *gLogUploadUrl = NULL;
