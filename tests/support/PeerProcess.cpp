/*
 * Finds a program by name on PATH.
 */
#include "support/PeerProcess.h"

#include <unistd.h>

#include <cstdlib>

namespace rr::test {

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // With PATH unset, only /usr/bin and then /bin are searched.
  std::string rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string folder = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    const std::string candidate = folder + "/" + name;
    // The first executable match, in PATH order, wins.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace rr::test
