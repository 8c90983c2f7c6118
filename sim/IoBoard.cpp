/*
 * Keeps the simulated board's state: axis positions in a map keyed by axis name, the tool's summed
 * motions, and the 16-bit input and output words. Handle takes a trimmed upper-case command and
 * sends ".ASK" to Status and ".OUT" to the output word; everything else goes to Jog, whose empty
 * answer tells the caller the command is not the board's. SetAxes must run before Status or
 * Positions, because both read each axis's entry with at(). Description and Status build the texts
 * a host parses field by field, so their order and hex widths matter.
 */
#include "sim/IoBoard.h"

#include <cstdio>

#include "common/Utils.h"

namespace rr::sim {

namespace {

constexpr const char* kInvalidArgument = "Invalid argument";
constexpr const char* kUnknownAxis = "Unknown axis";
constexpr const char* kUnknownOutput = "Unknown output";

// Keeps the low 16 bits and prints four upper-case hex digits, so 1u << 2 gives "0004" and 0x1ABCD
// gives "ABCD"; the 8-byte buffer holds the four digits and the terminator.
std::string Hex4(unsigned word) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", word & 0xFFFFu);
  return text;
}

}  // namespace

TIoBoard::TIoBoard(const std::vector<std::string>& axes) { SetAxes(axes); }

void TIoBoard::SetAxes(const std::vector<std::string>& axes) {
  axes_ = axes;
  positions_.clear();
  for (std::size_t i = 0; i < axes_.size(); ++i) {
    // Axes {"T", "R", "Z"} start at T=1000, R=2000 and Z=3000; a name listed twice keeps one
    // entry, with the value of its later place.
    positions_[axes_[i]] = 1000 * static_cast<std::int64_t>(i + 1);
  }
  // Cleared so that Status does not single out an axis from the old list as the one moving.
  lastJogged_.clear();
}

const std::vector<TIoBoard::TInput>& TIoBoard::Inputs() {
  static const std::vector<TInput> inputs = {
      {"VacSensor1", 0x0100}, {"VacSensor2", 0x0200}, {"FwdSensor", 0x0400}, {"TopSensor", 0x0800}};
  return inputs;
}

const std::vector<TIoBoard::TOutput>& TIoBoard::Outputs() {
  static const std::vector<TOutput> outputs = {{"CloseValue1", "VacValue1", 0x0001},
                                               {"CloseValue2", "VacValue2", 0x0002},
                                               {"BrakeZ", "Brake Z", 0x0004}};
  return outputs;
}

std::string TIoBoard::Description(const std::string& model, const std::string& lineEnd) const {
  std::vector<std::string> fields = {model, std::to_string(axes_.size())};
  for (std::size_t i = 0; i < axes_.size(); ++i) {
    fields.push_back(axes_[i]);
    // Each axis's home switch is the bit of its place, so the third axis gets "0004"; SetInput
    // uses the same bits.
    fields.push_back(Hex4(1u << i));
  }
  fields.push_back(std::to_string(Inputs().size()));
  for (const TInput& input : Inputs()) {
    fields.push_back(input.name);
    fields.push_back(Hex4(input.mask));
  }
  fields.push_back(std::to_string(Outputs().size()));
  for (const TOutput& output : Outputs()) {
    fields.push_back(output.name);
    fields.push_back(output.caption);
    fields.push_back(Hex4(output.mask));
  }
  fields.push_back("1");
  std::string text;
  // Fields are joined with no trailing `lineEnd`; model "M" with the single axis T begins "M",
  // "1", "T", "0001", "4", "VacSensor1", "0100".
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += lineEnd;
    text += fields[i];
  }
  return text;
}

std::string TIoBoard::Status(const std::string& lineEnd, bool moving, bool servoOn) const {
  std::string positions;
  std::string errors;
  std::string states;
  for (const std::string& axis : axes_) {
    // `positions` is still empty only for the first axis, and the three lines grow in step, so
    // this one gap also serves `errors` and `states`.
    const char* gap = positions.empty() ? "" : " ";
    positions += gap + std::to_string(positions_.at(axis));
    errors += gap + std::string("0");
    unsigned word = 0x0400;  // in position
    // Servo off (0080) outranks motion. While moving, only the last jogged axis shows 0001, or
    // every axis when no single axis was jogged, as after a tool motion; the rest show 0400.
    if (!servoOn) {
      word = 0x0080;
    } else if (moving && (lastJogged_.empty() || lastJogged_ == axis)) {
      word = 0x0001;
    }
    states += gap + Hex4(word);
  }
  // The output and input words run together as eight digits: outputs 0003 and inputs 0100 give
  // "00030100 0" with the default CCD reading.
  return positions + lineEnd + errors + lineEnd + states + lineEnd + Hex4(outputs_) +
         Hex4(inputs_) + " " + ccd_;
}

std::optional<TIoBoard::TReply> TIoBoard::Jog(const std::string& command) {
  std::int32_t distance = 0;
  const std::size_t comma = command.find(',');
  // "MVRR1,-50" yields axis "R1" and distance -50. A name outside the jog list returns nothing, so
  // the command is not the board's. A listed axis that this model lacks gets "Unknown axis", but
  // only after the distance has parsed as an integer.
  if (command.rfind("MVR", 0) == 0 && comma != std::string::npos) {
    const std::string axis = command.substr(3, comma - 3);
    static const char* const kJogAxes[] = {"T", "R", "Z", "Y", "V", "R1", "R2"};
    bool known = false;
    for (const char* name : kJogAxes) known = known || axis == name;
    if (!known) return std::nullopt;
    if (!TryStrToInt(command.substr(comma + 1), distance)) {
      return TReply{false, false, kInvalidArgument};
    }
    const auto position = positions_.find(axis);
    if (position == positions_.end()) return TReply{false, false, kUnknownAxis};
    position->second += distance;
    lastJogged_ = axis;
    ++jogs_;
    return TReply{true, true, {}};
  }
  // "MVS" or "TLX" with no argument leaves `argument` empty and returns nothing, so the caller
  // treats it as a plain motion.
  const std::string mnemonic = ExtractField(command, " ", 1);
  const std::string argument = Trim(std::string_view(command).substr(mnemonic.size()));
  if ((mnemonic != "TLX" && mnemonic != "TLY" && mnemonic != "MVS") || argument.empty()) {
    return std::nullopt;
  }
  std::int32_t angle = 0;
  const std::string first = ExtractField(argument, ",", 1);
  const std::string second = ExtractField(argument, ",", 2);
  // Only "MVS" may carry a second field, the angle, and it must be an integer: "MVS 100,45" adds
  // 100 and sets the angle to 45, while "TLX 5,1" is refused.
  if (!TryStrToInt(first, distance) || (mnemonic != "MVS" && !second.empty()) ||
      (!second.empty() && !TryStrToInt(second, angle))) {
    return TReply{false, false, kInvalidArgument};
  }
  if (mnemonic == "TLX") toolX_ += distance;
  if (mnemonic == "TLY") toolY_ += distance;
  if (mnemonic == "MVS") {
    straight_ += distance;
    if (!second.empty()) angle_ = angle;
  }
  // The tool's motions move every axis together.
  lastJogged_.clear();
  ++jogs_;
  return TReply{true, true, {}};
}

std::optional<TIoBoard::TReply> TIoBoard::Handle(const std::string& command,
                                                 const std::string& lineEnd, bool moving,
                                                 bool servoOn) {
  if (command == "NAM") return std::nullopt;  // the model knows its name
  if (command == ".ASK") return TReply{true, false, Status(lineEnd, moving, servoOn)};
  // Matches ".OUT" alone or followed by a space; ".OUTX" falls through to Jog, which does not know
  // it.
  if (command.rfind(".OUT", 0) == 0 && (command.size() == 4 || command[4] == ' ')) {
    const std::string argument = Trim(std::string_view(command).substr(4));
    const std::size_t equals = argument.find('=');
    const std::string value = equals == std::string::npos ? "" : Trim(argument.substr(equals + 1));
    // The value must be exactly "0" or "1"; ".OUT CLOSEVALUE2=1" sets bit 0002 and ".OUT
    // CLOSEVALUE2=2" is refused.
    if (equals == std::string::npos || (value != "0" && value != "1")) {
      return TReply{false, false, kInvalidArgument};
    }
    const std::string name = Trim(argument.substr(0, equals));
    for (const TOutput& output : Outputs()) {
      // The command arrives upper-cased, so it is compared with the upper-cased table name.
      if (UpperCase(output.name) != name) continue;
      outputs_ = static_cast<std::uint16_t>(value == "1" ? outputs_ | output.mask
                                                         : outputs_ & ~output.mask);
      return TReply{true, false, {}};
    }
    return TReply{false, false, kUnknownOutput};
  }
  return Jog(command);
}

std::optional<std::int64_t> TIoBoard::Position(const std::string& axis) const {
  const auto found = positions_.find(axis);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

std::string TIoBoard::Positions() const {
  std::string text;
  for (const std::string& axis : axes_) {
    if (!text.empty()) text += ' ';
    text += axis + "=" + std::to_string(positions_.at(axis));
  }
  return text;
}

std::string TIoBoard::Tool() const {
  return "x=" + std::to_string(toolX_) + " y=" + std::to_string(toolY_) +
         " s=" + std::to_string(straight_) + " a=" + std::to_string(angle_);
}

// Input names are searched first, then axis names, so a name shared by both sets the input. An
// axis such as the second one, R, sets its home-switch bit 0002.
bool TIoBoard::SetInput(const std::string& name, bool on) {
  std::optional<std::uint16_t> mask;
  for (const TInput& input : Inputs()) {
    if (SameText(input.name, name)) mask = input.mask;
  }
  for (std::size_t i = 0; i < axes_.size() && !mask; ++i) {
    if (SameText(axes_[i], name)) mask = static_cast<std::uint16_t>(1u << i);
  }
  if (!mask) return false;
  inputs_ = static_cast<std::uint16_t>(on ? inputs_ | *mask : inputs_ & ~*mask);
  return true;
}

// Reads one output's bit from the output word; an unknown name gives nothing rather than false.
std::optional<bool> TIoBoard::Output(const std::string& name) const {
  for (const TOutput& output : Outputs()) {
    if (SameText(output.name, name)) return (outputs_ & output.mask) != 0;
  }
  return std::nullopt;
}

}  // namespace rr::sim
