/*
 * The jogging logic without widgets: a fixed table of eleven motion commands, the step a row's
 * maximum and track-bar position give, the command text, the key and joystick choices, and the
 * binary settings record. TJogging holds one window's settings and its bound terminal. Jog is the
 * only place here that sends; KeyPressed and JoystickTick both reach it, and it checks JogAllowed
 * first. The joystick phase is a function-local static, so every window alternates axes on one
 * shared counter.
 */
#include "jogging/Jogging.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/Errors.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "terminal/FirmwareVersion.h"

namespace rr {

// Only row 7's format ends in '0', which is the case JogCommand lengthens for AnDim 1000. Rows 10
// and 11 share default keys, and MatchJogKey scans rows in order, so with the defaults those keys
// move row 10.
const std::array<TJogRowInfo, kJogRowCount> kJogRows = {{
    {"MVRT,%s", "T", "MVRT", 100, 'Q', 'A'},
    {"MVRR,%s", "R", "MVRR", 100, 'W', 'S'},
    {"MVRZ,%s", "Z", "MVRZ", 100, 'E', 'D'},
    {"MVRY,%s", "Y", "MVRY", 100, 'R', 'F'},
    {"TLY %s", "", "TLX", 10, 'T', 'G'},
    {"TLX %s", "", "TLY", 10, 'Y', 'H'},
    {"MVS %s,9000", "", "MVS", 100, 'U', 'J'},
    {"MVS %s", "", "MVS", 100, 'I', 'K'},
    {"MVRV,%s", "V", "", 100, 'O', 'L'},
    {"MVRR1,%s", "R1", "", 100, 'P', ';'},
    {"MVRR2,%s", "R2", "", 100, 'P', ';'},
}};

// Each row takes its defaults from the table, e.g. row 1 gets MaxStep "100", plus key "Q" and
// minus key "A". Position keeps its member default of 20.
TJogSettings::TJogSettings() {
  for (int i = 0; i < kJogRowCount; ++i) {
    Rows[i].MaxStep = std::to_string(kJogRows[i].DefaultMaxStep);
    Rows[i].PlusKey = std::string(1, kJogRows[i].DefaultPlusKey);
    Rows[i].MinusKey = std::string(1, kJogRows[i].DefaultMinusKey);
  }
}

// Example: maximum "250" at position 20 gives 250*20/100 = 50. Position 150 is clamped to 100 and
// gives 250. Maximum "-30" at position 50 gives -1500/100 = -15.
std::int32_t JogStep(std::string_view maxStep, std::int32_t position) {
  const std::int64_t clamped = std::clamp<std::int32_t>(position, 0, kJogPositionMax);
  // In 64 bits: a maximum near the 32-bit limit times 100 must not wrap.
  return static_cast<std::int32_t>(std::int64_t{SafeStrToInt(maxStep)} * clamped / 100);
}

// A row outside 1...11 throws std::out_of_range from at(). Every table format contains "%s", which
// the replace relies on. Example: row 7 with "25", negative, and AnDim 1000 gives "MVS
// -25,90000\r"; row 1 with "50" gives "MVRT,50\r".
std::string JogCommand(int row, const std::string& stepText, bool negative, bool anDimIs1000) {
  const std::string format = kJogRows.at(static_cast<std::size_t>(row - 1)).Format;
  std::string command = format;
  const std::size_t slot = command.find("%s");
  command.replace(slot, 2, (negative ? "-" : "") + stepText);
  // "MVS %s,9000" counts in hundredths of a degree; a profile of
  // thousandths needs the angle ten times larger.
  if (format.back() == '0' && anDimIs1000) command += '0';
  return command + '\r';
}

// A key field matches only when its whole uppercased text equals the one typed character, so an
// empty field or "QQ" never matches. When a row's plus and minus keys are equal, the plus
// direction wins.
std::optional<TJogKeyMatch> MatchJogKey(const TJogSettings& settings, char key) {
  const std::string typed = UpperCase(std::string(1, key));
  for (int i = 0; i < kJogRowCount; ++i) {
    const TJogRowSettings& row = settings.Rows[i];
    if (UpperCase(row.PlusKey) == typed) return TJogKeyMatch{i + 1, false};
    if (UpperCase(row.MinusKey) == typed) return TJogKeyMatch{i + 1, true};
  }
  return std::nullopt;
}

bool JogAllowed(const TTerminal* terminal) {
  return terminal != nullptr && !terminal->Offline && !terminal->OperationBusy &&
         !terminal->TransferRunning();
}

// The field order must match ReadJogSettings exactly. MaxStep is stored as a number, so its text
// reads back as the decimal form of SafeStrToInt's result.
void WriteJogSettings(TByteWriter& out, const TJogSettings& settings) {
  out.WriteShortStr(settings.FileName);
  for (const TJogRowSettings& row : settings.Rows) {
    out.WriteI32(row.Position);
    out.WriteI32(SafeStrToInt(row.MaxStep));
    out.WriteShortStr(row.MinusKey);
    out.WriteShortStr(row.PlusKey);
  }
  out.WriteI32(settings.UDRow);
  out.WriteI32(settings.LRRow);
}

void ReadJogSettings(TByteReader& in, TJogSettings& settings) {
  // The record is parsed into a fresh default object, so nothing reaches `settings` until every
  // field is read and checked.
  TJogSettings read;
  try {
    read.FileName = in.ReadShortStr();
    for (TJogRowSettings& row : read.Rows) {
      row.Position = std::clamp<std::int32_t>(in.ReadI32(), 0, kJogPositionMax);
      row.MaxStep = std::to_string(in.ReadI32());
      row.MinusKey = in.ReadShortStr();
      row.PlusKey = in.ReadShortStr();
    }
    read.UDRow = in.ReadI32();
    read.LRRow = in.ReadI32();
  } catch (const EReadError&) {
    // Any lower-level read failure comes out as the one jogging-file message.
    throw EReadError(kUnreadableJoggingFile);
  }
  // The rows pick controls of the window: a number beyond them is damage,
  // not a setting.
  const auto validRow = [](std::int32_t row) { return row >= 0 && row <= kJogRowCount; };
  // A value of 0 is accepted and means no row on that axis.
  if (!validRow(read.UDRow) || !validRow(read.LRRow)) throw EReadError(kUnreadableJoggingFile);
  settings = std::move(read);
}

// Example: raw 0 gives 0/256-128 = -128, raw 32768 gives 0, and raw 65535 gives 255-128 = 127.
int JoystickCounts(int raw) { return std::clamp(raw, 0, 65535) / 256 - 128; }

void TJogging::BindTerminal(TTerminal& terminal) {
  terminal_ = &terminal;
  Settings.FileName = terminal.TerminalName;
  ReadFirmwareVersion(terminal);
  const TConfiguration* config = Host().Configuration();
  // Without an open configuration, AnDimIs1000 stays false.
  AnDimIs1000 = config != nullptr && config->ReadProfileKey(terminal.ProfileKey, "AnDim") == "1000";
}

std::string TJogging::StepText(int row) const {
  const TJogRowSettings& settings = Settings.Rows.at(static_cast<std::size_t>(row - 1));
  return std::to_string(JogStep(settings.MaxStep, settings.Position));
}

std::string TJogging::Jog(int row, bool negative) {
  TTerminal* terminal = terminal_.Get();
  // The row is checked before StepText, so at() inside it cannot throw from here.
  if (row < 1 || row > kJogRowCount || !JogAllowed(terminal)) return {};
  const std::string command = JogCommand(row, StepText(row), negative, AnDimIs1000);
  // The reply is not looked at: an unanswered step takes the terminal
  // offline, which stops the next ones.
  terminal->SendCommand(command, 8000);
  return command;
}

std::string TJogging::KeyPressed(char key) {
  if (!JogActive) return {};
  const std::optional<TJogKeyMatch> match = MatchJogKey(Settings, key);
  if (!match) return {};
  return Jog(match->Row, match->Negative);
}

std::string TJogging::JoystickTick(int x, int y) {
  // The increment comes before the test. Phase 0 becomes 1, which is odd, so the left/right axis
  // is read; the next tick is up/down. At 255 it wraps to 0, which is even, so the alternation
  // holds.
  ++Phase();
  const bool leftRight = (Phase() % 2) != 0;
  const int value = leftRight ? x : y;
  const int row = leftRight ? Settings.LRRow : Settings.UDRow;
  const int high = leftRight ? XHigh : YHigh;
  const int low = leftRight ? XLow : YLow;
  // A row of 0 means no row is chosen for that axis. Values equal to a limit stay inside the dead
  // zone.
  if (row < 1 || row > kJogRowCount) return {};
  if (value > high) return Jog(row, false);
  if (value < low) return Jog(row, true);
  return {};
}

void TJogging::Calibrate(int x, int y) {
  // Example: a centre of x = 3 gives XHigh 35 and XLow -29.
  XHigh = x + kJoystickDeadZone;
  XLow = x - kJoystickDeadZone;
  YHigh = y + kJoystickDeadZone;
  YLow = y - kJoystickDeadZone;
}

void TJogging::ChooseUpDown(int row) {
  if (row < 1 || row > kJogRowCount) return;
  Settings.UDRow = row;
  if (Settings.LRRow == row) Settings.LRRow = 0;
}

void TJogging::ChooseLeftRight(int row) {
  if (row < 1 || row > kJogRowCount) return;
  Settings.LRRow = row;
  if (Settings.UDRow == row) Settings.UDRow = 0;
}

// This needs no range check, because it only clears axes already equal to `row`.
void TJogging::ChooseNone(int row) {
  if (Settings.UDRow == row) Settings.UDRow = 0;
  if (Settings.LRRow == row) Settings.LRRow = 0;
}

std::uint8_t& TJogging::Phase() {
  static std::uint8_t phase = 0;
  return phase;
}

}  // namespace rr
