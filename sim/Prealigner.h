#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The prealigner of a simulated robot: the line CCD samples of the last
// wafer it aligned, and what it found. ".CCD" writes the samples into the
// file "CCD.BIN" of the store, 16-bit little-endian each. The values are
// fixed until a test sets others.
namespace rr::sim {

class TPrealigner {
 public:
  static constexpr const char* kFileName = "CCD.BIN";
  static constexpr std::size_t kDefaultSamples = 600;
  static constexpr const char* kDefaultDiameter = "200";
  static constexpr const char* kDefaultSerial = "PA-0042";
  static constexpr const char* kDefaultWaferInfo = "125,2710,900";
  static constexpr const char* kDefaultResult = "0040";

  TPrealigner();

  const std::vector<std::int16_t>& Samples() const { return samples_; }
  void SetSamples(std::vector<std::int16_t> samples) { samples_ = std::move(samples); }
  // The samples as ".CCD" writes them.
  std::string FileBytes() const;

  // What ".PSPR" reports: the number of samples unless a test set
  // another (a firmware that miscounts).
  std::int32_t ReportedCount() const;
  void SetReportedCount(std::optional<std::int32_t> count) { reportedCount_ = count; }

  // The answers to "RWD", "RSR", "RWI" and "RAI" (`command` upper case);
  // nothing for any other command.
  std::optional<std::string> Answer(const std::string& command) const;
  // Sets one of those answers; false for another command.
  bool SetAnswer(const std::string& command, std::string text);

 private:
  std::vector<std::int16_t> samples_;
  std::optional<std::int32_t> reportedCount_;
  std::string diameter_ = kDefaultDiameter;
  std::string serial_ = kDefaultSerial;
  std::string waferInfo_ = kDefaultWaferInfo;
  std::string result_ = kDefaultResult;
};

}  // namespace rr::sim
