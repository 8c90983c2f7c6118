#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/IniFile.h"

namespace rr {

// One entry of the firmware index: FirmVer<n> = version pointer, version name.
struct TFirmwareIndexEntry {
  int Number = 0;              // n of FirmVer<n>
  std::string VersionPointer;  // "Ver_QX7;QX7P;QX7E;QX7PE", also the profile's section
  std::string VersionName;     // "QX7 Series", what the profile picker shows
};

// "REZedad.ini": the user's presets, motion commands, prealigner texts and
// the firmware profiles. The program never writes single keys; it writes the
// whole default text when the file is missing or on "ResetINI", and
// otherwise only reads, always the current content of the file.
class TConfiguration {
 public:
  // Makes sure AppPath + "REZedad.ini" exists (writing the default text
  // followed by one CR LF when it is missing or when the first argument is
  // exactly "ResetINI"), opens it and reads MoveCommands once. Throws
  // EFileError with a clear message when the file cannot be written.
  static std::unique_ptr<TConfiguration> Open(const std::string& appPath,
                                              const std::vector<std::string>& arguments);

  // Opens an existing file as it is, without writing anything.
  explicit TConfiguration(std::string path);
  // A configuration that lives in memory only, with `text` as its file.
  static std::unique_ptr<TConfiguration> FromText(std::string text);

  const std::string& Path() const { return ini_.Path(); }

  std::string ReadString(std::string_view section, std::string_view key) const;
  std::string ReadCommon(std::string_view key) const;
  int ReadCommonInteger(std::string_view key) const;  // SafeStrToInt of the value

  // Key K of the profile named by version pointer P: section "FirmVer: " + P.
  std::string ReadProfileKey(std::string_view versionPointer, std::string_view key) const;

  // The version pointer of the first FirmVer entry that lists `model`, or the
  // empty text. The tests are plain case-sensitive substring tests:
  // model + ";" in entry + ";", or model + "," in entry + ",".
  std::string FindProfileKey(std::string_view model) const;

  // FirmVer1, FirmVer2, ... up to the first absent number.
  std::vector<TFirmwareIndexEntry> FirmwareIndex() const;

  // The station parameter rows of profile P: StatComm1, StatComm2, ... up to
  // the first absent number, taken from the profile that P's StatComm key
  // names when it has one (one step of reference only).
  std::vector<std::string> StationParameterRows(std::string_view versionPointer) const;

  // Port1, Port2, ... up to the first absent number.
  std::vector<std::string> Presets() const;

  // The MoveCommands list read at opening, or the built-in one.
  const std::string& MoveCommands() const { return moveCommands_; }
  bool IsMoveCommand(std::string_view command) const;

  // Station map size from StationsType: 1 gives 8, 2 gives 16, 3 gives 32,
  // any other number 8. Throws EConvertError when the value is present and
  // not an integer.
  int StationMapSize() const;

  // The device a serial name like "COM3" stands for in [SerialPorts], or
  // the empty text.
  std::string SerialPortDevice(std::string_view comName) const;
  // The names listed in [SerialPorts], in file order.
  std::vector<std::string> SerialPortNames() const;

 private:
  explicit TConfiguration(TIniFile ini);

  TIniFile ini_;
  std::string moveCommands_;
};

}  // namespace rr
