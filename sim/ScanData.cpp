/*
 * Keeps what a simulated robot's wafer-mapping sensor reports: a scan position per station letter
 * and two sample sets. Tests set the values through the setters, and commands read them through
 * Reply and ScanPosLetter.
 */
#include "sim/ScanData.h"

#include "common/Utils.h"

namespace rr::sim {

TScanData::TScanData() {
  // Near the slots of a station at the default scan position with the
  // default pitch (187 units), a little off as a real sensor sees them.
  sets_[0] = {10012, 10190, 10371};
  sets_[1] = {9995, 10184, 10380};
}

std::int32_t TScanData::ScanPosition(char letter) const {
  const auto found = positions_.find(letter);
  return found != positions_.end() ? found->second : kDefaultScanPosition;
}

void TScanData::SetScanPosition(char letter, std::int32_t position) {
  positions_[letter] = position;
}

const std::vector<std::int32_t>& TScanData::DataSet(int set) const {
  static const std::vector<std::int32_t> kNone;
  // Set numbers other than 1 or 2 get a static empty vector, since a reference to a local would
  // dangle once the call returns.
  return set == 1 || set == 2 ? sets_[set - 1] : kNone;
}

void TScanData::SetDataSet(int set, std::vector<std::int32_t> samples) {
  if (set == 1 || set == 2) sets_[set - 1] = std::move(samples);
}

std::optional<std::vector<std::string>> TScanData::Reply(const std::string& argument) const {
  const std::string set = Trim(argument);
  if (set != "1" && set != "2") return std::nullopt;
  const std::vector<std::int32_t>& samples = DataSet(set == "1" ? 1 : 2);
  std::vector<std::string> lines{std::to_string(samples.size())};
  for (const std::int32_t sample : samples) lines.push_back(std::to_string(sample));
  return lines;
}

std::optional<char> TScanData::ScanPosLetter(const std::string& command) {
  static const std::string kPrefix = ".SSCANPOSZ[";
  // The prefix check comes first, so back() is never reached on an empty command: rfind of the
  // prefix fails there.
  if (command.rfind(kPrefix, 0) != 0 || command.back() != ']') return std::nullopt;
  std::int32_t index = 0;
  if (!TryStrToInt(command.substr(kPrefix.size(), command.size() - kPrefix.size() - 1), index)) {
    return std::nullopt;
  }
  // For example, ".SSCANPOSZ[27]" gives index 27, which is not below 26, so the next line maps it
  // to 'a' + 1 = 'b'.
  if (index >= 0 && index < 26) return static_cast<char>('A' + index);
  if (index >= 26 && index < 52) return static_cast<char>('a' + index - 26);
  return std::nullopt;
}

}  // namespace rr::sim
