/** @file
  SimRuntime: the real-time clock (GetTime), ResetSystem and the watchdog.

  GetTime reads the configured start time plus the simulated time elapsed,
  in whole seconds (Nanosecond 0, TimeZone EFI_UNSPECIFIED_TIMEZONE,
  Daylight 0), as OVMF does.

    sim.runtime.SetStartTime({2024, 6, 20, 23, 59, 55});  // midnight roll-over soon
    sim.runtime.getTimeFailure.FailEvery(3);              // every 3rd reading fails
    sim.runtime.StopClock();     // GetTime keeps its second; Stall and timers go on
    ASSERT_EQ(sim.runtime.Resets().size(), 1u);

  ResetSystem is recorded and returns, so the product's entry can return to
  the test.  SetWatchdogTimer is recorded and succeeds.

  Variables: GetVariable reads what the product or the test stored, with
  the firmware's size protocol (EFI_BUFFER_TOO_SMALL and the size needed);
  none is stored at first, as on firmware without Secure Boot.  A name
  holds one variable, read only under the GUID it was stored with (the
  product's own variables and the global ones never share a name).

    sim.runtime.StoreVariable(u"SecureBoot", kSimGlobalVariableGuid, {1});
**/
#ifndef TESTS_SIM_SIM_RUNTIME_H_
#define TESTS_SIM_SIM_RUNTIME_H_

#include <Uefi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimFailure.h"

class Sim;

/// The vendor GUID of the architectural global variables (SecureBoot, ...).
extern const EFI_GUID kSimGlobalVariableGuid;

/// A wall-clock instant for SetStartTime (UTC, whole seconds).
struct SimDateTime {
  UINT16 year = 2024;
  UINT8  month = 6;
  UINT8  day = 20;
  UINT8  hour = 12;
  UINT8  minute = 0;
  UINT8  second = 0;
};

class SimRuntime {
 public:
  struct ResetRecord {
    EFI_RESET_TYPE type;
    EFI_STATUS     status;
    UINTN          dataSize;
    uint64_t       timeUs;
  };
  struct WatchdogRecord {
    UINTN          timeout;
    UINT64         code;
    UINTN          dataSize;
    std::u16string data;
    uint64_t       timeUs;
  };

  explicit SimRuntime(Sim &sim) : sim_(sim) {}

  void SetStartTime(const SimDateTime &start);
  /// Freeze GetTime at the current reading; RunClock() lets it follow the
  /// simulated time again (with the frozen span skipped).
  void StopClock();
  void RunClock();
  /// What GetTime would read now.
  EFI_TIME Reading() const;

  SimFailureSwitch getTimeFailure;

  /// Store (or replace) a variable; attributes boot-service and runtime access.
  void StoreVariable(const std::u16string &name, const EFI_GUID &guid, std::vector<UINT8> data);

  const std::vector<ResetRecord>    &Resets() const { return resets_; }
  const std::vector<WatchdogRecord> &WatchdogCalls() const { return watchdog_; }
  uint64_t GetTimeCalls() const { return getTimeCalls_; }

  /// Variables by name, each with its vendor GUID.
  struct Variable {
    UINT32               attributes;
    std::vector<uint8_t> data;
    EFI_GUID             guid{};
  };
  std::map<std::u16string, Variable> variables;

  // ---- bodies of the services ----
  EFI_STATUS GetTime(EFI_TIME *time, EFI_TIME_CAPABILITIES *capabilities);
  VOID       ResetSystem(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize, VOID *data);
  EFI_STATUS SetWatchdogTimer(UINTN timeout, UINT64 code, UINTN dataSize, CHAR16 *data);
  EFI_STATUS GetVariable(CHAR16 *name, EFI_GUID *guid, UINT32 *attributes, UINTN *dataSize, VOID *data);
  EFI_STATUS SetVariable(CHAR16 *name, EFI_GUID *guid, UINT32 attributes, UINTN dataSize, VOID *data);

 private:
  int64_t ElapsedSeconds() const;

  Sim                        &sim_;
  int64_t                     startEpoch_ = 0;   // seconds since 1970 of simulated time 0
  bool                        startSet_ = false;
  std::optional<int64_t>      frozenAt_;         // elapsed seconds shown while stopped
  int64_t                     skipped_ = 0;      // seconds lost while stopped
  std::vector<ResetRecord>    resets_;
  std::vector<WatchdogRecord> watchdog_;
  uint64_t                    getTimeCalls_ = 0;
};

#endif
