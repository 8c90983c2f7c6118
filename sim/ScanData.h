#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the wafer-mapping sensor of a simulated robot recorded: a scan
// position per station letter and the samples of the last scan's two data
// sets. The values are fixed until a test sets others, so what a host
// plots can be predicted.
namespace rr::sim {

class TScanData {
 public:
  static constexpr std::int32_t kDefaultScanPosition = 10000;

  TScanData();

  // The scan position of the station named `letter`.
  std::int32_t ScanPosition(char letter) const;
  void SetScanPosition(char letter, std::int32_t position);

  // Data set 1 or 2 (anything else is empty).
  const std::vector<std::int32_t>& DataSet(int set) const;
  void SetDataSet(int set, std::vector<std::int32_t> samples);

  // What "RDS n" answers: the number of samples, then one sample a line.
  // Nothing for a set other than "1" or "2".
  std::optional<std::vector<std::string>> Reply(const std::string& argument) const;

  // The station letter of ".sScanPosZ[i]": 0 to 25 "A" to "Z", 26 to 51 "a"
  // to "z"; nothing for another index or a command of another form
  // (`command` in upper case).
  static std::optional<char> ScanPosLetter(const std::string& command);

 private:
  std::map<char, std::int32_t> positions_;
  std::vector<std::int32_t> sets_[2];
};

}  // namespace rr::sim
