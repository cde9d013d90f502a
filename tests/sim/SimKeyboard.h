/** @file
  SimKeyboard: the console input (ConIn) with a scripted key queue.

  Keys arrive now, at a simulated time, or when the screen shows a text:

    sim.keyboard.Press(SimKey::Char(u'r'));
    sim.keyboard.PressAt(5 * kSimUsPerSecond, SimKey::Esc());
    sim.keyboard.PressWhenScreenShows(" 5%", SimKey::F6());        // progress at 5%
    sim.keyboard.PressWhenScreenShows("[R] to retry", SimKey::Char(u'R'), 2);  // 2nd prompt
    sim.keyboard.PressWhenScreenShows("Press any key", SimKey::Enter(), 1, 300000);  // 0.3 s later

  Arrived keys wait in a buffer for ReadKeyStroke (EFI_NOT_READY when it is
  empty).  WaitForKey is an EVT_NOTIFY_WAIT event that is signalled while a
  key is waiting; WaitForEvent on it moves the clock to the next scheduled
  key.  Reset drops the keys that have arrived; keys scheduled for later
  still arrive later.  Keys arrive at TPL_NOTIFY (the keyboard driver's
  polling timer), so they come even while the product is at TPL_CALLBACK.

  Injection: readFailure, resetFailure.
**/
#ifndef TESTS_SIM_SIM_KEYBOARD_H_
#define TESTS_SIM_SIM_KEYBOARD_H_

#include <Uefi.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/SimFailure.h"

class Sim;

namespace SimKey {
constexpr EFI_INPUT_KEY Char(char16_t c) { return EFI_INPUT_KEY{SCAN_NULL, c}; }
constexpr EFI_INPUT_KEY Scan(UINT16 scanCode) { return EFI_INPUT_KEY{scanCode, 0}; }
constexpr EFI_INPUT_KEY F6() { return Scan(SCAN_F6); }
constexpr EFI_INPUT_KEY Esc() { return Scan(SCAN_ESC); }
constexpr EFI_INPUT_KEY Enter() { return Char(CHAR_CARRIAGE_RETURN); }
}  // namespace SimKey

class SimKeyboard {
 public:
  explicit SimKeyboard(Sim &sim);

  // ---- scripting ----
  void Press(EFI_INPUT_KEY key);
  void PressAt(uint64_t timeUs, EFI_INPUT_KEY key);
  void PressAfter(uint64_t delayUs, EFI_INPUT_KEY key);
  /// Press `key` `delayUs` after `text` has appeared `occurrence` times on
  /// the screen (counted from now).
  void PressWhenScreenShows(std::string text, EFI_INPUT_KEY key, unsigned occurrence = 1, uint64_t delayUs = 0);

  // ---- inspection ----
  size_t PendingCount() const { return pending_.size(); }
  /// Keys the product read, in order.
  const std::vector<EFI_INPUT_KEY> &KeysRead() const { return read_; }
  /// Keys dropped by Reset.
  size_t DiscardedCount() const { return discarded_; }
  uint64_t ResetCount() const { return resets_; }

  SimFailureSwitch readFailure;
  SimFailureSwitch resetFailure;

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Protocol() { return &protocol_; }

  // ---- bodies of the protocol functions ----
  EFI_STATUS Reset(BOOLEAN extended);
  EFI_STATUS ReadKeyStroke(EFI_INPUT_KEY *key);

 private:
  static VOID EFIAPI WaitForKeyNotify(EFI_EVENT event, VOID *context);

  Sim                           &sim_;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL protocol_{};
  std::deque<EFI_INPUT_KEY>      pending_;
  std::vector<EFI_INPUT_KEY>     read_;
  size_t                         discarded_ = 0;
  uint64_t                       resets_ = 0;
};

#endif
