#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ByteStream.h"
#include "terminal/Terminal.h"

// Jogging: eleven rows, each one relative motion command with a step size
// (a percentage of the row's maximum), a key for each direction and a
// choice of the joystick axis that drives it. Everything here is plain data
// and functions, so the window only shows it and forwards keys and ticks.
namespace rr {

inline constexpr int kJogRowCount = 11;

// A row's fixed part.
struct TJogRowInfo {
  const char* Format;     // "%s" stands for the step text
  const char* AxisLabel;  // empty for the tool motions
  const char* Tooltip;    // empty: the row has no picture hint
  int DefaultMaxStep;
  char DefaultPlusKey;   // eNK: sends the step as it is
  char DefaultMinusKey;  // ePK: sends the step negated
};

// Rows 1 to 11 at indexes 0 to 10.
extern const std::array<TJogRowInfo, kJogRowCount> kJogRows;

// A row's settings, as the window's controls hold them.
struct TJogRowSettings {
  std::int32_t Position = 20;  // track bar, 0 to 100
  std::string MaxStep;         // text of the maximum field
  std::string MinusKey;        // ePK
  std::string PlusKey;         // eNK
};

// What a jogging settings file (.jst) holds, which is also the window's
// desktop record after its base part.
struct TJogSettings {
  TJogSettings();  // the defaults of a new window

  std::string FileName;
  std::array<TJogRowSettings, kJogRowCount> Rows;
  std::int32_t UDRow = 1;  // 0: no row on the stick's up/down axis
  std::int32_t LRRow = 2;  // 0: no row on its left/right axis
};

// The track bar's range; a position outside it is clamped as the bar would.
inline constexpr std::int32_t kJogPositionMax = 100;

// Step of a row: the maximum (SafeStrToInt) times the position over 100,
// truncated toward zero. The position is clamped to 0...100 first.
std::int32_t JogStep(std::string_view maxStep, std::int32_t position);

// The command for row `row` (1 to 11) with `stepText` in place of "%s",
// "-" before it when `negative`, one more "0" after the format's own
// trailing "0" when AnDim is 1000, and "\r".
std::string JogCommand(int row, const std::string& stepText, bool negative, bool anDimIs1000);

// The row a key sends and its direction: rows 1 to 11 in order, the plus
// key before the minus key of each, a key field matching only when it is
// that one character (letters in either case). None when nothing matches.
struct TJogKeyMatch {
  int Row = 0;
  bool Negative = false;
};
std::optional<TJogKeyMatch> MatchJogKey(const TJogSettings& settings, char key);

// Whether a jog command may go to `terminal` now: it is there and online,
// and no connect, transfer or document operation runs on it. A robot must
// not move under a station or pattern transfer because a stick was
// deflected or a key held.
bool JogAllowed(const TTerminal* terminal);

// The settings file. Writing: the name as a length-prefixed text, per row
// the position and maximum (32-bit little-endian, the maximum through
// SafeStrToInt), the minus and plus key texts (length-prefixed), then
// UDRow and LRRow.
void WriteJogSettings(TByteWriter& out, const TJogSettings& settings);
// Reads one whole record from the reader's position and stops right after
// it. A short record, or joystick rows outside 0...11, throws EReadError
// with kUnreadableJoggingFile and leaves `settings` as it was. Positions
// are clamped to the track bar's range.
void ReadJogSettings(TByteReader& in, TJogSettings& settings);

inline constexpr const char* kUnreadableJoggingFile =
    "The jogging settings file is unreadable: its data is truncated or damaged.";

// The file dialogs' filter.
inline constexpr const char* kJoggingFileFilter =
    "Jogging settings (JST)|*.jst|All files (*.*)|*.*";

// The joystick's raw position of one axis (0 to 65535) as -128 to 127.
int JoystickCounts(int raw);
// A dead zone of this many counts each way around the calibrated centre.
inline constexpr int kJoystickDeadZone = 32;
// The joystick is looked at this often; each axis every second time.
inline constexpr int kJoystickTickMs = 100;

// The state of one jogging window without its widgets.
class TJogging {
 public:
  TJogging() = default;

  // Binds to `terminal`: its name becomes FileName, the firmware version is
  // read and AnDimIs1000 set from the profile's AnDim.
  void BindTerminal(TTerminal& terminal);
  TTerminal* Terminal() const { return terminal_.Get(); }

  TJogSettings Settings;
  bool JogActive = false;
  bool AnDimIs1000 = false;
  // Dead-zone limits; the first values can never be passed, so the stick
  // does nothing until it is calibrated.
  int XHigh = 255;
  int XLow = -255;
  int YHigh = 255;
  int YLow = -255;

  // The step of row `row` (1 to 11) as the window shows it.
  std::string StepText(int row) const;

  // Sends row `row`'s step (negated when `negative`) when JogAllowed; the
  // command sent, or empty when nothing was sent.
  std::string Jog(int row, bool negative);
  // A key pressed on the armed Jogging button; the command sent or empty.
  std::string KeyPressed(char key);
  // The 100 ms joystick tick with the stick at `x`, `y` (-128...127): one
  // axis per tick, alternating through the phase all windows share. The
  // command sent or empty.
  std::string JoystickTick(int x, int y);
  // The stick's position now becomes its centre.
  void Calibrate(int x, int y);

  // The joystick choice buttons of row `row` (1 to 11). A row is on one
  // axis at most: choosing one axis for it takes it off the other, and
  // "none" takes it off both, so the stick never drives a row the window
  // shows as not driven.
  void ChooseUpDown(int row);
  void ChooseLeftRight(int row);
  void ChooseNone(int row);

  // The phase shared by every jogging window (one byte that wraps).
  static std::uint8_t& Phase();

 private:
  TTerminalRef terminal_;
};

}  // namespace rr
