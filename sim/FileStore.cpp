#include "sim/FileStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Utils.h"
#include "sim/UniqueFd.h"

namespace rr::sim {

namespace {

// The controller's list of its firmware files, lines ended the way the
// controller writes them. Line 1 is a title nobody reads.
constexpr const char* kSystemConfigText =
    "QX7P system files\r\n"
    "BRIMLOK.EXE\r\n"
    "SYSTEM.LCD\r\n"
    "MECHANIC.INI\r\n"
    "PARAM.DAT\r\n";

// The robot's parameters, one assignment a line as a host sends them back
// (each behind a "."): a name, an index for the per-axis ones, a value.
constexpr const char* kParametersText =
    "nRobotType=7\r\n"
    "nAxes=4\r\n"
    "lEncoderRes[1]=10000\r\n"
    "lEncoderRes[2]=10000\r\n"
    "lEncoderRes[3]=36000\r\n"
    "lEncoderRes[4]=10000\r\n"
    "lHomeOffset[1]=-1250\r\n"
    "lHomeOffset[2]=0\r\n"
    "lHomeOffset[3]=900\r\n"
    "lHomeOffset[4]=0\r\n"
    "nSpeedLimit=80\r\n"
    "nAccelLimit=50\r\n";

// Enough macros to run past a thousand bytes, so a fresh store's listing
// shows a size with a thousands separator.
std::string MacroText() {
  std::string text;
  for (int station = 1; station <= 24; ++station) {
    const std::string n = std::to_string(station);
    text += "MACRO PICK" + n + "\r\n  SVN\r\n  GET " + n + " 1\r\n  STA\r\nEND\r\n";
  }
  return text;
}

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Regular files only, seen without following a link: a link placed in the
// folder must not let the controller hand out a file from elsewhere.
bool IsRegularFile(const std::string& path, std::uint64_t* size = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace

TFileStore::TFileStore() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/rezedad-store-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ThrowErrno("mkdtemp");
  folder_ = pattern;
  owned_ = true;
}

TFileStore::TFileStore(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  if (folder_.empty()) throw std::invalid_argument("the file store needs a folder");
  if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) ThrowErrno("mkdir " + folder_);
  struct stat st {};
  if (::stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    ThrowErrno(folder_);
  }
}

TFileStore::~TFileStore() {
  if (!owned_) return;
  // remove_all removes links, it does not follow them: the FTP side's
  // "home/kernel" link back into the store does no harm here.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool TFileStore::IsValidName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    if (c == '/' || c == '\\' || c == '>' || c == '?' || c == '#' || c == ':') return false;
  }
  return true;
}

std::optional<std::string> TFileStore::Find(std::string_view name) const {
  if (!IsValidName(name)) return std::nullopt;
  const std::string exact(name);
  if (IsRegularFile(PathOf(exact))) return exact;
  for (const TEntry& entry : List()) {
    if (SameText(entry.name, name)) return entry.name;
  }
  return std::nullopt;
}

std::optional<std::string> TFileStore::Read(std::string_view name) const {
  const std::optional<std::string> stored = Find(name);
  if (!stored) return std::nullopt;
  // O_NOFOLLOW: the file could have been swapped for a link since Find.
  const TUniqueFd fd(::open(PathOf(*stored).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool TFileStore::Write(std::string_view name, std::string_view bytes) {
  if (!IsValidName(name)) return false;
  const std::string stored = Find(name).value_or(std::string(name));
  try {
    WriteFileAtomically(PathOf(stored), bytes);
  } catch (const EFileError&) {
    return false;
  }
  return true;
}

bool TFileStore::Remove(std::string_view name) {
  const std::optional<std::string> stored = Find(name);
  return stored && ::unlink(PathOf(*stored).c_str()) == 0;
}

std::vector<TFileStore::TEntry> TFileStore::List() const {
  std::vector<TEntry> entries;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_.c_str()), &::closedir);
  if (!dir) return entries;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    TEntry entry{name, 0};
    if (IsValidName(name) && IsRegularFile(PathOf(name), &entry.size)) {
      entries.push_back(std::move(entry));
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const TEntry& a, const TEntry& b) { return a.name < b.name; });
  return entries;
}

std::optional<std::string> TFileStore::ParametersFile() const {
  const std::optional<std::string> config = Read(kSystemConfig);
  if (!config) return std::nullopt;
  const std::vector<std::string> lines = SplitLines(*config);
  if (lines.size() < static_cast<std::size_t>(kParametersLine)) return std::nullopt;
  const std::string& name = lines[kParametersLine - 1];
  if (!IsValidName(name)) return std::nullopt;
  return name;
}

void TFileStore::Seed() {
  if (!Find(kSystemConfig)) {
    Write(kSystemConfig, kSystemConfigText);
    if (!Find(kParameters)) Write(kParameters, kParametersText);
  }
  if (!Find(kMacros)) Write(kMacros, MacroText());
}

}  // namespace rr::sim
