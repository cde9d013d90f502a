/** @file
  Sim: one simulated UEFI firmware - system table, boot and runtime
  services, console, pool, events and handle database.

  One simulation exists at a time (Sim::Current()); every EFIAPI entry of
  its tables dispatches to it.  Most tests use the SimTest fixture
  (sim/SimTest.h), which makes a fresh Sim, runs PlatformLibConstructor
  and checks the run at the end.  The modules are public members:

    sim.clock     time, scheduled actions, background driver steps
    sim.pool      AllocatePool / FreePool accounting and failures
    sim.events    events, timers, TPL
    sim.handles   handle database, protocol opens
    sim.console   ConOut recording, text modes, screen triggers
    sim.keyboard  ConIn key script
    sim.runtime   GetTime, ResetSystem, watchdog

  Errors: a fault of the product that firmware would not catch (double
  free, use of a closed event, ...) is recorded with RecordError(); the
  fixture fails the test on any error left (TakeErrors() consumes them in
  tests that expect one).  Abort() records and throws SimAbort to end a
  run that would never finish.

  Generic failure injection by service name, checked before any other
  work of the service: sim.FailService("CreateEvent").FailNext(1, EFI_OUT_OF_RESOURCES).
  Names are the table members ("Stall", "GetTime") and "ConOut.<member>",
  "ConIn.<member>" for the console; CallCount() uses the same names.
  Services the simulation does not implement return EFI_UNSUPPORTED and
  are listed in UnsupportedCalls() (the fixture fails on them).

  Other modules (file systems, network drivers) live in their own files
  and install protocols through sim.handles, schedule work on sim.clock and
  signal tokens with sim.events.SignalFromDriver().
**/
#ifndef TESTS_SIM_SIM_H_
#define TESTS_SIM_SIM_H_

#include <Uefi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimClock.h"
#include "sim/SimConsole.h"
#include "sim/SimEvents.h"
#include "sim/SimFailure.h"
#include "sim/SimHandles.h"
#include "sim/SimKeyboard.h"
#include "sim/SimPool.h"
#include "sim/SimRuntime.h"

/// Thrown by Sim::Abort to end a product run that cannot finish.
class SimAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SimError {
  std::string message;
  uint64_t    timeUs;
};

class Sim {
 public:
  Sim();
  ~Sim();
  Sim(const Sim &) = delete;
  Sim &operator=(const Sim &) = delete;

  /// The simulation in progress; aborts the process if there is none
  /// (the product called firmware after its test ended).
  static Sim &Current();
  static Sim *CurrentOrNull();

  EFI_SYSTEM_TABLE     *SystemTable() { return &systemTable_; }
  EFI_BOOT_SERVICES    *BootServices() { return &bootServices_; }
  EFI_RUNTIME_SERVICES *RuntimeServices() { return &runtimeServices_; }
  /// The application's image handle (Loaded Image is installed on it by
  /// the loaded-image module when a test needs it).
  EFI_HANDLE ImageHandle() const { return imageHandle_; }
  EFI_HANDLE ConsoleHandle() const { return consoleHandle_; }
  /// Publish a configuration table (SMBIOS, ...) in the system table, after
  /// those already there.  None is published at first.
  void AddConfigurationTable(const EFI_GUID &guid, void *table);

  // ---- errors ----
  void RecordError(std::string message);
  const std::vector<SimError> &Errors() const { return errors_; }
  std::vector<SimError> TakeErrors();
  std::string DescribeErrors() const;
  [[noreturn]] void Abort(std::string why);
  bool Aborted() const { return aborted_; }

  // ---- calls ----
  /// Called first by every service entry: counts the call, feeds the spin
  /// guard and returns the injected failure, if any.
  std::optional<EFI_STATUS> EnterService(const char *service);
  uint64_t CallCount(std::string_view service) const;
  /// Generic failure switch of a service ("Stall", "CreateEvent", ...).
  SimFailureSwitch &FailService(std::string_view service);
  void RecordUnsupported(const char *service);
  const std::vector<std::string> &UnsupportedCalls() const { return unsupported_; }

  SimClock    clock;
  SimPool     pool;
  SimEvents   events;
  SimHandles  handles;
  SimConsole  console;
  SimKeyboard keyboard;
  SimRuntime  runtime;

 private:
  void BuildTables();

  EFI_SYSTEM_TABLE                        systemTable_{};
  EFI_BOOT_SERVICES                       bootServices_{};
  EFI_RUNTIME_SERVICES                    runtimeServices_{};
  std::vector<EFI_CONFIGURATION_TABLE>    configurationTables_;
  EFI_HANDLE                              imageHandle_ = nullptr;
  EFI_HANDLE                              consoleHandle_ = nullptr;
  std::vector<SimError>                   errors_;
  bool                                    aborted_ = false;
  std::map<std::string, uint64_t, std::less<>>         calls_;
  std::map<std::string, SimFailureSwitch, std::less<>> serviceFailures_;
  std::vector<std::string>                unsupported_;
};

#endif
