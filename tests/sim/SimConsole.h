/** @file
  SimConsole: the text console output (ConOut, also StdErr).

  Modes: a list of columns x rows, some of which may answer EFI_UNSUPPORTED
  on QueryMode (as OVMF's mode 1 does).  The default is OVMF's VGA console:
  80x25, (unsupported), 100x31, starting in mode 2.  Presets:

    sim.console.SetModes(SimConsole::OvmfVgaModes(), 2);      // the default
    sim.console.SetModes(SimConsole::Ovmf640x480Modes(), 0);  // 80x25 only
    sim.console.SetModes(SimConsole::OvmfSerialModes(), 1);   // 80x25, 80x50, 100x31
    sim.console.SetModes({{80, 50}, {100, 31}}, 0);           // no 80x25 at all

  Output is recorded exactly as written (UCS-2, carriage returns included:
  RawText() and the screen log, with ClearScreen and SetMode).  The other
  views read it as the operator does, each CR LF line end as one '\n' and a
  lone '\r' kept (a line rewritten in place).  Views for tests (UTF-8):

    EXPECT_TRUE(sim.console.Contains("EFI_SUCCESS"));
    EXPECT_TRUE(sim.console.ContainsInOrder({"Pass 5", "Press any key"}));
    auto lines = sim.console.Lines();          // split at '\n', '\r' kept
    auto shown = sim.console.VisibleLines();   // '\r' rewrites the line, as seen on screen

  Screen triggers (WhenScreenShows) let scripted input react to output;
  SimKeyboard::PressWhenScreenShows builds on them.

  Injection: outputFailure (text not recorded), setModeFailure,
  clearScreenFailure, queryModeFailure; SetModes' `supported = false`.
**/
#ifndef TESTS_SIM_SIM_CONSOLE_H_
#define TESTS_SIM_SIM_CONSOLE_H_

#include <Uefi.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimFailure.h"

class Sim;

struct SimTextMode {
  UINTN columns;
  UINTN rows;
  bool  supported = true;   ///< false: QueryMode and SetMode answer EFI_UNSUPPORTED
};

/// UCS-2 <-> UTF-8 for test comparisons.
std::string    SimToUtf8(std::u16string_view text);
std::u16string SimToUcs2(std::string_view utf8);

class SimConsole {
 public:
  struct LogEntry {
    enum Kind { kText, kClearScreen, kSetMode } kind;
    std::u16string text;       ///< kText: exactly what OutputString got
    UINTN          mode = 0;   ///< kSetMode
    uint64_t       timeUs = 0;
  };

  explicit SimConsole(Sim &sim);

  // ---- configuration ----
  static std::vector<SimTextMode> OvmfVgaModes();
  static std::vector<SimTextMode> Ovmf640x480Modes();
  static std::vector<SimTextMode> OvmfSerialModes();
  void SetModes(std::vector<SimTextMode> modes, INT32 startMode);

  SimFailureSwitch outputFailure;
  SimFailureSwitch setModeFailure;
  SimFailureSwitch queryModeFailure;
  SimFailureSwitch clearScreenFailure;

  // ---- views ----
  /// Exactly what OutputString got, in order.
  const std::u16string &RawText() const { return exact_; }
  /// The text with CR LF read as '\n'.
  std::string Text() const { return SimToUtf8(text_); }
  std::vector<std::string> Lines() const;
  std::vector<std::string> VisibleLines() const;
  /// Text written since the last ClearScreen (or SetMode).
  std::string TextSinceClear() const;
  bool   Contains(std::string_view text) const;
  size_t Count(std::string_view text) const;
  /// True when the texts appear in this order (non-overlapping).
  bool ContainsInOrder(std::initializer_list<std::string_view> texts) const;
  const std::vector<LogEntry> &Log() const { return log_; }
  size_t ClearScreenCount() const;
  size_t SetModeCount() const;
  INT32  CurrentMode() const { return mode_.Mode; }
  /// Forget what was written so far (the log and the views).
  void ClearRecording();

  /// Run `action` when `text` has appeared `occurrence` times in the output
  /// (counting from now, across OutputString calls).
  void WhenScreenShows(std::string text, std::function<void()> action, unsigned occurrence = 1);
  /// Texts of triggers that have not fired yet.
  std::vector<std::string> PendingTriggers() const;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Protocol() { return &protocol_; }

  // ---- bodies of the protocol functions ----
  EFI_STATUS Reset(BOOLEAN extended);
  EFI_STATUS OutputString(const CHAR16 *text);
  EFI_STATUS QueryMode(UINTN mode, UINTN *columns, UINTN *rows);
  EFI_STATUS SetMode(UINTN mode);
  EFI_STATUS SetAttribute(UINTN attribute);
  EFI_STATUS ClearScreen();
  EFI_STATUS SetCursorPosition(UINTN column, UINTN row);
  EFI_STATUS EnableCursor(BOOLEAN visible);

 private:
  struct Trigger {
    std::u16string        text;
    unsigned              remaining;
    size_t                searchFrom;
    std::function<void()> action;
  };
  void CheckTriggers();
  void AppendAsRead(const std::u16string &piece);
  void Clear(LogEntry::Kind kind, UINTN mode);

  Sim                            &sim_;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol_{};
  EFI_SIMPLE_TEXT_OUTPUT_MODE     mode_{};
  std::vector<SimTextMode>        modes_;
  std::u16string                  exact_;
  std::u16string                  text_;            // exact_ with CR LF as LF
  size_t                          lastClear_ = 0;   // offset in text_
  std::vector<LogEntry>           log_;
  std::vector<Trigger>            triggers_;
  bool                            inTriggers_ = false;
};

#endif
