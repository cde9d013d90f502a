// Real-time clock, platform reset and watchdog.
#include "sim/SimRuntime.h"

#include "sim/Sim.h"

#include <algorithm>

namespace {
// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years too.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Month lengths from March on follow the 153-days-per-five-months pattern, so 1 March gives day
  // 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2000-03-01 the era is 5 and
  // doe is 0, so the result is 730485 - 719468 = 11017.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t *y, unsigned *m, unsigned *d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The terms take out the leap days before dividing by 365. On the last day of an era, 146096,
  // they give 145999 / 365 = 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

int64_t EpochOf(const SimDateTime &t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}
}  // namespace

// The start is the reading at simulated time zero, not at the moment of this call: set 10 s into a
// run, the clock already shows start plus 10 s.
void SimRuntime::SetStartTime(const SimDateTime &start) {
  startEpoch_ = EpochOf(start);
  startSet_ = true;
}

void SimRuntime::StopClock() {
  // A second stop keeps the first frozen value.
  if (!frozenAt_) {
    frozenAt_ = ElapsedSeconds();
  }
}

void SimRuntime::RunClock() {
  if (frozenAt_) {
    // The frozen value already excludes earlier pauses, so skipped_ is replaced, not added to.
    // Stopped at 5 s and restarted at 12 s it becomes 7, and at 15 s the clock has run 8 s.
    skipped_ = static_cast<int64_t>(sim_.clock.NowUs() / kSimUsPerSecond) - *frozenAt_;
    frozenAt_.reset();
  }
}

int64_t SimRuntime::ElapsedSeconds() const {
  if (frozenAt_) {
    return *frozenAt_;
  }
  return static_cast<int64_t>(sim_.clock.NowUs() / kSimUsPerSecond) - skipped_;
}

EFI_TIME SimRuntime::Reading() const {
  int64_t epoch = (startSet_ ? startEpoch_ : EpochOf(SimDateTime{})) + ElapsedSeconds();
  int64_t days = epoch / 86400;
  int64_t secondOfDay = epoch % 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  EFI_TIME time{};
  time.Year = static_cast<UINT16>(year);
  time.Month = static_cast<UINT8>(month);
  time.Day = static_cast<UINT8>(day);
  time.Hour = static_cast<UINT8>(secondOfDay / 3600);
  // For example, second 3725 of the day reads 01:02:05.
  time.Minute = static_cast<UINT8>(secondOfDay / 60 % 60);
  time.Second = static_cast<UINT8>(secondOfDay % 60);
  time.Nanosecond = 0;
  time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  time.Daylight = 0;
  return time;
}

EFI_STATUS SimRuntime::GetTime(EFI_TIME *time, EFI_TIME_CAPABILITIES *capabilities) {
  // Counted before the failure switch, so injected failures are included.
  ++getTimeCalls_;
  if (auto failure = getTimeFailure.Next()) {
    return *failure;
  }
  if (time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *time = Reading();
  // Capabilities are optional. The reported resolution of one tick per second agrees with the zero
  // nanoseconds in the reading.
  if (capabilities != nullptr) {
    *capabilities = EFI_TIME_CAPABILITIES{1, 50000000, FALSE};
  }
  return EFI_SUCCESS;
}

VOID SimRuntime::ResetSystem(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize, VOID *data) {
  // The reset is only logged and control returns to the caller, unlike on real firmware.
  resets_.push_back(ResetRecord{type, status, dataSize, sim_.clock.NowUs()});
}

EFI_STATUS SimRuntime::SetWatchdogTimer(UINTN timeout, UINT64 code, UINTN dataSize, CHAR16 *data) {
  WatchdogRecord record{timeout, code, dataSize, {}, sim_.clock.NowUs()};
  if (data != nullptr) {
    // dataSize is in bytes, so 10 allows at most 5 characters; a terminator ends the copy sooner.
    for (UINTN i = 0; i < dataSize / sizeof(CHAR16) && data[i] != 0; ++i) {
      record.data += data[i];
    }
  }
  watchdog_.push_back(std::move(record));
  return EFI_SUCCESS;
}

const EFI_GUID kSimGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

void SimRuntime::StoreVariable(const std::u16string &name, const EFI_GUID &guid, std::vector<UINT8> data) {
  variables[name] = {0x2 | 0x4, std::move(data), guid};   // BOOTSERVICE_ACCESS | RUNTIME_ACCESS
}

EFI_STATUS SimRuntime::GetVariable(CHAR16 *name, EFI_GUID *guid, UINT32 *attributes, UINTN *dataSize, VOID *data) {
  if (name == nullptr || guid == nullptr || dataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto found = variables.find(std::u16string(reinterpret_cast<const char16_t *>(name)));
  // The map key is the name alone, so the GUID stored with the value has to match as well.
  if (found == variables.end() || !SimGuidEqual(found->second.guid, *guid)) {
    return EFI_NOT_FOUND;
  }
  const Variable &variable = found->second;
  // This serves the usual two-call pattern: a first call with size 0 and no buffer learns the
  // needed size, and the second fetches the data.
  if (*dataSize < variable.data.size()) {
    *dataSize = variable.data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  *dataSize = variable.data.size();
  // A null buffer is refused only once the size is large enough, and an empty variable passes
  // without one.
  if (data == nullptr && !variable.data.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  std::copy(variable.data.begin(), variable.data.end(), static_cast<uint8_t *>(data));
  if (attributes != nullptr) {
    *attributes = variable.attributes;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SimRuntime::SetVariable(CHAR16 *name, EFI_GUID *guid, UINT32 attributes, UINTN dataSize, VOID *data) {
  if (name == nullptr || guid == nullptr || (dataSize > 0 && data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const std::u16string key(reinterpret_cast<const char16_t *>(name));
  // Size 0 means delete, which is why the check above accepts null data in that case.
  if (dataSize == 0) {
    return variables.erase(key) > 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  const auto *bytes = static_cast<const uint8_t *>(data);
  variables[key] = {attributes, std::vector<uint8_t>(bytes, bytes + dataSize), *guid};
  return EFI_SUCCESS;
}
