// The console output: text modes, recording, screen triggers.
#include "sim/SimConsole.h"

#include "sim/SimTextLines.h"

#include "sim/Sim.h"

namespace {
// A wrong This pointer is recorded as an error, but the call still acts on the one console so that
// the run can go on.
SimConsole &ConsoleFor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *self, const char *service) {
  Sim &sim = Sim::Current();
  if (self != sim.console.Protocol()) {
    sim.RecordError(std::string("ConOut->") + service + " called with a foreign This pointer");
  }
  return sim.console;
}

// Must open an entry whose parameter is named This: it declares sim and console there and may
// return. The service has to be a string literal, as it is joined to the prefix at compile time.
// An injected failure returns before This is checked.
#define CONOUT_ENTRY(service)                              \
  Sim &sim = Sim::Current();                               \
  if (auto injected = sim.EnterService("ConOut." service)) \
    return *injected;                                      \
  SimConsole &console = ConsoleFor(This, service)

EFI_STATUS EFIAPI ConOutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Extended) {
  CONOUT_ENTRY("Reset");
  return console.Reset(Extended);
}
EFI_STATUS EFIAPI ConOutOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  CONOUT_ENTRY("OutputString");
  return console.OutputString(String);
}
EFI_STATUS EFIAPI ConOutTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  CONOUT_ENTRY("TestString");
  (void)console;
  // Any non-null string counts as printable, and nothing is recorded.
  return String != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ConOutQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode, UINTN *Columns, UINTN *Rows) {
  CONOUT_ENTRY("QueryMode");
  return console.QueryMode(Mode, Columns, Rows);
}
EFI_STATUS EFIAPI ConOutSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode) {
  CONOUT_ENTRY("SetMode");
  return console.SetMode(Mode);
}
EFI_STATUS EFIAPI ConOutSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  CONOUT_ENTRY("SetAttribute");
  return console.SetAttribute(Attribute);
}
EFI_STATUS EFIAPI ConOutClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  CONOUT_ENTRY("ClearScreen");
  return console.ClearScreen();
}
EFI_STATUS EFIAPI ConOutSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  CONOUT_ENTRY("SetCursorPosition");
  return console.SetCursorPosition(Column, Row);
}
EFI_STATUS EFIAPI ConOutEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  CONOUT_ENTRY("EnableCursor");
  return console.EnableCursor(Visible);
}
}  // namespace

// Each 16-bit unit is encoded on its own, so surrogate pairs are not joined. For example 0x00E9
// takes the two-byte branch and gives C3 A9.
std::string SimToUtf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Expects well-formed UTF-8 of at most three bytes per character: C3 A9 gives 0x00E9. A sequence
// cut off by the end of the text gives one question mark for each byte left.
std::u16string SimToUcs2(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    if (c < 0x80) {
      out += c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      out += static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
      i += 2;
    } else if (i + 2 < utf8.size()) {
      out += static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F));
      i += 3;
    } else {
      out += u'?';
      i += 1;
    }
  }
  return out;
}

SimConsole::SimConsole(Sim &sim) : sim_(sim) {
  protocol_.Reset = ConOutReset;
  protocol_.OutputString = ConOutOutputString;
  protocol_.TestString = ConOutTestString;
  protocol_.QueryMode = ConOutQueryMode;
  protocol_.SetMode = ConOutSetMode;
  protocol_.SetAttribute = ConOutSetAttribute;
  protocol_.ClearScreen = ConOutClearScreen;
  protocol_.SetCursorPosition = ConOutSetCursorPosition;
  protocol_.EnableCursor = ConOutEnableCursor;
  // The product reads mode and cursor straight from mode_, so every change to that member shows at
  // once.
  protocol_.Mode = &mode_;
  mode_.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  mode_.CursorVisible = TRUE;
  SetModes(OvmfVgaModes(), 2);
}

// The unsupported middle entry holds index 1, so that 100 x 31 is mode 2, the mode the constructor
// starts in.
std::vector<SimTextMode> SimConsole::OvmfVgaModes() { return {{80, 25}, {0, 0, false}, {100, 31}}; }
std::vector<SimTextMode> SimConsole::Ovmf640x480Modes() { return {{80, 25}}; }
std::vector<SimTextMode> SimConsole::OvmfSerialModes() { return {{80, 25}, {80, 50}, {100, 31}}; }

// Switches the table without clearing the screen or logging a mode set. startMode is not checked;
// outside the table, OutputString assumes 25 rows and SetCursorPosition returns EFI_UNSUPPORTED.
void SimConsole::SetModes(std::vector<SimTextMode> modes, INT32 startMode) {
  modes_ = std::move(modes);
  mode_.MaxMode = static_cast<INT32>(modes_.size());
  mode_.Mode = startMode;
}

std::vector<std::string> SimConsole::Lines() const { return SplitLines(Text()); }

// Replays the exact output with carriage returns overwriting the line, so "abc", CR, "X" reads as
// "Xbc". A line feed also starts at column 0. Screen clears and cursor moves are not replayed, so
// the lines cover the whole recording.
std::vector<std::string> SimConsole::VisibleLines() const {
  std::vector<std::string> lines;
  std::u16string line;
  size_t column = 0;
  for (char16_t c : exact_) {
    if (c == u'\r') {
      column = 0;
    } else if (c == u'\n') {
      lines.push_back(SimToUtf8(line));
      line.clear();
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  if (!line.empty()) {
    lines.push_back(SimToUtf8(line));
  }
  return lines;
}

std::string SimConsole::TextSinceClear() const { return SimToUtf8(std::u16string_view(text_).substr(lastClear_)); }

bool SimConsole::Contains(std::string_view text) const { return text_.find(SimToUcs2(text)) != std::u16string::npos; }

size_t SimConsole::Count(std::string_view text) const {
  std::u16string wanted = SimToUcs2(text);
  // An empty text matches without moving forward, so the loop below would never end.
  if (wanted.empty()) {
    return 0;
  }
  size_t count = 0;
  // Matches do not overlap: "aa" is counted twice in "aaaa".
  for (size_t at = text_.find(wanted); at != std::u16string::npos; at = text_.find(wanted, at + wanted.size())) {
    ++count;
  }
  return count;
}

bool SimConsole::ContainsInOrder(std::initializer_list<std::string_view> texts) const {
  size_t from = 0;
  for (std::string_view text : texts) {
    std::u16string wanted = SimToUcs2(text);
    size_t at = text_.find(wanted, from);
    if (at == std::u16string::npos) {
      return false;
    }
    // The next search starts behind this match, so a text listed twice must appear twice.
    from = at + wanted.size();
  }
  return true;
}

size_t SimConsole::ClearScreenCount() const {
  size_t count = 0;
  for (const LogEntry &entry : log_) {
    // A mode set also clears the screen but is logged as kSetMode, so it is not counted here;
    // Reset is.
    count += entry.kind == LogEntry::kClearScreen;
  }
  return count;
}

size_t SimConsole::SetModeCount() const {
  size_t count = 0;
  for (const LogEntry &entry : log_) {
    count += entry.kind == LogEntry::kSetMode;
  }
  return count;
}

void SimConsole::ClearRecording() {
  exact_.clear();
  text_.clear();
  log_.clear();
  lastClear_ = 0;
  for (Trigger &trigger : triggers_) {
    // The text is empty again, so an old offset would skip new output. Occurrences already counted
    // stay counted.
    trigger.searchFrom = 0;
  }
}

// Only text printed after this call counts, because the search starts at the current end of the
// recording. An occurrence of 0 is taken as 1.
void SimConsole::WhenScreenShows(std::string text, std::function<void()> action, unsigned occurrence) {
  triggers_.push_back(Trigger{SimToUcs2(text), occurrence != 0 ? occurrence : 1, text_.size(), std::move(action)});
}

std::vector<std::string> SimConsole::PendingTriggers() const {
  std::vector<std::string> texts;
  for (const Trigger &trigger : triggers_) {
    texts.push_back(SimToUtf8(trigger.text));
  }
  return texts;
}

EFI_STATUS SimConsole::Reset(BOOLEAN extended) {
  // Logged like ClearScreen, but clearScreenFailure does not apply. Mode and attribute keep their
  // values.
  Clear(LogEntry::kClearScreen, 0);
  return EFI_SUCCESS;
}

void SimConsole::AppendAsRead(const std::u16string &piece) {
  for (char16_t c : piece) {
    // Looks at the recorded text rather than the piece, so a CR and LF sent in separate calls
    // still join.
    if (c == u'\n' && !text_.empty() && text_.back() == u'\r') {
      text_.back() = u'\n';   // a CR LF line end reads as one line feed
    } else {
      text_.push_back(c);
    }
  }
}

EFI_STATUS SimConsole::OutputString(const CHAR16 *text) {
  // A failed call leaves no trace: nothing is recorded, the cursor stays and no trigger is
  // checked.
  if (auto failure = outputFailure.Next()) {
    return *failure;
  }
  if (text == nullptr) {
    sim_.RecordError("ConOut->OutputString(NULL)");
    return EFI_INVALID_PARAMETER;
  }
  std::u16string piece(text);
  exact_ += piece;
  AppendAsRead(piece);
  log_.push_back(LogEntry{LogEntry::kText, piece, 0, sim_.clock.NowUs()});
  UINTN rows = mode_.Mode >= 0 && mode_.Mode < mode_.MaxMode ? modes_[mode_.Mode].rows : 25;
  for (char16_t c : piece) {
    if (c == u'\r') {
      mode_.CursorColumn = 0;
    } else if (c == u'\n') {
      // On the last row the cursor stays put, as on a screen that scrolls. The column changes only
      // with a CR.
      mode_.CursorRow = mode_.CursorRow + 1 < static_cast<INT32>(rows) ? mode_.CursorRow + 1 : mode_.CursorRow;
    } else {
      ++mode_.CursorColumn;
    }
  }
  CheckTriggers();
  return EFI_SUCCESS;
}

EFI_STATUS SimConsole::QueryMode(UINTN mode, UINTN *columns, UINTN *rows) {
  if (auto failure = queryModeFailure.Next()) {
    return *failure;
  }
  if (columns == nullptr || rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Unsupported entries still count in MaxMode, so a caller walking the modes has to cope with
  // this error.
  if (mode >= modes_.size() || !modes_[mode].supported) {
    return EFI_UNSUPPORTED;
  }
  *columns = modes_[mode].columns;
  *rows = modes_[mode].rows;
  return EFI_SUCCESS;
}

EFI_STATUS SimConsole::SetMode(UINTN mode) {
  if (auto failure = setModeFailure.Next()) {
    return *failure;
  }
  if (mode >= modes_.size() || !modes_[mode].supported) {
    return EFI_UNSUPPORTED;
  }
  mode_.Mode = static_cast<INT32>(mode);
  Clear(LogEntry::kSetMode, mode);   // the firmware clears the screen on a mode set
  return EFI_SUCCESS;
}

EFI_STATUS SimConsole::SetAttribute(UINTN attribute) {
  // Bits 0 to 3 are the foreground and bits 4 to 6 the background, which makes 0x7F the highest
  // valid value.
  if (attribute > 0x7F) {
    return EFI_UNSUPPORTED;
  }
  mode_.Attribute = static_cast<INT32>(attribute);
  return EFI_SUCCESS;
}

EFI_STATUS SimConsole::ClearScreen() {
  if (auto failure = clearScreenFailure.Next()) {
    return *failure;
  }
  Clear(LogEntry::kClearScreen, 0);
  return EFI_SUCCESS;
}

EFI_STATUS SimConsole::SetCursorPosition(UINTN column, UINTN row) {
  if (mode_.Mode < 0 || static_cast<size_t>(mode_.Mode) >= modes_.size()) {
    return EFI_UNSUPPORTED;
  }
  const SimTextMode &mode = modes_[mode_.Mode];
  // Positions count from zero, so the last cell of an 80 x 25 mode is column 79, row 24.
  if (column >= mode.columns || row >= mode.rows) {
    return EFI_UNSUPPORTED;
  }
  mode_.CursorColumn = static_cast<INT32>(column);
  mode_.CursorRow = static_cast<INT32>(row);
  return EFI_SUCCESS;
}

EFI_STATUS SimConsole::EnableCursor(BOOLEAN visible) {
  mode_.CursorVisible = visible;
  return EFI_SUCCESS;
}

void SimConsole::Clear(LogEntry::Kind kind, UINTN mode) {
  log_.push_back(LogEntry{kind, {}, mode, sim_.clock.NowUs()});
  // The recorded text is kept and only the start of the current screen is marked, so Contains and
  // the triggers still see what was printed before the clear.
  lastClear_ = text_.size();
  mode_.CursorColumn = 0;
  mode_.CursorRow = 0;
}

/// Fires the triggers whose text has now appeared often enough; actions
/// that print may fire further triggers.
void SimConsole::CheckTriggers() {
  // An action that prints comes back here through OutputString. It returns at once, and the outer
  // loop scans again because an action has run.
  if (inTriggers_) {
    return;
  }
  inTriggers_ = true;
  for (bool fired = true; fired;) {
    fired = false;
    // Actions are collected and run after the scan, since one may call WhenScreenShows and grow
    // the vector being walked.
    std::vector<std::function<void()>> actions;
    for (auto it = triggers_.begin(); it != triggers_.end();) {
      size_t at;
      // One long output can hold several occurrences, and each lowers remaining by one; searching
      // stops once enough are found.
      while (it->remaining > 0 && (at = text_.find(it->text, it->searchFrom)) != std::u16string::npos) {
        it->searchFrom = at + it->text.size();
        --it->remaining;
      }
      if (it->remaining == 0) {
        actions.push_back(std::move(it->action));
        it = triggers_.erase(it);
        continue;
      }
      // Keep only the tail that could still start a match.
      if (text_.size() >= it->text.size() && it->searchFrom < text_.size() - it->text.size() + 1) {
        // With 10 characters recorded and a trigger of 4, the next search starts at 7, so the last
        // three can still begin a match.
        it->searchFrom = text_.size() - it->text.size() + 1;
      }
      ++it;
    }
    for (auto &action : actions) {
      // Any action may have printed or added a trigger, so another round follows until one fires
      // nothing.
      fired = true;
      action();
    }
  }
  inTriggers_ = false;
}
