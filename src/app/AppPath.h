#pragma once

#include <string>

namespace rr {

// Where the program keeps its files ("REZedad.ini", desktop files, logs):
// the folder of the executable; REZEDAD_HOME overrides it; when the
// executable's folder cannot be written and no override is set,
// $XDG_DATA_HOME/REZedad/ (default ~/.local/share/REZedad/), created when
// missing. Always ends with "/".
struct TAppPathInputs {
  std::string executableDir;  // folder of the executable
  std::string homeOverride;   // REZEDAD_HOME, empty when unset
  std::string xdgDataHome;    // XDG_DATA_HOME, empty when unset
  std::string home;           // HOME
};

std::string ResolveAppPath(const TAppPathInputs& inputs);

// The same, from the running process and its environment.
std::string ResolveAppPath();

// Folder of the running executable, with trailing "/".
std::string ExecutableDir();

}  // namespace rr
