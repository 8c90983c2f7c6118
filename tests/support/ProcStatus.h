#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace rr::test {

// A figure of this process from /proc/self/status in kB ("VmHWM", the peak
// resident size; "VmRSS", the current one); -1 when it is not there.
inline std::int64_t ProcStatusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      return std::stoll(line.substr(key.size() + 1));
    }
  }
  return -1;
}

}  // namespace rr::test
