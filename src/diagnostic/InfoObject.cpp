/*
 * Parses a controller's diagnostic description into axes, inputs and outputs, fills their states
 * from ".ASK" status replies and builds output toggle commands. The constructor reads the
 * description field by field through TFieldCursor: the model name, then for axes, inputs and
 * outputs in turn a count followed by that many entries, then the HasCcd flag. It throws EError on
 * a missing field or a bad count. ApplyStatus then maps the reply's first four lines onto the
 * parsed entries by field position and by bit mask.
 */
#include "diagnostic/InfoObject.h"

#include "common/Errors.h"
#include "common/Utils.h"

namespace rr {

namespace {

// Reads the fields of a description in order.
class TFieldCursor {
 public:
  explicit TFieldCursor(std::string_view text)
      : text_(text), separators_(text.find('@') != std::string_view::npos ? "@" : "\r\n") {}

  // Fields count from 1, so the first call to Next reads field 1.
  std::string Next() { return ExtractField(text_, separators_, ++index_); }
  std::string Required(const char* what) {
    std::string field = Next();
    if (field.empty()) throw EError(std::string("The description has no ") + what + ".");
    return field;
  }
  int Count(const char* what) {
    const std::string field = Required(what);
    std::int32_t count = 0;
    // Counts below 0 or above kMaxEntries are refused, which bounds the loops that follow.
    if (!TryStrToInt(field, count) || count < 0 || count > TInfoObject::kMaxEntries) {
      throw EError(std::string("The description's ") + what + " '" + field +
                   "' is not a number from 0 to 8.");
    }
    return count;
  }

 private:
  std::string_view text_;
  std::string_view separators_;
  int index_ = 0;
};

bool AnyBit(std::uint32_t word, std::uint32_t mask) { return (word & mask) != 0; }

// Lines end in CR LF, or LF CR on some controllers; either pair is one end.
std::vector<std::string> ReplyLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    // Only a pair of different characters is one line end: "\r\n" or "\n\r" ends one line, while
    // "\r\r" ends two, the second of them empty.
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) {
      ++i;
    }
    lines.push_back(std::move(line));
    line.clear();
  }
  // A last line without an end is kept; an empty text after the last end adds no line.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

TInfoObject::TInfoObject(std::string_view description) : Description(description) {
  TFieldCursor fields(description);
  // The model name is read with Next, not Required, so it may be empty.
  fields.Next();  // the model name

  const int axes = fields.Count("axis count");
  for (int i = 0; i < axes; ++i) {
    TInfoAxis axis;
    axis.Name = fields.Required("axis name");
    axis.Mask = static_cast<std::uint32_t>(HexToInt(fields.Required("axis mask")));
    Axes.push_back(std::move(axis));
  }
  const int inputs = fields.Count("input count");
  for (int i = 0; i < inputs; ++i) {
    TInfoIn input;
    input.Name = fields.Required("input name");
    input.Mask = static_cast<std::uint32_t>(HexToInt(fields.Required("input mask")));
    Inputs.push_back(std::move(input));
  }
  const int outputs = fields.Count("output count");
  for (int i = 0; i < outputs; ++i) {
    TInfoInOut output;
    output.Name = fields.Required("output name");
    output.Caption = fields.Required("output caption");
    output.Mask = static_cast<std::uint32_t>(HexToInt(fields.Required("output mask")));
    Outputs.push_back(std::move(output));
  }
  // A missing flag field reads as empty and gives false.
  HasCcd = fields.Next() == "1";
}

std::string TInfoObject::AxisState(std::int32_t word) {
  // Example: 0 gives " -"; 0x480 has bit 0x80 set and gives " OFF"; 0x400 alone gives "STOP";
  // 0x001 gives "MOVE".
  if (word == 0) return " -";
  if ((word & 0x80) != 0) return " OFF";
  if ((word & 0x400) == 0) return "MOVE";
  return "STOP";
}

bool TInfoObject::ApplyStatus(std::string_view reply) {
  const std::vector<std::string> lines = ReplyLines(reply);
  // A complaint or a cut-off reply is no status: showing its words as
  // positions and its absence of bits as switches would be a lie.
  if (lines.size() < 4) return false;
  // The first space-separated field of the fourth reply line packs the output word into its first
  // four hex digits and the input word into the next four: "00A10003" gives outputs 0x00A1 and
  // inputs 0x0003.
  const std::string words = ExtractField(lines[3], " ", 1);
  const std::uint32_t outputWord = static_cast<std::uint32_t>(HexToInt(words.substr(0, 4)));
  const std::uint32_t inputWord =
      static_cast<std::uint32_t>(HexToInt(words.size() > 4 ? words.substr(4, 4) : ""));
  for (std::size_t i = 0; i < Axes.size(); ++i) {
    const int field = static_cast<int>(i) + 1;
    TInfoAxis& axis = Axes[i];
    // Axis i takes field i+1 of each of the first three lines: position, error value and state
    // word.
    axis.Position = ExtractField(lines[0], " ", field);
    axis.ErrorValue = ExtractField(lines[1], " ", field);
    axis.State = AxisState(HexToInt(ExtractField(lines[2], " ", field)));
    // An axis's home switch is read from the input word through the axis's own mask.
    axis.HomeSwitch = AnyBit(inputWord, axis.Mask) ? "ON" : "OFF";
  }
  for (TInfoIn& input : Inputs) input.State = AnyBit(inputWord, input.Mask) ? "ON" : "OFF";
  for (TInfoInOut& output : Outputs) {
    output.State = AnyBit(outputWord, output.Mask) ? "ON" : "OFF";
  }
  CcdText = ExtractField(lines[3], " ", 2);
  return true;
}

std::string TInfoObject::OutputToggleCommand(int index) const {
  // at throws std::out_of_range for a bad index; ToggleOutput checks the range before it calls
  // this.
  const TInfoInOut& output = Outputs.at(static_cast<std::size_t>(index));
  return ".OUT " + output.Name + (output.State != "ON" ? "=1\r" : "=0\r");
}

}  // namespace rr
