// REZedadCli: the controller dialogue and transfers for scripts, on the
// same core as the windows.
#include <string>
#include <vector>

#include "cli/Cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return rr::cli::Run(args);
}
