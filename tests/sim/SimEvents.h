/** @file
  SimEvents: events, timers and task priority levels as OVMF handles them.

  - SignalEvent at TPL_APPLICATION runs a TPL_CALLBACK notify before it
    returns; with the TPL raised to the notify's level or above the notify
    waits in a queue and runs inside RestoreTPL (never during Stall).
  - Notify functions run at their own TPL, highest level first, in signal
    order within a level.  An EVT_NOTIFY_SIGNAL event is unsignalled again
    when its notify is dispatched; EVT_NOTIFY_WAIT notifies are called by
    CheckEvent / WaitForEvent while the event is not signalled.
  - Timers (SetTimer, 100 ns units, rounded up to whole microseconds) fire
    from the simulated clock at any TPL below TPL_HIGH_LEVEL.  A periodic
    timer of 0 fires every 10 ms (the firmware timer tick).
  - WaitForEvent refuses to run above TPL_APPLICATION (EFI_UNSUPPORTED) and
    refuses EVT_NOTIFY_SIGNAL events (EFI_INVALID_PARAMETER).  It moves the
    clock to the next moment something can happen.  A wait that can never
    end (nothing scheduled: no timer, action or background step) or that
    lasts longer than WaitLimit() (default 10 min simulated) is recorded as
    a simulation error and returns EFI_DEVICE_ERROR at once, so the test
    fails instead of hanging.
  - Using an unknown or closed event (Signal/Check/Close/SetTimer/Wait) is a
    simulation error; OpenCount() tells whether the product closed all its
    events (events the simulation made itself, like WaitForKey, are not
    counted).

    EXPECT_EQ(sim.events.OpenCount(), 0u) << sim.events.DescribeOpen();
    EXPECT_EQ(sim.events.CurrentTpl(), (EFI_TPL)TPL_APPLICATION);
**/
#ifndef TESTS_SIM_SIM_EVENTS_H_
#define TESTS_SIM_SIM_EVENTS_H_

#include <Uefi.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimClock.h"

class Sim;

class SimEvents {
 public:
  struct Info {
    EFI_EVENT        event;
    UINT32           type;
    EFI_TPL          notifyTpl;
    EFI_EVENT_NOTIFY notify;
    VOID            *context;
    bool             signalled;
    bool             timerArmed;
    uint64_t         serial;      ///< 1 for the first event of the simulation
    uint64_t         createdUs;
    std::string      label;
  };

  explicit SimEvents(Sim &sim);
  ~SimEvents();

  // ---- inspection ----
  EFI_TPL CurrentTpl() const { return tpl_; }
  /// Events the product created and has not closed.
  size_t OpenCount() const;
  std::vector<Info> OpenEvents() const;
  std::string DescribeOpen() const;
  bool IsOpen(EFI_EVENT event) const;
  bool IsSignalled(EFI_EVENT event) const;
  /// Notify functions run so far.
  uint64_t NotifyCount() const { return notifies_; }
  /// How long a single WaitForEvent may last (default 10 min simulated).
  void SetWaitLimit(uint64_t us) { waitLimit_ = us; }

  // ---- for simulated drivers ----

  /// Signal an event from driver code (e.g. a completed token).  A closed
  /// or unknown event is recorded as an error naming `who`.
  EFI_STATUS SignalFromDriver(EFI_EVENT event, const char *who);
  /// An event owned by the simulation (not counted by OpenCount).
  EFI_EVENT CreateSimEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID *context, std::string label);
  /// Run `work` with the TPL raised to `tpl` (no-op raise if already
  /// there), then drop back, delivering what became due.
  void RunAtTpl(EFI_TPL tpl, const std::function<void()> &work);

  // ---- bodies of the boot services ----
  EFI_TPL    RaiseTpl(EFI_TPL newTpl);
  VOID       RestoreTpl(EFI_TPL oldTpl);
  EFI_STATUS Create(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, VOID *context, EFI_EVENT *event);
  EFI_STATUS SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime);
  EFI_STATUS Wait(UINTN count, EFI_EVENT *events, UINTN *index);
  EFI_STATUS Signal(EFI_EVENT event);
  EFI_STATUS Check(EFI_EVENT event);
  EFI_STATUS Close(EFI_EVENT event);

 private:
  struct Record;

  Record    *Lookup(EFI_EVENT event, const char *service);
  EFI_STATUS SignalRecord(Record &record);
  EFI_STATUS CheckRecord(Record &record);
  void       QueueNotify(Record &record);
  void       DispatchAbove(EFI_TPL level);
  void       ArmTimer(Record &record, uint64_t dueUs);
  void       TimerFired(Record &record);
  EFI_STATUS CreateRecord(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID *context, bool simOwned,
                          std::string label, EFI_EVENT *event);

  Sim                                  &sim_;
  EFI_TPL                               tpl_ = TPL_APPLICATION;
  std::vector<std::unique_ptr<Record>>  all_;     // closed ones too: handles stay unique
  std::map<const void *, Record *>      live_;
  std::deque<Record *>                  queue_;   // notifies waiting for the TPL to drop
  uint64_t                              serial_ = 0;
  uint64_t                              notifies_ = 0;
  uint64_t                              waitLimit_ = 600ULL * kSimUsPerSecond;
};

#endif
