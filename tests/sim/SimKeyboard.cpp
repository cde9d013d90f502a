// The console input: scripted keys, WaitForKey, Reset.
#include "sim/SimKeyboard.h"

#include "sim/Sim.h"

namespace {
// Connects the ConIn function table to a scripted queue of keys. The static entry points let the
// simulation inject a status first, then find the current simulation's keyboard and call the
// member of the same name. Scripted presses, immediate, timed or triggered by screen text, all end
// in Press, which appends to pending_. ReadKeyStroke moves keys from there to read_, while Reset
// drops and counts them. A foreign This pointer is recorded as an error, but the call still goes
// on with the current keyboard.
SimKeyboard &KeyboardFor(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *self, const char *service) {
  Sim &sim = Sim::Current();
  if (self != sim.keyboard.Protocol()) {
    sim.RecordError(std::string("ConIn->") + service + " called with a foreign This pointer");
  }
  return sim.keyboard;
}

EFI_STATUS EFIAPI ConInReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN Extended) {
  Sim &sim = Sim::Current();
  if (auto injected = sim.EnterService("ConIn.Reset")) {
    return *injected;
  }
  return KeyboardFor(This, "Reset").Reset(Extended);
}

EFI_STATUS EFIAPI ConInReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  Sim &sim = Sim::Current();
  if (auto injected = sim.EnterService("ConIn.ReadKeyStroke")) {
    return *injected;
  }
  return KeyboardFor(This, "ReadKeyStroke").ReadKeyStroke(Key);
}

std::string KeyLabel(EFI_INPUT_KEY key) {
  if (key.ScanCode != SCAN_NULL) {
    return "key scan 0x" + std::to_string(key.ScanCode);
  }
  return "key '" + SimToUtf8(std::u16string(1, key.UnicodeChar)) + "'";
}
}  // namespace

SimKeyboard::SimKeyboard(Sim &sim) : sim_(sim) {
  protocol_.Reset = ConInReset;
  protocol_.ReadKeyStroke = ConInReadKeyStroke;
  // The event keeps this object as its context, so the keyboard must stay at one address while the
  // event exists. The event service must already be constructed here.
  protocol_.WaitForKey = sim_.events.CreateSimEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, this, "WaitForKey");
}

void SimKeyboard::Press(EFI_INPUT_KEY key) { pending_.push_back(key); }

void SimKeyboard::PressAt(uint64_t timeUs, EFI_INPUT_KEY key) {
  sim_.clock.At(timeUs, [this, key] { Press(key); }, TPL_NOTIFY, KeyLabel(key));
}

void SimKeyboard::PressAfter(uint64_t delayUs, EFI_INPUT_KEY key) { PressAt(sim_.clock.NowUs() + delayUs, key); }

void SimKeyboard::PressWhenScreenShows(std::string text, EFI_INPUT_KEY key, unsigned occurrence, uint64_t delayUs) {
  sim_.console.WhenScreenShows(
      std::move(text),
      [this, key, delayUs] {
        // With no delay the key is queued inside the console's callback. Otherwise the delay
        // counts from the moment the text matched, not from when the script was set up.
        if (delayUs == 0) {
          Press(key);
        } else {
          PressAfter(delayUs, key);
        }
      },
      occurrence);
}

EFI_STATUS SimKeyboard::Reset(BOOLEAN extended) {
  if (auto failure = resetFailure.Next()) {
    return *failure;
  }
  ++resets_;
  // Count before clearing, or the dropped keys would be lost from the total.
  discarded_ += pending_.size();
  pending_.clear();
  return EFI_SUCCESS;
}

EFI_STATUS SimKeyboard::ReadKeyStroke(EFI_INPUT_KEY *key) {
  // An injected failure comes before the other checks and leaves the queue alone, so the same key
  // can still be read by a later call.
  if (auto failure = readFailure.Next()) {
    return *failure;
  }
  if (key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (pending_.empty()) {
    return EFI_NOT_READY;
  }
  *key = pending_.front();
  pending_.pop_front();
  read_.push_back(*key);
  return EFI_SUCCESS;
}

/// Called by CheckEvent / WaitForEvent while WaitForKey is unsignalled.
VOID EFIAPI SimKeyboard::WaitForKeyNotify(EFI_EVENT event, VOID *context) {
  auto *keyboard = static_cast<SimKeyboard *>(context);
  // Signals without taking the key; it stays queued until ReadKeyStroke or Reset removes it.
  if (!keyboard->pending_.empty()) {
    keyboard->sim_.events.SignalFromDriver(event, "keyboard");
  }
}
