/*
 * Gives the program typed reads of its INI configuration. Open makes sure the file exists, writing
 * the default text when it is missing or a reset is requested, checks that it can be read and
 * caches the MoveCommands list. Every other read goes to the TIniFile each time. Numbered key
 * series such as FirmVer<n>, Port<n> and StatComm<n> are gathered by one helper, and firmware
 * profiles live in sections named by a prefix followed by their version pointer.
 */
#include "config/Configuration.h"

#include <cerrno>
#include <cstring>

#include "common/Constants.h"
#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Utils.h"

namespace rr {

namespace {

// Numbered lists (Port<n>, FirmVer<n>, StatComm<n>) end at the first
// absent number; an entry after a gap is never seen.
template <typename Read>
std::vector<std::string> ReadNumbered(const std::string& prefix, Read read) {
  std::vector<std::string> values;
  for (int n = 1;; ++n) {
    std::string value = read(prefix + std::to_string(n));
    // An empty value also ends the list, because the reader returns empty text both for an absent
    // key and for an empty one.
    if (value.empty()) break;
    values.push_back(std::move(value));
  }
  return values;
}

std::string ProfileSection(std::string_view versionPointer) {
  return std::string(kProfileSectionPrefix) + std::string(versionPointer);
}

}  // namespace

std::unique_ptr<TConfiguration> TConfiguration::Open(const std::string& appPath,
                                                     const std::vector<std::string>& arguments) {
  const std::string path = WithTrailingSlash(appPath) + kIniFileName;
  // Only the first argument is checked, and only an exact match resets the file.
  const bool reset = !arguments.empty() && arguments.front() == kResetIniArgument;
  if (reset || !FileExists(path)) {
    // Written whole through a temporary, so a failed reset leaves the user's
    // old file as it was.
    WriteFileAtomically(path, DefaultConfigText() + "\r\n");
  }
  std::string probe;
  std::string reason;
  // This read only serves to fail early with the path and the reason. Its content is discarded,
  // because TIniFile reads the file itself on each lookup.
  if (!ReadWholeFile(path, probe, kMaxConfigBytes, &reason)) {
    throw EFileError("Cannot read the configuration file " + path + ": " + reason);
  }
  auto configuration = std::make_unique<TConfiguration>(path);
  const std::string moveCommands = configuration->ReadCommon("MoveCommands");
  // An empty or absent MoveCommands keeps the built-in list that the constructor set.
  if (!moveCommands.empty()) configuration->moveCommands_ = moveCommands;
  return configuration;
}

TConfiguration::TConfiguration(std::string path)
    : ini_(std::move(path)), moveCommands_(kDefaultMoveCommands) {}

TConfiguration::TConfiguration(TIniFile ini)
    : ini_(std::move(ini)), moveCommands_(kDefaultMoveCommands) {}

std::unique_ptr<TConfiguration> TConfiguration::FromText(std::string text) {
  // A plain new is used because this constructor is private, and make_unique cannot reach it.
  std::unique_ptr<TConfiguration> configuration(
      new TConfiguration(TIniFile::FromText(std::move(text))));
  const std::string moveCommands = configuration->ReadCommon("MoveCommands");
  if (!moveCommands.empty()) configuration->moveCommands_ = moveCommands;
  return configuration;
}

std::string TConfiguration::ReadString(std::string_view section, std::string_view key) const {
  return ini_.ReadString(section, key);
}

std::string TConfiguration::ReadCommon(std::string_view key) const {
  return ini_.ReadString(kCommonSection, key);
}

int TConfiguration::ReadCommonInteger(std::string_view key) const {
  return SafeStrToInt(ReadCommon(key));
}

std::string TConfiguration::ReadProfileKey(std::string_view versionPointer,
                                           std::string_view key) const {
  return ini_.ReadString(ProfileSection(versionPointer), key);
}

std::string TConfiguration::FindProfileKey(std::string_view model) const {
  const std::string m(model);
  for (const std::string& entry :
       ReadNumbered("FirmVer", [this](const std::string& k) { return ReadCommon(k); })) {
    // Plain substring tests, as the index has always been searched: the base
    // model matches inside "Ver_<model>;", the last model through the ",",
    // and a model that ends a longer name matches too.
    const bool listed = (entry + ";").find(m + ";") != std::string::npos ||
                        (entry + ",").find(m + ",") != std::string::npos;
    // Example: entry "Ver_QX7;QX7P,QX7 Series" with model "QX7P" matches through "QX7P," and gives
    // "Ver_QX7;QX7P".
    if (listed) return entry.substr(0, entry.find(','));
  }
  return {};
}

std::vector<TFirmwareIndexEntry> TConfiguration::FirmwareIndex() const {
  std::vector<TFirmwareIndexEntry> index;
  int n = 0;
  for (const std::string& entry :
       ReadNumbered("FirmVer", [this](const std::string& k) { return ReadCommon(k); })) {
    TFirmwareIndexEntry e;
    // Numbers count from 1 in list order. They equal n of FirmVer<n> because the list stops at the
    // first gap.
    e.Number = ++n;
    // With no comma, find gives npos and the whole entry becomes the pointer.
    e.VersionPointer = entry.substr(0, entry.find(','));
    // The name is the second comma-separated field.
    e.VersionName = ExtractField(entry, ",", 2);
    index.push_back(std::move(e));
  }
  return index;
}

std::vector<std::string> TConfiguration::StationParameterRows(
    std::string_view versionPointer) const {
  std::string rowsProfile(versionPointer);
  const std::string reference = ReadProfileKey(versionPointer, "StatComm");
  // A non-empty StatComm key redirects the rows to the profile it names. The redirect is not
  // followed further, so that profile's own StatComm key is ignored.
  if (!reference.empty()) rowsProfile = reference;
  return ReadNumbered("StatComm", [this, &rowsProfile](const std::string& k) {
    return ReadProfileKey(rowsProfile, k);
  });
}

std::vector<std::string> TConfiguration::Presets() const {
  return ReadNumbered("Port", [this](const std::string& k) { return ReadCommon(k); });
}

bool TConfiguration::IsMoveCommand(std::string_view command) const {
  return rr::IsMoveCommand(command, moveCommands_);
}

int TConfiguration::StationMapSize() const {
  const std::string value = ReadCommon("StationsType");
  // An absent value returns 8 before StrToInt is called, so only a present, non-integer value can
  // throw.
  if (value.empty()) return 8;
  switch (StrToInt(value)) {
    case 2:
      return 16;
    case 3:
      return 32;
    default:
      return 8;
  }
}

std::string TConfiguration::SerialPortDevice(std::string_view comName) const {
  return ini_.ReadString("SerialPorts", comName);
}

std::vector<std::string> TConfiguration::SerialPortNames() const {
  std::vector<std::string> names;
  for (std::string& key : ini_.Keys("SerialPorts")) {
    // Keys with empty values are left out, matching the names for which SerialPortDevice would
    // return empty text.
    if (!ini_.ReadString("SerialPorts", key).empty()) names.push_back(std::move(key));
  }
  return names;
}

}  // namespace rr
