// Any bytes as a firmware set's configuration file: a damaged file ends in a
// file error with its reason; what reads names four plain files, each of
// which stays inside the set's folder, and reads the same from its own lines
// written back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "common/Errors.h"
#include "firmware/FirmwareSet.h"

using rr::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rr::TFirmwareConfig config;
  try {
    config = rr::TFirmwareConfig::Parse("/sets/a/System.cfg", bytes);
  } catch (const rr::EFileError& e) {
    Check(std::string(e.what()).rfind("The firmware configuration file /sets/a/System.cfg", 0) ==
          0);
    return 0;
  }
  Check(config.Folder == "/sets/a/");
  Check(config.Lines.size() >= 5);
  std::string again;
  for (std::size_t k = 0; k < rr::kFirmwareKinds; ++k) {
    const std::string& name = config.Names[k];
    Check(rr::IsPlainFileName(name));
    const std::string path = config.PathOf(static_cast<rr::TFirmwareKind>(k));
    Check(rr::FolderOf(path) == config.Folder && rr::NameOf(path) == name);
  }
  for (const std::string& line : config.Lines) again += line + "\r\n";
  const rr::TFirmwareConfig reread = rr::TFirmwareConfig::Parse("/sets/a/System.cfg", again);
  Check(reread.Names == config.Names);
  return 0;
}
