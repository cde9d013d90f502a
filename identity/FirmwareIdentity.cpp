/** @file
  The firmware's own facts: the UEFI revision and the vendor and revision
  from the system table, the Secure Boot state and the random-number
  source.
**/
#include "identity/IdentityInternal.h"

#include <Guid/GlobalVariable.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "netif/NetworkAdapters.h"

/// GetVariable takes a name it may not change, declared without const.
static CHAR16 mSecureBootName[] = EFI_SECURE_BOOT_MODE_NAME;

/** Log the UEFI revision as the specification names it: the upper 16 bits
    the major number, the lower the minor in tenths with an optional third
    digit (0x00020046 is 2.7, 0x0002001F is 2.3.1), and the raw value. **/
static VOID LogUefiRevision(IN UINT32 Revision)
{
  UINT32 Major = Revision >> 16;
  UINT32 Minor = Revision & 0xFFFF;

  if (Minor % 10 != 0) {
    DebugLog(IDENTITY_INFO u"UEFI revision: %u.%u.%u (0x%08x)\n", Major, Minor / 10, Minor % 10, Revision);
  } else {
    DebugLog(IDENTITY_INFO u"UEFI revision: %u.%u (0x%08x)\n", Major, Minor / 10, Revision);
  }
}

/** UEFI revision, firmware vendor and revision; see IdentityInternal.h. **/
VOID LogFirmwareIdentity(VOID)
{
  CHAR8 Vendor[IDENTITY_VALUE_SIZE];

  LogUefiRevision(gST->Hdr.Revision);
  IdentityCopyUnicode(Vendor, gST->FirmwareVendor);
  DebugLog(IDENTITY_INFO u"Firmware vendor: %a\n", Vendor);
  DebugLog(IDENTITY_INFO u"Firmware revision: 0x%08x\n", gST->FirmwareRevision);
}

/** "on" or "off" from the SecureBoot variable; "not supported" where the
    firmware has none; "unknown" after any other answer. **/
VOID LogSecureBootState(VOID)
{
  UINT8      Value = 0;
  UINTN      Size  = sizeof(Value);
  EFI_STATUS Status;
  CONST CHAR16 *State = u"unknown";

  Status = gRT->GetVariable(mSecureBootName, &gEfiGlobalVariableGuid, NULL, &Size, &Value);
  if (Status == EFI_NOT_FOUND) {
    State = u"not supported";
  } else if (EFI_ERROR(Status)) {
    DebugLog(IDENTITY_ERROR u"GetVariable() SecureBoot failed [%d]\n", IdentityLow32(Status));
  } else if (Size != sizeof(Value) || Value > 1) {
    DebugLog(IDENTITY_ERROR u"SecureBoot variable holds %u bytes, first %u\n", (UINT32)Size, Value);
  } else {
    State = (Value == 1) ? u"on" : u"off";
  }
  DebugLog(IDENTITY_INFO u"Secure Boot: %s\n", State);
}

/** "present" or "absent": newer firmware starts its network stack only
    where a random-number source exists. **/
VOID LogRngPresence(VOID)
{
  if (NetworkHasRng()) {
    DebugLog(IDENTITY_INFO u"RNG protocol: present\n");
  } else {
    DebugLog(IDENTITY_INFO u"RNG protocol: absent\n");
  }
}
