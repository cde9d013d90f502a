/** @file
  SimClock: the simulated time base, in microseconds since the simulation
  started, shared by Stall, timer events and GetTime.

  Time moves only when the product waits (Stall, WaitForEvent) or a test
  calls Advance().  On the way, due actions run in time order, each at its
  own task priority level, like firmware timer notifications:

    sim.clock.After(3500000, [&] { nic.BindAddress(); });        // driver work 3.5 s later
    sim.clock.At(2000000, [&] { scanDone(); }, TPL_NOTIFY, "scan");
    auto id = sim.clock.AddBackgroundStep([&] { http.Pump(); }, TPL_CALLBACK, "http");

  An action (or background step) of level L runs only while the current
  TPL is below L; otherwise it waits until RestoreTPL lowers the level.
  So an action at TPL_CALLBACK is held back while the product sits at
  TPL_CALLBACK in a Stall loop, as on OVMF.  Timer events use
  TPL_HIGH_LEVEL (the timer interrupt) and fire at any lower level.

  Background steps run after every advance of the clock and whenever a
  simulated driver calls Poll() (e.g. from the product's HTTP Poll()).

  Guards against a product that never finishes: passing the time limit
  (default 2 h simulated) aborts the test; so do more than SpinLimit()
  service calls without the clock moving (a loop polling without Stall).
**/
#ifndef TESTS_SIM_SIM_CLOCK_H_
#define TESTS_SIM_SIM_CLOCK_H_

#include <Uefi.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class Sim;

/// Identifies a scheduled action or a background step.
using SimActionId = uint64_t;

constexpr uint64_t kSimUsPerSecond = 1000000;

class SimClock {
 public:
  using Action = std::function<void()>;

  explicit SimClock(Sim &sim) : sim_(sim) {}

  /// Microseconds since the simulation started.
  uint64_t NowUs() const { return now_; }

  /// Let `us` microseconds pass, running everything that falls due.
  void Advance(uint64_t us);
  /// Let time pass up to `timeUs` (no-op if that is not in the future).
  void AdvanceTo(uint64_t timeUs);

  /// Run `action` once the clock reaches `timeUs`, at task priority `tpl`.
  SimActionId At(uint64_t timeUs, Action action, EFI_TPL tpl = TPL_CALLBACK, std::string label = {});
  /// Run `action` `delayUs` microseconds from now.
  SimActionId After(uint64_t delayUs, Action action, EFI_TPL tpl = TPL_CALLBACK, std::string label = {});
  /// Drop a scheduled action that has not run yet.  False if unknown or done.
  bool Cancel(SimActionId id);

  /// A driver step run whenever time advances or Poll() is called.
  SimActionId AddBackgroundStep(Action step, EFI_TPL tpl = TPL_CALLBACK, std::string label = {});
  bool RemoveBackgroundStep(SimActionId id);

  /// "The product polls": run due actions and background steps now.
  void Poll();

  /// Earliest time of a scheduled action that has not run, if any.
  std::optional<uint64_t> NextActionTime() const;
  /// Labels of the actions still scheduled (for failure messages).
  std::vector<std::string> PendingActionLabels() const;
  bool HasBackgroundSteps() const { return !steps_.empty(); }

  /// Simulated time after which the test is aborted (default 2 h).
  void SetTimeLimit(uint64_t us) { limit_ = us; }
  uint64_t TimeLimit() const { return limit_; }
  /// Service calls allowed without the clock moving (default 2,000,000).
  void SetSpinLimit(uint64_t calls) { spinLimit_ = calls; }
  uint64_t SpinLimit() const { return spinLimit_; }

  /// Every Stall the product made, in microseconds, in order.
  const std::vector<uint64_t> &Stalls() const { return stalls_; }

  // ---- used by the simulation itself ----

  /// Body of gBS->Stall.
  EFI_STATUS Stall(UINTN microseconds);
  /// Run the due actions whose level is above the current TPL.  Called by
  /// the event module when the TPL drops.
  void RunDueActions();
  /// WaitForEvent's idle step: move to the next moment something can
  /// happen, at most to `deadline`.  False when nothing can ever happen
  /// or the deadline is reached.
  bool IdleAdvance(uint64_t deadline);
  /// Counts one service call for the spin guard.
  void NoteServiceCall();

 private:
  struct Scheduled {
    uint64_t    due;
    EFI_TPL     tpl;
    Action      action;
    std::string label;
  };
  struct Step {
    EFI_TPL     tpl;
    Action      step;
    std::string label;
  };

  void MoveTo(uint64_t timeUs);
  bool RunOneDueAction(uint64_t upTo);
  void RunBackgroundSteps();

  Sim                          &sim_;
  uint64_t                      now_ = 0;
  uint64_t                      limit_ = 2ULL * 3600 * kSimUsPerSecond;
  uint64_t                      spinLimit_ = 2000000;
  uint64_t                      callsSinceMove_ = 0;
  SimActionId                   nextId_ = 1;
  std::map<SimActionId, Scheduled> scheduled_;   // ordered by id = order of scheduling
  std::map<SimActionId, Step>   steps_;
  std::vector<uint64_t>         stalls_;
  bool                          inSteps_ = false;
};

#endif
