#pragma once

#include <string>

// Built-in texts and names that several subsystems share.
namespace rr {

inline constexpr const char* kAppTitle = "VE Roro Dav";
inline constexpr const char* kIniFileName = "REZedad.ini";
inline constexpr const char* kResetIniArgument = "ResetINI";
inline constexpr const char* kProfileSectionPrefix = "FirmVer: ";
inline constexpr const char* kCommonSection = "Common";

// Motion commands when the configuration names none.
extern const char* const kDefaultMoveCommands;

// The complete default configuration file, CR LF line ends, without the
// extra line end that is written after it.
const std::string& DefaultConfigText();

}  // namespace rr
