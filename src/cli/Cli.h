#pragma once

#include <string>
#include <vector>

namespace rr::cli {

// How the command line program ends; scripts tell the failures apart by it.
enum TExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,        // a transfer failed, a file could not be written
  kExitBadInput = 2,      // usage, unknown preset, missing or unreadable file
  kExitRefused = 3,       // the controller refused a command or a line
  kExitTimeOut = 4,       // the controller stopped answering during the work
  kExitNoConnection = 5,  // no controller answered on the link
};

// Runs the program on `args` (without the program's name) and returns its
// exit code. Replies go to standard output; messages and progress to
// standard error. Never throws.
int Run(const std::vector<std::string>& args);

}  // namespace rr::cli
