/** @file
  The dates of the TLS audit: the PC's clock beside the validity dates of
  the time-bound certificates, so that an accepted expired certificate can
  be told apart from a clock that is wrong.
**/
#include "sequence/TlsAudit.h"

#include <Library/UefiRuntimeServicesTableLib.h>

#include "output/DebugLog.h"

/** A day as one number, YYYYMMDD, for comparing. **/
static UINT32 DayNumber(IN UINT16 Year, IN UINT8 Month, IN UINT8 Day)
{
  return (UINT32)Year * 10000 + (UINT32)Month * 100 + Day;
}

/** TRUE when Now's day lies from NotBefore up to the day before NotAfter;
    validity ends at the start of NotAfter. **/
BOOLEAN TlsAuditClockInWindow(IN CONST EFI_TIME *Now, IN CONST TLS_AUDIT_CHECK *Check)
{
  UINT32 Today = DayNumber(Now->Year, Now->Month, Now->Day);

  return Check->TimeBound &&
         Today >= DayNumber(Check->NotBefore.Year, Check->NotBefore.Month, Check->NotBefore.Day) &&
         Today < DayNumber(Check->NotAfter.Year, Check->NotAfter.Month, Check->NotAfter.Day);
}

/** Log the PC's clock and the dates of the time-bound checks; see TlsAudit.h. **/
BOOLEAN TlsAuditLogDates(OUT EFI_TIME *Now)
{
  BOOLEAN Known = (gRT->GetTime(Now, NULL) == EFI_SUCCESS);

  if (Known) {
    DebugLog(u"TlsAudit(): PC clock %04d-%02d-%02d %02d:%02d:%02d\n", Now->Year, Now->Month, Now->Day, Now->Hour,
             Now->Minute, Now->Second);
  } else {
    DebugLog(u"TlsAudit(): PC clock unreadable\n");
  }
  for (UINTN Index = 0; Index < TLS_AUDIT_PORT_COUNT; Index++) {
    CONST TLS_AUDIT_CHECK *Check = &gTlsAuditChecks[Index];
    if (Check->TimeBound) {
      DebugLog(u"TlsAudit(): %s: valid %04d-%02d-%02d to %04d-%02d-%02d\n", Check->Name, Check->NotBefore.Year,
               Check->NotBefore.Month, Check->NotBefore.Day, Check->NotAfter.Year, Check->NotAfter.Month,
               Check->NotAfter.Day);
    }
  }
  return Known;
}
