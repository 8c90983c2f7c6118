/*
 * Works out the folder where the program keeps its own files, and finds read-only data files.
 * ResolveAppPath() gathers the executable's folder and the REZEDAD_HOME, XDG_DATA_HOME and HOME
 * variables into a TAppPathInputs and passes them to the overload that takes inputs. That overload
 * uses the override first, then a writable executable folder, then the XDG data folder.
 * FindDataFile tries candidate folders in order and returns the first regular file it finds.
 */
#include "app/AppPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/FileUtil.h"

namespace rr {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// mkdir -p; existing folders are fine.
void MakeFolders(const std::string& folder) {
  std::string path;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps past a leading '/'. For "/a/b/" the prefixes are "/a", then
    // "/a/b", then the whole "/a/b/" once find returns npos, which also ends the loop.
    pos = folder.find('/', pos + 1);
    path = folder.substr(0, pos);
    // Failures, such as a folder that already exists or lacks permission, are ignored; nothing
    // here checks that the final folder was made.
    if (!path.empty()) ::mkdir(path.c_str(), 0755);
  }
}

}  // namespace

std::string ResolveAppPath(const TAppPathInputs& inputs) {
  if (!inputs.homeOverride.empty()) {
    // The override folder is created but not tested for writability, unlike the executable's
    // folder below.
    MakeFolders(inputs.homeOverride);
    return WithTrailingSlash(inputs.homeOverride);
  }
  if (!inputs.executableDir.empty() && IsWritableDirectory(inputs.executableDir)) {
    return WithTrailingSlash(inputs.executableDir);
  }
  std::string data = inputs.xdgDataHome;
  if (data.empty()) data = WithTrailingSlash(inputs.home) + ".local/share";
  std::string folder = WithTrailingSlash(data) + "REZedad/";
  MakeFolders(folder);
  return folder;
}

std::string ExecutableDir() {
  std::vector<char> buffer(4096);
  // One byte is held back, and only the n bytes readlink reports are used, because readlink does
  // not add a terminating NUL.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "./";
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  // Keeps the slash, so "/usr/bin/rr" gives "/usr/bin/"; a path with no '/' gives npos + 1, which
  // is 0, and so an empty string.
  return path.substr(0, path.rfind('/') + 1);
}

std::string ResolveAppPath() {
  TAppPathInputs inputs;
  inputs.executableDir = ExecutableDir();
  inputs.homeOverride = Env("REZEDAD_HOME");
  inputs.xdgDataHome = Env("XDG_DATA_HOME");
  inputs.home = Env("HOME");
  return ResolveAppPath(inputs);
}

std::string FindDataFile(const std::string& name, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    // Empty entries are skipped, so a build-time folder that is not defined adds no lookup.
    if (folder.empty()) continue;
    const std::string path = WithTrailingSlash(folder) + name;
    struct stat info {};
    // S_ISREG rejects a directory that has the wanted name.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  }
  return {};
}

std::string FindDataFile(const std::string& appPath, const std::string& name) {
#ifdef REZEDAD_DATA_DIR
  const std::string installed = REZEDAD_DATA_DIR;
#else
  const std::string installed;
#endif
#ifdef REZEDAD_DATA_DIR_FROM_BIN
  // An installed tree moved away from its prefix (a scratch install, a
  // package unpacked elsewhere) still has its data beside its programs.
  const std::string besideBin = ExecutableDir() + REZEDAD_DATA_DIR_FROM_BIN;
#else
  const std::string besideBin;
#endif
  // AppPath comes first, so a copy in the program's own folder is found before the executable's
  // folder or the installed ones.
  return FindDataFile(name, {appPath, ExecutableDir(), installed, besideBin});
}

}  // namespace rr
