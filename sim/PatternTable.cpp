/*
 * Holds 50 rows of 17 signed values and serves the "TRP" command on them. Handle splits the
 * argument into two or three trimmed fields, checks the pattern number and parameter index, and
 * then reads one slot or writes it, counting each kind of accepted command. Every row with P0
 * equal to 0 is all zeros, and Handle, Set and Clear all preserve this. Get, Set and Defined skip
 * the command's checks and counters.
 */
#include "sim/PatternTable.h"

#include <algorithm>
#include <vector>

#include "common/Utils.h"

namespace rr::sim {

namespace {

// A "TRP" argument has two or three fields; a longer one is refused
// without being split any further.
constexpr std::size_t kMaxFields = 3;

// A fourth field is never built: after three fields, another comma returns nothing, so "1,2,3,4"
// is refused while "1,2,3" gives three fields. Empty text gives one empty field.
std::optional<std::vector<std::string>> Fields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    if (fields.size() == kMaxFields) return std::nullopt;
    const std::size_t comma = text.find(',', start);
    fields.push_back(Trim(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Both bounds are inclusive; text that is not an integer gives nothing.
std::optional<int> IntegerIn(std::string_view text, int low, int high) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value) || value < low || value > high) return std::nullopt;
  return value;
}

TPatternTable::TReply Refuse(const char* complaint) { return {false, complaint}; }

}  // namespace

bool TPatternTable::IsKnownType(std::int32_t type) {
  return type == 10 || type == 30 || type == 50 || type == 51;
}

TPatternTable::TReply TPatternTable::Handle(std::string_view argument) {
  const std::optional<std::vector<std::string>> fields = Fields(argument);
  // A lone field such as "5" is refused like an over-long argument.
  if (!fields || fields->size() < 2) return Refuse(kInvalidArgument);
  const std::optional<int> number = IntegerIn((*fields)[0], 0, kPatterns - 1);
  const std::optional<int> index = IntegerIn((*fields)[1], 0, kParameters - 1);
  if (!number || !index) return Refuse(kInvalidArgument);
  TValues& pattern = patterns_[static_cast<std::size_t>(*number)];
  std::int32_t& slot = pattern[static_cast<std::size_t>(*index)];

  // Reads need no defined pattern, so P3 of an empty row answers "0".
  if (fields->size() == 2) {
    ++reads_;
    return {true, std::to_string(slot)};
  }

  std::int32_t value = 0;
  if (!TryStrToInt((*fields)[2], value)) return Refuse(kInvalidArgument);
  if (*index == 0) {
    // Writing type 0 clears the whole row and counts as a delete even when the row was already
    // empty.
    if (value == 0) {
      pattern.fill(0);
      ++deletes_;
      return {};
    }
    if (!IsKnownType(value)) return Refuse(kInvalidType);
    // A new type replaces only P0, so changing a pattern from 10 to 30 keeps P1 to P16.
    slot = value;
    ++typeWrites_;
    return {};
  }
  if (pattern[0] == 0) return Refuse(kUndefinedPattern);
  slot = value;
  ++parameterWrites_;
  return {};
}

std::optional<TPatternTable::TValues> TPatternTable::Get(int number) const {
  if (number < 0 || number >= kPatterns) return std::nullopt;
  return patterns_[static_cast<std::size_t>(number)];
}

bool TPatternTable::Set(int number, const TValues& values) {
  if (number < 0 || number >= kPatterns) return false;
  TValues& pattern = patterns_[static_cast<std::size_t>(number)];
  pattern = values;
  // Whatever else `values` holds, a P0 of 0 clears the row.
  if (pattern[0] == 0) pattern.fill(0);
  return true;
}

bool TPatternTable::Defined(int number) const {
  return number >= 0 && number < kPatterns && patterns_[static_cast<std::size_t>(number)][0] != 0;
}

int TPatternTable::DefinedCount() const {
  return static_cast<int>(std::count_if(patterns_.begin(), patterns_.end(),
                                        [](const TValues& pattern) { return pattern[0] != 0; }));
}

// Clears the rows only; the command counters keep their counts.
void TPatternTable::Clear() {
  for (TValues& pattern : patterns_) pattern.fill(0);
}

}  // namespace rr::sim
