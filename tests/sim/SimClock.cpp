// The simulated time base: scheduled actions, background steps, guards.
#include "sim/SimClock.h"

#include <string>

#include "sim/Sim.h"

namespace {
/// WaitForEvent's step while only background steps can make progress:
/// the firmware timer tick.
constexpr uint64_t kIdleTickUs = 10000;

std::string Seconds(uint64_t us) {
  return std::to_string(us / kSimUsPerSecond) + "." + std::to_string(us % kSimUsPerSecond / 1000) + " s";
}
}  // namespace

void SimClock::Advance(uint64_t us) { AdvanceTo(now_ + us); }

// Each due action first moves the clock to its own time: from 0 to 100 with actions due at 30 and
// 70, they see 30 and then 70. An action may schedule another inside the span, and the loop picks
// that up too.
void SimClock::AdvanceTo(uint64_t timeUs) {
  if (timeUs > limit_) {
    sim_.Abort("simulated time limit of " + Seconds(limit_) + " reached (asked to reach " + Seconds(timeUs) +
               "): the product never finishes?");
  }
  while (RunOneDueAction(timeUs)) {
  }
  MoveTo(timeUs);
  // A step may schedule work that is due at once, hence the second pass over the actions after it.
  RunBackgroundSteps();
  RunDueActions();
}

SimActionId SimClock::At(uint64_t timeUs, Action action, EFI_TPL tpl, std::string label) {
  // An action runs only while its level is above the current TPL, so one at TPL_APPLICATION could
  // never run; it is reported and raised to TPL_CALLBACK.
  if (tpl <= TPL_APPLICATION || tpl > TPL_HIGH_LEVEL) {
    sim_.RecordError("SimClock::At: action '" + label + "' needs a TPL above TPL_APPLICATION");
    tpl = TPL_CALLBACK;
  }
  SimActionId id = nextId_++;
  scheduled_.emplace(id, Scheduled{timeUs, tpl, std::move(action), std::move(label)});
  return id;
}

SimActionId SimClock::After(uint64_t delayUs, Action action, EFI_TPL tpl, std::string label) {
  return At(now_ + delayUs, std::move(action), tpl, std::move(label));
}

bool SimClock::Cancel(SimActionId id) { return scheduled_.erase(id) != 0; }

SimActionId SimClock::AddBackgroundStep(Action step, EFI_TPL tpl, std::string label) {
  // Actions and steps draw from one counter, so an id of one kind never matches the other.
  SimActionId id = nextId_++;
  steps_.emplace(id, Step{tpl, std::move(step), std::move(label)});
  return id;
}

bool SimClock::RemoveBackgroundStep(SimActionId id) { return steps_.erase(id) != 0; }

void SimClock::Poll() {
  RunDueActions();
  RunBackgroundSteps();
  RunDueActions();
}

std::optional<uint64_t> SimClock::NextActionTime() const {
  std::optional<uint64_t> next;
  for (const auto &[id, item] : scheduled_) {
    if (!next || item.due < *next) {
      next = item.due;
    }
  }
  return next;
}

std::vector<std::string> SimClock::PendingActionLabels() const {
  std::vector<std::string> labels;
  for (const auto &[id, item] : scheduled_) {
    labels.push_back(item.label + " at " + Seconds(item.due));
  }
  return labels;
}

EFI_STATUS SimClock::Stall(UINTN microseconds) {
  // Noted before the advance, so a stall that hits the time limit is still listed.
  stalls_.push_back(microseconds);
  Advance(microseconds);
  return EFI_SUCCESS;
}

void SimClock::RunDueActions() {
  while (RunOneDueAction(now_)) {
  }
}

// With only background steps and a deadline of 25000, calls starting at 0 move the clock to 10000,
// 20000 and 25000, and the next returns false.
bool SimClock::IdleAdvance(uint64_t deadline) {
  if (now_ >= deadline) {
    return false;
  }
  std::optional<uint64_t> next = NextActionTime();
  if (next && *next <= deadline) {
    // An action held back by the TPL can be overdue; the clock then stays where it is.
    AdvanceTo(*next > now_ ? *next : now_);
    return true;
  }
  if (HasBackgroundSteps()) {
    AdvanceTo(now_ + kIdleTickUs < deadline ? now_ + kIdleTickUs : deadline);
    return true;
  }
  if (next) {
    AdvanceTo(deadline);   // something will happen, but too late
  }
  return false;
}

void SimClock::NoteServiceCall() {
  if (++callsSinceMove_ > spinLimit_) {
    // Abort throws, so the count is cleared first to give later service calls a fresh allowance.
    callsSinceMove_ = 0;
    sim_.Abort("more than " + std::to_string(spinLimit_) +
               " firmware calls without the clock moving: the product polls without Stall or WaitForEvent");
  }
}

void SimClock::MoveTo(uint64_t timeUs) {
  // The clock never goes back for an overdue action, and a Stall of 0 does not reset the spin
  // count.
  if (timeUs > now_) {
    now_ = timeUs;
    callsSinceMove_ = 0;
  }
}

/// Runs the earliest due action whose level is above the current TPL;
/// false when there is none.
bool SimClock::RunOneDueAction(uint64_t upTo) {
  EFI_TPL current = sim_.events.CurrentTpl();
  auto best = scheduled_.end();
  for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it) {
    // The strict comparison keeps the lowest id among equal due times, so ties run in scheduling
    // order.
    if (it->second.due <= upTo && it->second.tpl > current &&
        (best == scheduled_.end() || it->second.due < best->second.due)) {
      best = it;
    }
  }
  if (best == scheduled_.end()) {
    return false;
  }
  // Taken out of the map before it runs, because the action may schedule, cancel or advance the
  // clock itself.
  Scheduled item = std::move(best->second);
  scheduled_.erase(best);
  MoveTo(item.due);
  sim_.events.RunAtTpl(item.tpl, item.action);
  return true;
}

void SimClock::RunBackgroundSteps() {
  if (inSteps_) {
    return;   // a step that stalls must not re-enter the steps
  }
  struct Guard {
    bool &flag;
    ~Guard() { flag = false; }
  };
  inSteps_ = true;
  Guard guard{inSteps_};
  // Steps may add or remove steps, so the ids are copied and each is looked up again; a step added
  // now waits for the next round.
  std::vector<SimActionId> ids;
  for (const auto &[id, step] : steps_) {
    ids.push_back(id);
  }
  for (SimActionId id : ids) {
    auto it = steps_.find(id);
    if (it == steps_.end() || it->second.tpl <= sim_.events.CurrentTpl()) {
      continue;
    }
    Action step = it->second.step;   // the step may remove itself
    sim_.events.RunAtTpl(it->second.tpl, step);
  }
}
