/** @file
  Shared by the files of the identity module; not for other modules.

  Every fact line starts with IDENTITY_INFO, every fault line with
  IDENTITY_ERROR, and a fact that cannot be had reads "unknown" (or names
  why in parentheses), so the report can read any log the same way.
**/
#ifndef IDENTITY_IDENTITY_INTERNAL_H_
#define IDENTITY_IDENTITY_INTERNAL_H_

#include <Uefi.h>

#include "output/DebugLog.h"

#define IDENTITY_INFO  u"LogPcIdentity(): INFO: "
#define IDENTITY_ERROR u"LogPcIdentity(): ERROR: "

/// Room for one value, terminator included.  Longer firmware strings are
/// cut: a trace record holds 200 characters, the line's label included.
#define IDENTITY_VALUE_SIZE 129

/// The value of a fact that could not be had.
#define IDENTITY_UNKNOWN "unknown"

/// What the screen line shows, filled from SMBIOS.
typedef struct {
  CHAR8 Manufacturer[IDENTITY_VALUE_SIZE];
  CHAR8 ProductName[IDENTITY_VALUE_SIZE];
  CHAR8 BiosVersion[IDENTITY_VALUE_SIZE];
} PC_IDENTITY_SUMMARY;

/** Copy Length 8-bit characters of Source into Value (IDENTITY_VALUE_SIZE
    bytes), every byte outside printable ASCII as '?': firmware strings
    must not break the log's lines or its 8-bit text. **/
VOID IdentityCopyAscii(OUT CHAR8 *Value, IN CONST CHAR8 *Source, IN UINTN Length);

/** The same for a UCS-2 string up to its terminator; NULL gives "unknown". **/
VOID IdentityCopyUnicode(OUT CHAR8 *Value, IN CONST CHAR16 *Source);

/** The low 32 bits of a status as the signed value "%d" shows. **/
inline INT32 IdentityLow32(IN EFI_STATUS Status) {
  return (INT32)(UINT32)Status;
}

/** UEFI revision, firmware vendor and firmware revision. **/
VOID LogFirmwareIdentity(VOID);

/** The SMBIOS entry points, the BIOS (type 0) and system (type 1)
    information; Summary gets the screen line's values. **/
VOID LogSmbiosIdentity(OUT PC_IDENTITY_SUMMARY *Summary);

/** The SecureBoot global variable. **/
VOID LogSecureBootState(VOID);

/** Whether the firmware has an EFI_RNG_PROTOCOL. **/
VOID LogRngPresence(VOID);

/** Each network adapter: MAC, PCI vendor:device, driver name; then their number. **/
VOID LogNetworkAdapters(VOID);

#endif
