/** @file
  The upload's file name: the interface's MAC, the run's end in UTC and the
  run's number, all ours; nothing from outside reaches the name.
**/
#include "sequence/LogUpload.h"

#include <Library/BaseLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

/// Most MAC bytes named: 32 hex digits, room for any link layer we meet.
constexpr UINTN kMaxMacBytes = 16;

/// Minutes of a day, and the time-zone offsets UEFI allows.
constexpr INT64 kMinutesPerDay   = 24 * 60;
constexpr INT16 kMaxZoneMinutes  = 1440;

/// The variable that counts this image's runs, under a GUID of our own.
CHAR16   mRunCounterName[] = u"HttpsTestRuns";
EFI_GUID mRunCounterGuid   = {0x6c1f0d52, 0x3b7a, 0x4e29, {0x9a, 0x61, 0x2f, 0xd4, 0x80, 0x5b, 0xc3, 0x17}};

/** Days since 1970-01-01 of a proleptic Gregorian date. **/
INT64 DaysFromCivil(IN INT64 Year, IN UINTN Month, IN UINTN Day)
{
  INT64 YearOfEra;
  INT64 Era;
  INT64 DayOfYear;
  INT64 DayOfEra;

  Year -= (Month <= 2) ? 1 : 0;
  Era       = (Year >= 0 ? Year : Year - 399) / 400;
  YearOfEra = Year - Era * 400;
  DayOfYear = (153 * (INT64)(Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + (INT64)Day - 1;
  DayOfEra  = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

/** The date of a day count since 1970-01-01. **/
VOID CivilFromDays(IN INT64 Days, OUT EFI_TIME *Time)
{
  INT64 Era;
  INT64 DayOfEra;
  INT64 YearOfEra;
  INT64 DayOfYear;
  INT64 MonthIndex;

  Days += 719468;
  Era        = (Days >= 0 ? Days : Days - 146096) / 146097;
  DayOfEra   = Days - Era * 146097;
  YearOfEra  = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  DayOfYear  = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  MonthIndex = (5 * DayOfYear + 2) / 153;
  Time->Day   = (UINT8)(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
  Time->Month = (UINT8)(MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9);
  Time->Year  = (UINT16)(YearOfEra + Era * 400 + (Time->Month <= 2 ? 1 : 0));
}

/**
  Time in UTC.  UEFI gives TimeZone as the local time's offset from UTC in
  minutes; a clock without one is taken as UTC already (the usual setting of
  a lab PC's clock, and what OVMF reports).
**/
EFI_TIME ToUtc(IN CONST EFI_TIME *Time)
{
  EFI_TIME Utc = *Time;
  INT64    Minutes;
  INT64    Days;

  if (Time->TimeZone == EFI_UNSPECIFIED_TIMEZONE || Time->TimeZone < -kMaxZoneMinutes ||
      Time->TimeZone > kMaxZoneMinutes || Time->TimeZone == 0) {
    return Utc;
  }
  Minutes = DaysFromCivil(Time->Year, Time->Month, Time->Day) * kMinutesPerDay + Time->Hour * 60 + Time->Minute -
            Time->TimeZone;
  Days    = (Minutes >= 0 ? Minutes : Minutes - (kMinutesPerDay - 1)) / kMinutesPerDay;
  Minutes -= Days * kMinutesPerDay;
  CivilFromDays(Days, &Utc);
  Utc.Hour     = (UINT8)(Minutes / 60);
  Utc.Minute   = (UINT8)(Minutes % 60);
  Utc.TimeZone = 0;
  return Utc;
}

/** The MAC of NicData as lowercase hex digits into Text (Size characters);
    "unknown" when the record has no interface information. **/
VOID MacText(OUT CHAR16 *Text, IN UINTN Size, IN CONST IFCONFIG_NIC_DATA *NicData)
{
  CONST EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo = NicData != NULL ? NicData->IfInfo : NULL;
  UINTN                                 Bytes  = IfInfo != NULL ? IfInfo->HwAddressSize : 0;
  UINTN                                 Used   = 0;

  if (Bytes > kMaxMacBytes) {
    Bytes = kMaxMacBytes;
  }
  for (UINTN Index = 0; Index < Bytes && Used + 2 < Size; Index++) {
    Used += UnicodeSPrint(Text + Used, (Size - Used) * sizeof(CHAR16), u"%02x", IfInfo->HwAddress.Addr[Index]);
  }
  if (Used == 0) {
    StrnCpyS(Text, Size, u"unknown", Size - 1);
  }
}

}  // namespace

/** The upload's file name; see LogUpload.h. **/
VOID LogUploadFileName(OUT CHAR16 *Name, IN UINTN Size, IN CONST IFCONFIG_NIC_DATA *NicData,
                       IN CONST EFI_TIME *Time, IN UINT32 Run)
{
  CHAR16   Mac[2 * kMaxMacBytes + 1] = {};
  EFI_TIME Utc                       = ToUtc(Time);

  MacText(Mac, ARRAY_SIZE(Mac), NicData);
  UnicodeSPrint(Name, Size * sizeof(CHAR16), u"%s-%04d%02d%02dT%02d%02d%02dZ-%u.log", Mac, Utc.Year, Utc.Month,
                Utc.Day, Utc.Hour, Utc.Minute, Utc.Second, Run);
}

/** This run's number; see LogUpload.h. **/
UINT32 LogUploadNextRunNumber(VOID)
{
  UINT32     Count = 0;
  UINTN      Size  = sizeof(Count);
  UINT32     Attributes;
  EFI_STATUS Status;

  Status = gRT->GetVariable(mRunCounterName, &mRunCounterGuid, &Attributes, &Size, &Count);
  if (Status == EFI_NOT_FOUND) {
    Count = 0;
  } else if (EFI_ERROR(Status) || Size != sizeof(Count)) {
    Count = 0;
    goto Exit;
  }
  Count++;
  // A counter that cannot be written still names this run; the next run
  // then gets the same number, with its own time in the name.
  gRT->SetVariable(mRunCounterName, &mRunCounterGuid,
                   EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                   sizeof(Count), &Count);

Exit:
  return Count;
}
