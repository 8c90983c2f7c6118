#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A firmware set on the PC: its configuration file (".cfg") and the files
// that file names, all in one folder. The configuration file comes from
// outside, so it is read bounded and every name in it is checked before
// anything of the set goes near a controller.
namespace rr {

// The four firmware files of a set, in the order of the configuration
// file's lines 2 to 5.
enum class TFirmwareKind { Exe = 0, Lcd = 1, Ini = 2, Dat = 3 };
inline constexpr std::size_t kFirmwareKinds = 4;

// The line of a configuration file (System.cfg or a set's .cfg) that names
// the file of `kind`: 2 for the kernel, 3 the system macros, 4 the
// mechanical configuration, 5 the calibration parameters. Empty when the
// file has no such line.
std::string FirmwareLine(const std::vector<std::string>& lines, TFirmwareKind kind);

// No configuration file of a set is anywhere near this size.
inline constexpr std::size_t kMaxFirmwareConfigBytes = 64 * 1024;

// A name that may stand for a file in the set's folder or the controller's
// store: not empty, no folder in it, no way out of the folder.
bool IsPlainFileName(std::string_view name);

// The folder part of `path`, with its trailing "/" ("" for a bare name).
std::string FolderOf(const std::string& path);
// The name part of `path`.
std::string NameOf(const std::string& path);

// What a set's configuration file says. Read throws EFileError with a
// message that names the file and what is wrong with it.
struct TFirmwareConfig {
  std::string Path;
  std::string Folder;  // with a trailing "/"
  std::vector<std::string> Lines;
  std::array<std::string, kFirmwareKinds> Names;  // lines 2 to 5, trimmed

  static TFirmwareConfig Read(const std::string& path);
  // From bytes already in memory (the fuzz target reads this way).
  static TFirmwareConfig Parse(const std::string& path, std::string_view bytes);
  std::string PathOf(TFirmwareKind kind) const {
    return Folder + Names[static_cast<std::size_t>(kind)];
  }
};

// The first file the configuration names that is not in its folder, as
// "File <path> not exists."; empty when all four are there. A set that
// lacks one of its own files is not sent at all.
std::string MissingFirmwareFile(const TFirmwareConfig& config);

// The dialog's state for a set: which files exist, which are ticked and
// which can be ticked at all. Filled from the configuration file as the
// update dialog shows it; the dialog and the update both work on it.
struct TUpdateSelection {
  std::string ConfigFile;
  // The four firmware files: full path, empty when the file is missing.
  std::array<std::string, kFirmwareKinds> Firmware;
  std::array<bool, kFirmwareKinds> FirmwareTicked{};
  std::array<bool, kFirmwareKinds> FirmwareEnabled{};
  std::string Stations;  // STATIONS.DAT
  std::string Macros;    // KPLSAVE.MAC
  std::string Script;    // SETUP.TXT
  bool StationsTicked = false;
  bool MacrosTicked = false;
  bool ScriptTicked = false;
  std::string LocationFile;  // empty when absent
  std::string StnBookFile;   // empty when absent
  std::string Other;         // what the "additional files" label shows
  bool OtherTicked = false;
  bool OtherEnabled = false;

  bool Ticked(TFirmwareKind kind) const { return FirmwareTicked[static_cast<std::size_t>(kind)]; }
  // All four firmware files ticked: the set replaces the controller's
  // configuration as a whole.
  bool FullUpdate() const;
};

// Fills the selection from configuration file `configFile`; throws as
// TFirmwareConfig::Read does.
TUpdateSelection FillUpdateSelection(const std::string& configFile);

// Why the selection cannot be sent as it stands: a ticked file that is not
// there (any more), in the words "File <path> not exists."; empty when every
// ticked file is a readable regular file.
std::string MissingSelectedFile(const TUpdateSelection& selection);

}  // namespace rr
