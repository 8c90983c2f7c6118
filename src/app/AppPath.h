#pragma once

#include <string>
#include <vector>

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

// Read-only data kept beside the program ("CommandHints.txt", the help
// files): the first of `folders` that holds `name` (AppPath, then the
// executable's folder, then the installed data folder, then the data folder
// of the tree the executable was installed in). Empty when none.
std::string FindDataFile(const std::string& name, const std::vector<std::string>& folders);
// The same over those three folders for the running program.
std::string FindDataFile(const std::string& appPath, const std::string& name);

}  // namespace rr
