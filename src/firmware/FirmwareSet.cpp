/*
 * Reads and checks a firmware set's configuration file, and gathers the files an update would
 * send. Read and Parse throw when the file is not regular, is too large, holds a NUL byte, has
 * fewer than five lines, or has no plain file name on a kind's line; the trimmed names fill Names.
 * FillUpdateSelection ticks each file it finds in the configuration file's folder.
 * MissingSelectedFile checks the ticked files again and names the first one that is gone.
 */
#include "firmware/FirmwareSet.h"

#include <sys/stat.h>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Utils.h"

namespace rr {

namespace {

constexpr std::size_t kConfigLines = 5;

// A regular file, not a folder, FIFO or device standing in its place.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Existing(const std::string& path) { return IsRegularFile(path) ? path : std::string(); }

std::string NotExists(const std::string& path) { return "File " + path + " not exists."; }

[[noreturn]] void Damaged(const std::string& path, const std::string& why) {
  throw EFileError("The firmware configuration file " + path + " is damaged: " + why);
}

}  // namespace

std::string FirmwareLine(const std::vector<std::string>& lines, TFirmwareKind kind) {
  const std::size_t index = static_cast<std::size_t>(kind) + 1;
  return index < lines.size() ? lines[index] : std::string();
}

bool IsPlainFileName(std::string_view name) {
  // A ".." anywhere is refused, so "a..b" fails too, along with path separators, a colon and
  // control bytes; the name cannot reach outside the folder it is joined to.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The folder keeps its trailing slash so names can be appended directly: "a/b/c.cfg" gives
  // "a/b/", and a bare name gives an empty folder.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TFirmwareConfig TFirmwareConfig::Read(const std::string& path) {
  if (!IsRegularFile(path)) throw EFileError(NotExists(path));
  std::string bytes;
  std::string reason;
  // A failed read is reported as damage, using the reason ReadWholeFile gives.
  if (!ReadWholeFile(path, bytes, kMaxFirmwareConfigBytes, &reason)) Damaged(path, reason);
  return Parse(path, bytes);
}

TFirmwareConfig TFirmwareConfig::Parse(const std::string& path, std::string_view bytes) {
  // Parse checks the size limit itself, since it can be given bytes that did not come through
  // Read.
  if (bytes.size() > kMaxFirmwareConfigBytes) {
    Damaged(path, "Larger than " + SizeInWords(kMaxFirmwareConfigBytes));
  }
  if (bytes.find('\0') != std::string_view::npos) Damaged(path, "it is not a text file");
  TFirmwareConfig config;
  config.Path = path;
  config.Folder = FolderOf(path);
  config.Lines = SplitLines(bytes);
  if (config.Lines.size() < kConfigLines) {
    Damaged(path,
            "it has " + std::to_string(config.Lines.size()) + " lines, a firmware set needs five");
  }
  for (std::size_t k = 0; k < kFirmwareKinds; ++k) {
    std::string name = Trim(config.Lines[k + 1]);
    if (!IsPlainFileName(name)) {
      Damaged(path, "line " + std::to_string(k + 2) + " holds no plain file name");
    }
    config.Names[k] = std::move(name);
  }
  return config;
}

std::string MissingFirmwareFile(const TFirmwareConfig& config) {
  for (std::size_t k = 0; k < kFirmwareKinds; ++k) {
    const std::string path = config.PathOf(static_cast<TFirmwareKind>(k));
    if (!IsRegularFile(path)) return NotExists(path);
  }
  return {};
}

bool TUpdateSelection::FullUpdate() const {
  for (const bool ticked : FirmwareTicked) {
    if (!ticked) return false;
  }
  return true;
}

TUpdateSelection FillUpdateSelection(const std::string& configFile) {
  const TFirmwareConfig config = TFirmwareConfig::Read(configFile);
  const std::string& folder = config.Folder;
  TUpdateSelection s;
  s.ConfigFile = configFile;
  for (std::size_t k = 0; k < kFirmwareKinds; ++k) {
    s.Firmware[k] = Existing(config.PathOf(static_cast<TFirmwareKind>(k)));
    // A firmware file that is not found is both unticked and disabled.
    s.FirmwareTicked[k] = s.FirmwareEnabled[k] = !s.Firmware[k].empty();
  }
  s.Stations = Existing(folder + "STATIONS.DAT");
  s.Macros = Existing(folder + "KPLSAVE.MAC");
  s.Script = Existing(folder + "SETUP.TXT");
  s.StationsTicked = !s.Stations.empty();
  s.MacrosTicked = !s.Macros.empty();
  s.ScriptTicked = !s.Script.empty();
  s.LocationFile = Existing(folder + "LOCATION.DAT");
  s.StnBookFile = Existing(folder + "STNBOOK.DAT");
  // With both files present, Other is the full location path, a comma, and only the station book's
  // name, for example "/f/LOCATION.DAT,STNBOOK.DAT".
  s.Other = s.LocationFile;
  if (!s.StnBookFile.empty()) {
    s.Other = s.Other.empty() ? s.StnBookFile : s.Other + "," + NameOf(s.StnBookFile);
  }
  s.OtherTicked = s.OtherEnabled = !s.Other.empty();
  return s;
}

std::string MissingSelectedFile(const TUpdateSelection& s) {
  const auto missing = [](bool ticked, const std::string& path) {
    return ticked && !IsRegularFile(path);
  };
  // Files may have gone since the selection was filled, so every ticked path is checked again.
  if (!IsRegularFile(s.ConfigFile)) return NotExists(s.ConfigFile);
  for (std::size_t k = 0; k < kFirmwareKinds; ++k) {
    if (missing(s.FirmwareTicked[k], s.Firmware[k])) return NotExists(s.Firmware[k]);
  }
  if (missing(s.StationsTicked, s.Stations)) return NotExists(s.Stations);
  if (missing(s.MacrosTicked, s.Macros)) return NotExists(s.Macros);
  if (missing(s.ScriptTicked, s.Script)) return NotExists(s.Script);
  if (s.OtherTicked) {
    // Only files that were found are checked here; an empty path means the file was never offered.
    if (!s.LocationFile.empty() && !IsRegularFile(s.LocationFile)) return NotExists(s.LocationFile);
    if (!s.StnBookFile.empty() && !IsRegularFile(s.StnBookFile)) return NotExists(s.StnBookFile);
  }
  return {};
}

}  // namespace rr
