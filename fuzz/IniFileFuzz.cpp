// Any bytes as a configuration file: parsing and the lookups that every
// window makes must neither crash nor hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/IniFile.h"
#include "common/Errors.h"
#include "common/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const rr::TIniText ini(text);
  (void)ini.ReadString("Common", "MoveCommands");
  (void)ini.Keys("SerialPorts");
  // Look up every section and key the input itself names, the way the
  // profile readers follow a StatComm reference they read from the file.
  for (const std::string& line : rr::SplitLines(text)) {
    const auto eq = line.find('=');
    const std::string key = rr::Trim(line.substr(0, eq == std::string::npos ? 0 : eq));
    const std::string value = ini.ReadString("FirmVer: " + rr::ExtractField(line, ",", 1), key);
    (void)rr::SafeStrToInt(value);
    (void)rr::HexToInt(value);
    (void)rr::ExtractField(value, "@", -2);
    try {
      (void)rr::StrToInt(value);
    } catch (const rr::EError&) {
    }
  }
  return 0;
}
