#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the diagnostic window shows of one robot: its axes, inputs and
// outputs as an input/output description names them (the controller's
// answer to "NAM", or the InfoNAM entry of its firmware profile), and their
// states from the last status reply (".ASK").
namespace rr {

struct TInfoAxis {
  std::string Name;
  std::uint32_t Mask = 0;  // home switch in the input word
  std::string Position;
  std::string ErrorValue;
  std::string State;       // "STOP", " -", " OFF" or "MOVE"
  std::string HomeSwitch;  // "ON" or "OFF"
};

struct TInfoIn {
  std::string Name;
  std::uint32_t Mask = 0;  // in the input word
  std::string State;       // "ON" or "OFF"
};

struct TInfoInOut {
  std::string Name;        // as the controller knows the output
  std::string Caption;     // the button's text
  std::uint32_t Mask = 0;  // in the output word
  std::string State;       // "ON" or "OFF"; empty before the first status
};

class TInfoObject {
 public:
  // The window has this many places of each kind.
  static constexpr int kMaxEntries = 8;

  // Parses a description: fields separated by "@" when it holds one,
  // otherwise by line ends (runs count as one). Model name; axis count and
  // (name, mask) pairs; input count and pairs; output count and (name,
  // caption, mask) triples; "1" when there is a CCD sensor. Counts are
  // strict decimal from 0 to kMaxEntries, masks hexadecimal; a count or
  // field that is missing throws EError.
  explicit TInfoObject(std::string_view description);

  std::vector<TInfoAxis> Axes;
  std::vector<TInfoIn> Inputs;
  std::vector<TInfoInOut> Outputs;
  std::string CcdText;
  bool HasCcd = false;
  std::string Description;

  // Takes a status reply: lines of positions, error values, status words
  // (hexadecimal), then the output word (four hex digits), the input word
  // (four more) and the CCD reading. False, and nothing changed, when the
  // text does not have the four lines of a status.
  bool ApplyStatus(std::string_view reply);

  // The state an axis's status word stands for.
  static std::string AxisState(std::int32_t word);

  // The command that switches output `index` (from 0): on unless it shows
  // "ON", off when it does.
  std::string OutputToggleCommand(int index) const;
};

}  // namespace rr
