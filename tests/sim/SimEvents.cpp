// Events, timers and task priority levels.
#include "sim/SimEvents.h"

#include <algorithm>
#include <sstream>

#include "sim/Sim.h"

namespace {
/// A periodic timer of 0 fires on every firmware timer tick.
constexpr uint64_t kTimerTickUs = 10000;
// Both EVT_SIGNAL types already contain the EVT_NOTIFY_SIGNAL bit, so such events need a notify
// function and a valid TPL too.
constexpr UINT32 kKnownTypes = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL |
                               EVT_SIGNAL_EXIT_BOOT_SERVICES | EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
}  // namespace

// The address of a Record is the EFI_EVENT handle. Records stay in all_ after closing, so an
// address is never reused for a new event and a stale handle can still be named in an error.
struct SimEvents::Record {
  uint64_t         serial;
  UINT32           type;
  EFI_TPL          tpl;
  EFI_EVENT_NOTIFY notify;
  VOID            *context;
  bool             simOwned;
  std::string      label;
  uint64_t         createdUs;
  bool             closed = false;
  bool             signalled = false;
  bool             queued = false;
  bool             timerArmed = false;
  SimActionId      timerAction = 0;
  uint64_t         periodUs = 0;   // 0: one-shot
  uint64_t         dueUs = 0;

  std::string Name() const {
    return "event #" + std::to_string(serial) + (label.empty() ? "" : " (" + label + ")");
  }
};

SimEvents::SimEvents(Sim &sim) : sim_(sim) {}
SimEvents::~SimEvents() = default;

size_t SimEvents::OpenCount() const {
  return std::count_if(live_.begin(), live_.end(), [](const auto &entry) { return !entry.second->simOwned; });
}

std::vector<SimEvents::Info> SimEvents::OpenEvents() const {
  std::vector<Info> open;
  // Walks all_ instead of live_ to list events in creation order; live_ is sorted by address.
  for (const auto &record : all_) {
    if (!record->closed && !record->simOwned) {
      open.push_back(Info{record.get(), record->type, record->tpl, record->notify, record->context, record->signalled,
                          record->timerArmed, record->serial, record->createdUs, record->label});
    }
  }
  return open;
}

std::string SimEvents::DescribeOpen() const {
  std::ostringstream out;
  for (const Info &info : OpenEvents()) {
    out << "  event #" << info.serial << ": type 0x" << std::hex << info.type << std::dec << ", TPL "
        << info.notifyTpl << (info.timerArmed ? ", timer armed" : "") << ", created at " << info.createdUs
        << " us\n";
  }
  return out.str();
}

bool SimEvents::IsOpen(EFI_EVENT event) const { return live_.count(event) != 0; }

bool SimEvents::IsSignalled(EFI_EVENT event) const {
  auto it = live_.find(event);
  return it != live_.end() && it->second->signalled;
}

EFI_STATUS SimEvents::SignalFromDriver(EFI_EVENT event, const char *who) {
  Record *record = Lookup(event, who);
  return record != nullptr ? SignalRecord(*record) : EFI_INVALID_PARAMETER;
}

EFI_EVENT SimEvents::CreateSimEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID *context,
                                    std::string label) {
  EFI_EVENT event = nullptr;
  if (CreateRecord(type, tpl, notify, context, true, std::move(label), &event) != EFI_SUCCESS) {
    sim_.RecordError("CreateSimEvent: invalid event parameters");
  }
  return event;
}

void SimEvents::RunAtTpl(EFI_TPL tpl, const std::function<void()> &work) {
  if (tpl <= tpl_) {
    work();
    return;
  }
  EFI_TPL old = tpl_;
  tpl_ = tpl;
  work();
  RestoreTpl(old);
}

EFI_TPL SimEvents::RaiseTpl(EFI_TPL newTpl) {
  EFI_TPL old = tpl_;
  if (newTpl < tpl_ || newTpl > TPL_HIGH_LEVEL) {
    sim_.RecordError("RaiseTPL(" + std::to_string(newTpl) + ") while at TPL " + std::to_string(tpl_));
    return old;
  }
  tpl_ = newTpl;
  return old;
}

VOID SimEvents::RestoreTpl(EFI_TPL oldTpl) {
  if (oldTpl > tpl_) {
    sim_.RecordError("RestoreTPL(" + std::to_string(oldTpl) + ") above the current TPL " + std::to_string(tpl_));
    return;
  }
  tpl_ = oldTpl;
  DispatchAbove(tpl_);
  sim_.clock.RunDueActions();   // driver work held back by the raised TPL
}

EFI_STATUS SimEvents::Create(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, VOID *context,
                             EFI_EVENT *event) {
  return CreateRecord(type, notifyTpl, notify, context, false, {}, event);
}

EFI_STATUS SimEvents::CreateRecord(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID *context, bool simOwned,
                                   std::string label, EFI_EVENT *event) {
  if (event == nullptr || (type & ~kKnownTypes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  bool notifies = (type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0;
  if ((type & EVT_NOTIFY_WAIT) && (type & EVT_NOTIFY_SIGNAL)) {
    return EFI_INVALID_PARAMETER;
  }
  // Only levels strictly between TPL_APPLICATION (4) and TPL_HIGH_LEVEL (31) can carry a notify,
  // so 5 to 30. Without a notify bit the TPL goes unchecked and the function pointer is dropped
  // below.
  if (notifies && (notify == nullptr || tpl <= TPL_APPLICATION || tpl >= TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  auto record = std::make_unique<Record>(Record{++serial_, type, tpl, notifies ? notify : nullptr, context, simOwned,
                                                std::move(label), sim_.clock.NowUs()});
  *event = record.get();
  live_.emplace(record.get(), record.get());
  all_.push_back(std::move(record));
  return EFI_SUCCESS;
}

EFI_STATUS SimEvents::SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime) {
  Record *record = Lookup(event, "SetTimer");
  if (record == nullptr || (record->type & EVT_TIMER) == 0 || type > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  // Drop the old timer first, or the event would have two clock actions while timerAction
  // remembers just one. TimerCancel then ends here, as neither branch below arms again.
  if (record->timerArmed) {
    sim_.clock.Cancel(record->timerAction);
    record->timerArmed = false;
  }
  // A triggerTime of 15 gives (15 + 9) / 10 = 2 us, 1 gives 1 us, and 0 stays 0, which for a
  // relative timer means due now.
  uint64_t us = (triggerTime + 9) / 10;   // 100 ns units, rounded up
  if (type == TimerPeriodic) {
    record->periodUs = us != 0 ? us : kTimerTickUs;
    ArmTimer(*record, sim_.clock.NowUs() + record->periodUs);
  } else if (type == TimerRelative) {
    record->periodUs = 0;
    ArmTimer(*record, sim_.clock.NowUs() + us);
  }
  return EFI_SUCCESS;
}

EFI_STATUS SimEvents::Wait(UINTN count, EFI_EVENT *events, UINTN *index) {
  if (count == 0 || events == nullptr || index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (tpl_ != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  uint64_t deadline = std::min(sim_.clock.NowUs() + waitLimit_, sim_.clock.TimeLimit());
  for (;;) {
    for (UINTN i = 0; i < count; ++i) {
      Record *record = Lookup(events[i], "WaitForEvent");
      if (record == nullptr || (record->type & EVT_NOTIFY_SIGNAL) != 0) {
        *index = i;
        return EFI_INVALID_PARAMETER;
      }
      // Events are tried in array order and the first one ready wins. CheckRecord clears just that
      // one, so others signalled at the same time stay signalled for the next call.
      EFI_STATUS status = CheckRecord(*record);
      if (status != EFI_NOT_READY) {
        *index = i;
        return status;
      }
    }
    if (!sim_.clock.IdleAdvance(deadline)) {
      break;
    }
  }
  std::ostringstream what;
  what << "WaitForEvent on";
  for (UINTN i = 0; i < count; ++i) {
    // Each handle passed Lookup in the loop above, and closed records stay in all_, so the cast
    // still points at a Record if an event was closed during the wait.
    what << " " << static_cast<Record *>(events[i])->Name();
  }
  if (sim_.clock.NowUs() >= deadline) {
    what << ": nothing signalled within " << waitLimit_ / kSimUsPerSecond << " s of simulated time";
  } else {
    what << " can never end: no timer, key or driver action is scheduled";
  }
  sim_.RecordError(what.str());
  *index = 0;
  return EFI_DEVICE_ERROR;
}

EFI_STATUS SimEvents::Signal(EFI_EVENT event) {
  Record *record = Lookup(event, "SignalEvent");
  return record != nullptr ? SignalRecord(*record) : EFI_INVALID_PARAMETER;
}

EFI_STATUS SimEvents::Check(EFI_EVENT event) {
  Record *record = Lookup(event, "CheckEvent");
  if (record == nullptr || (record->type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  return CheckRecord(*record);
}

EFI_STATUS SimEvents::Close(EFI_EVENT event) {
  Record *record = Lookup(event, "CloseEvent");
  if (record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (record->simOwned) {
    sim_.RecordError("CloseEvent on " + record->Name() + ", which belongs to the firmware");
    return EFI_INVALID_PARAMETER;
  }
  // A pending timer action holds a pointer to this record; cancel it so it cannot signal a closed
  // event.
  if (record->timerArmed) {
    sim_.clock.Cancel(record->timerAction);
    record->timerArmed = false;
  }
  // A signal still waiting for the TPL to drop is lost: its notify must not run after the event is
  // closed.
  queue_.erase(std::remove(queue_.begin(), queue_.end(), record), queue_.end());
  record->queued = false;
  record->closed = true;
  live_.erase(record);
  return EFI_SUCCESS;
}

SimEvents::Record *SimEvents::Lookup(EFI_EVENT event, const char *service) {
  auto it = live_.find(event);
  if (it != live_.end()) {
    return it->second;
  }
  // Compares addresses without dereferencing the handle, so a garbage value can be looked up. The
  // search only separates closed events from unknown ones; both end in a null result.
  for (const auto &record : all_) {
    if (record.get() == event) {
      sim_.RecordError(std::string(service) + ": " + record->Name() + " was already closed");
      return nullptr;
    }
  }
  std::ostringstream what;
  what << service << ": " << event << " is not an event";
  sim_.RecordError(what.str());
  return nullptr;
}

EFI_STATUS SimEvents::SignalRecord(Record &record) {
  // A further signal before the notify is dispatched adds nothing: signalling a TPL_CALLBACK (8)
  // event twice at TPL 16 gives one notify when the TPL drops.
  if (!record.signalled) {
    record.signalled = true;
    if (record.type & EVT_NOTIFY_SIGNAL) {
      QueueNotify(record);
    }
  }
  DispatchAbove(tpl_);
  return EFI_SUCCESS;
}

EFI_STATUS SimEvents::CheckRecord(Record &record) {
  // The notify may signal its own event, hence the second look at signalled. At a TPL equal to or
  // above the notify's, it stays queued and an unsignalled event answers EFI_NOT_READY.
  if (!record.signalled && (record.type & EVT_NOTIFY_WAIT)) {
    QueueNotify(record);
    DispatchAbove(tpl_);
  }
  if (record.signalled) {
    record.signalled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

void SimEvents::QueueNotify(Record &record) {
  if (!record.queued) {
    record.queued = true;
    queue_.push_back(&record);
  }
}

/// Runs queued notifies above `level`: highest TPL first, signal order
/// within a level, each at its own TPL.
void SimEvents::DispatchAbove(EFI_TPL level) {
  for (;;) {
    auto best = queue_.end();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      // Strictly greater keeps the earliest entry among equals. With level 4 and queued TPLs 8,
      // 16, 16, the run order is second, third, first.
      if ((*it)->tpl > level && (best == queue_.end() || (*it)->tpl > (*best)->tpl)) {
        best = it;
      }
    }
    if (best == queue_.end()) {
      return;
    }
    Record &record = **best;
    // Taken out before the notify runs, since the notify may signal, close or queue events and so
    // change queue_. The scan therefore starts afresh each round, and the event can be queued
    // again from its own notify.
    queue_.erase(best);
    record.queued = false;
    if (record.type & EVT_NOTIFY_SIGNAL) {
      record.signalled = false;
    }
    EFI_TPL saved = tpl_;
    // Signals raised inside the notify dispatch against this level, so just higher-TPL notifies
    // interrupt it.
    tpl_ = record.tpl;
    ++notifies_;
    record.notify(&record, record.context);
    tpl_ = saved;
  }
}

void SimEvents::ArmTimer(Record &record, uint64_t dueUs) {
  record.dueUs = dueUs;
  record.timerArmed = true;
  Record *target = &record;
  record.timerAction =
      sim_.clock.At(dueUs, [this, target] { TimerFired(*target); }, TPL_HIGH_LEVEL, "timer of " + record.Name());
}

void SimEvents::TimerFired(Record &record) {
  record.timerArmed = false;
  // Re-arm before signalling: the notify may cancel, reset or close the timer, and arming
  // afterwards would undo that.
  if (record.periodUs != 0) {
    // Counted from the planned time so lateness does not add up. Period 10000, due at 20000: fired
    // at 23000, the next is 30000; fired at 45000, 30000 is past, so the next is 55000 and missed
    // periods are skipped.
    uint64_t next = record.dueUs + record.periodUs;
    ArmTimer(record, next > sim_.clock.NowUs() ? next : sim_.clock.NowUs() + record.periodUs);
  }
  SignalRecord(record);
}
