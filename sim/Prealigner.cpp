#include "sim/Prealigner.h"

namespace rr::sim {

TPrealigner::TPrealigner() {
  // The shadow of a wafer edge: a plateau with a ramp at each end, a flat
  // (a dip) in the middle, and a few readings below the baseline where the
  // sensor is noisy. Sample i of the default set is, for i from 0:
  //   i < 100: 20 * i;  100 <= i < 500: 2000, except 2000 - 15 * (i - 280)
  //   for 280 <= i < 300 and 1700 + 15 * (i - 300) for 300 <= i < 320;
  //   i >= 500: 2000 - 21 * (i - 500), which goes below 0 near the end.
  samples_.reserve(kDefaultSamples);
  for (int i = 0; i < static_cast<int>(kDefaultSamples); ++i) {
    int value = 2000;
    if (i < 100) {
      value = 20 * i;
    } else if (i >= 280 && i < 300) {
      value = 2000 - 15 * (i - 280);
    } else if (i >= 300 && i < 320) {
      value = 1700 + 15 * (i - 300);
    } else if (i >= 500) {
      value = 2000 - 21 * (i - 500);
    }
    samples_.push_back(static_cast<std::int16_t>(value));
  }
}

std::string TPrealigner::FileBytes() const {
  std::string bytes;
  bytes.reserve(samples_.size() * 2);
  for (const std::int16_t sample : samples_) {
    const auto word = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<char>(word & 0xFF));
    bytes.push_back(static_cast<char>(word >> 8));
  }
  return bytes;
}

std::int32_t TPrealigner::ReportedCount() const {
  return reportedCount_.value_or(static_cast<std::int32_t>(samples_.size()));
}

std::optional<std::string> TPrealigner::Answer(const std::string& command) const {
  if (command == "RWD") return diameter_;
  if (command == "RSR") return serial_;
  if (command == "RWI") return waferInfo_;
  if (command == "RAI") return result_;
  return std::nullopt;
}

bool TPrealigner::SetAnswer(const std::string& command, std::string text) {
  std::string* target = command == "RWD"   ? &diameter_
                        : command == "RSR" ? &serial_
                        : command == "RWI" ? &waferInfo_
                        : command == "RAI" ? &result_
                                           : nullptr;
  if (target == nullptr) return false;
  *target = std::move(text);
  return true;
}

}  // namespace rr::sim
