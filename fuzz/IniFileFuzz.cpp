// Any bytes as "REZedad.ini": parsing and every lookup the windows make must
// neither crash nor hang nor take memory the file cannot justify.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/Configuration.h"
#include "config/IniFile.h"
#include "common/Errors.h"
#include "common/Utils.h"

namespace {

// The input as a file without touching the disk: a memory file read through
// its /proc path, as the configuration reads any file.
const std::string& ScratchFile(std::string_view bytes) {
  static const int fd = ::memfd_create("rezedad-inifuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const rr::TIniText ini(text);
  (void)ini.ReadString("Common", "MoveCommands");
  (void)ini.Keys("SerialPorts");

  // The same bytes through the configuration, the way the program reads it.
  const rr::TConfiguration config(ScratchFile(text));
  (void)config.Presets();
  (void)config.SerialPortNames();
  try {
    (void)config.StationMapSize();
  } catch (const rr::EConvertError&) {
  }
  for (const auto& entry : config.FirmwareIndex()) {
    // The base model after "Ver_", as a stations file looks its profile up.
    const std::string_view pointer = entry.VersionPointer;
    (void)config.FindProfileKey(
        rr::ExtractField(pointer.substr(std::min<std::size_t>(4, pointer.size())), ";", 1));
    for (const std::string& row : config.StationParameterRows(entry.VersionPointer)) {
      // The fields a station model converts strictly.
      for (int field : {2, 5, 6, 7}) {
        try {
          (void)rr::StrToInt(rr::ExtractField(row, ",", field));
        } catch (const rr::EConvertError&) {
        }
      }
    }
    const std::string infoNam = config.ReadProfileKey(entry.VersionPointer, "InfoNamQX3");
    (void)rr::HexToInt(rr::ExtractField(infoNam, "@", 4));
    (void)rr::SafeStrToInt(config.ReadProfileKey(entry.VersionPointer, "AnDim"));
  }
  return 0;
}
