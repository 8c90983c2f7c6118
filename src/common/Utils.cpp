/*
 * Implements the text, timing and serial-port helpers. All integer parsing goes through
 * TryStrToInt: StrToInt throws on its failure, SafeStrToInt turns failure into 0, and the port
 * scan reuses it on sysfs values. Timing always reads the Host's clock, so TickCount and Delay
 * follow a test clock when one is installed. EnumSerialPorts reads sysfs entries, sorts the UARTs
 * and the adapters, and appends them to the configured names through a case-insensitive duplicate
 * check, using stable by-id names where they fit.
 */
#include "common/Utils.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"

namespace rr {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The loop alternates two finds: skip a run of separators to reach the start of the next field,
// then skip the field itself. For "a,,b c" with separators ", " and index -2, field 2 starts at
// 'b' and "b c" is returned.
std::string ExtractField(std::string_view text, std::string_view separators, int index) {
  if (index == 0) return {};
  // Widened first: -INT_MIN does not fit in an int.
  const std::int64_t wanted = index < 0 ? -static_cast<std::int64_t>(index) : index;

  std::size_t pos = 0;
  for (std::int64_t field = 1;; ++field) {
    pos = text.find_first_not_of(separators, pos);
    if (pos == std::string_view::npos) return {};
    if (field == wanted) {
      if (index < 0) return std::string(text.substr(pos));
      const std::size_t end = text.find_first_of(separators, pos);
      return std::string(text.substr(pos, end == std::string_view::npos ? end : end - pos));
    }
    pos = text.find_first_of(separators, pos);
    if (pos == std::string_view::npos) return {};
  }
}

// A '0' adds digit 0 like any unlisted character, so it still shifts the value correctly. For
// example, "1F" gives 1*16+15 = 31, and "FFFFFFFF" gives -1.
std::int32_t HexToInt(std::string_view text) {
  std::uint32_t value = 0;
  for (const char c : text) {
    std::uint32_t digit = 0;
    if (c >= '1' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    }
    value = value * 16 + digit;
  }
  // Unsigned to signed conversion is modular since C++20.
  return static_cast<std::int32_t>(value);
}

// Blanks are trimmed first, so " -12 " parses as -12. A sign with no digits, or empty text, fails
// at the pos == end check.
bool TryStrToInt(std::string_view text, std::int32_t& value) {
  std::size_t pos = 0;
  std::size_t end = text.size();
  while (pos < end && IsBlank(text[pos])) ++pos;
  while (end > pos && IsBlank(text[end - 1])) --end;

  bool negative = false;
  if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos == end) return false;

  // The magnitude is capped just above the largest one allowed so that any
  // number of digits can be scanned without overflowing.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; pos < end; ++pos) {
    if (!IsDigit(text[pos])) return false;
    magnitude = std::min(magnitude * 10 + (text[pos] - '0'), kLimit + 1);
  }
  // Negative numbers may reach 2^31 and positive ones only 2^31-1. So "-2147483648" succeeds,
  // while "2147483648" fails, as does any longer run of digits, because it stays clamped at
  // 2^31+1. `value` is written only on success.
  if (magnitude > (negative ? kLimit : kLimit - 1)) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value))
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

std::int32_t SafeStrToInt(std::string_view text) {
  std::int32_t value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

std::string Trim(std::string_view text) {
  std::size_t pos = 0;
  std::size_t end = text.size();
  while (pos < end && IsBlank(text[pos])) ++pos;
  while (end > pos && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(pos, end - pos));
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), ToUpper);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), ToLower);
  return result;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ToUpper(x) == ToUpper(y);
         });
}

// A CR followed by LF makes one break. A break at the very end adds no empty last line, while an
// empty line between breaks is kept: "a\r\n\nb\r" gives "a", "", "b".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, pos - start));
      ++pos;
      if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
      start = pos;
    } else {
      ++pos;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool IsMoveCommand(std::string_view command, std::string_view moveCommands) {
  if (command.empty()) return false;
  // The first three characters are searched as a substring of the whole list, so a match may also
  // span a comma.
  return moveCommands.find(command.substr(0, 3)) != std::string_view::npos;
}

std::int64_t TickCount() { return Host().Clock().Now(); }

std::int64_t ElapsedTicks(std::int64_t stamp) { return TickCount() - stamp; }

// Events are dispatched before the time is checked, so even Delay(0) or a negative delay runs
// ProcessEvents once. For Delay(12), the sleeps are roughly 5, 5 and 2 ms, with a dispatch before
// each.
void Delay(int ms) {
  // Short sleeps keep the windows responsive; the Host's clock does the
  // sleeping so a test clock makes the wait cost no real time.
  constexpr std::int64_t kSlice = 5;
  const std::int64_t start = TickCount();
  for (;;) {
    Host().ProcessEvents();
    const std::int64_t remaining = ms - ElapsedTicks(start);
    if (remaining <= 0) break;
    Host().Clock().Sleep(static_cast<int>(std::min(remaining, kSlice)));
  }
}

namespace {

namespace fs = std::filesystem;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The k of "ttyS<k>", or nothing for any other name.
std::optional<std::int32_t> SerialIndex(std::string_view name) {
  if (!StartsWith(name, "ttyS")) return std::nullopt;
  const std::string_view digits = name.substr(4);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
  std::int32_t k = 0;
  // k = INT32_MAX is refused because the caller names the port COM<k+1>, and k+1 would overflow.
  if (!TryStrToInt(digits, k) || k == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return k;
}

// sysfs reports 0 as the UART type of a ttyS<k> that no hardware stands
// behind; the kernel makes those entries whether or not a port exists.
bool HasKnownUartType(const fs::path& entry) {
  std::string bytes;
  if (!ReadWholeFile((entry / "type").string(), bytes)) return false;
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  std::int32_t type = 0;
  return TryStrToInt(bytes, type) && type != 0;
}

bool HasDevice(const fs::path& entry) {
  std::error_code ec;
  // symlink_status does not follow the link, so a "device" link counts as present even if its
  // target cannot be resolved.
  return fs::exists(fs::symlink_status(entry / "device", ec));
}

constexpr std::size_t kMaxPresetLength = 100;
constexpr std::size_t kLineSettingsRoom = 11;  // ",115200,8,1"

// The links of a /dev/serial/by-id folder by the device name they lead to
// ("ttyUSB0" -> "/dev/serial/by-id/usb-..."); the first link in name order
// wins when several lead to one device.
std::map<std::string, std::string> StableNames(const std::string& serialById) {
  std::vector<fs::path> links;
  std::error_code ec;
  for (fs::directory_iterator it(serialById, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec)) links.push_back(it->path());
  }
  // Sorting before emplace makes the first name in path order win, because map::emplace keeps an
  // existing key.
  std::sort(links.begin(), links.end());
  std::map<std::string, std::string> names;
  for (const fs::path& link : links) {
    const fs::path target = fs::read_symlink(link, ec);
    if (ec || target.filename().empty()) continue;
    names.emplace(target.filename().string(), link.string());
  }
  return names;
}

}  // namespace

std::vector<std::string> EnumSerialPorts(const std::vector<std::string>& configured,
                                         const std::string& sysClassTty,
                                         const std::string& serialById) {
  std::vector<std::pair<std::int32_t, std::string>> uarts;
  std::vector<std::string> adapters;

  std::error_code ec;
  for (fs::directory_iterator it(sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (const auto k = SerialIndex(name)) {
      if (HasKnownUartType(it->path())) uarts.emplace_back(*k, "COM" + std::to_string(*k + 1));
    } else if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) {
      if (HasDevice(it->path())) adapters.push_back("/dev/" + name);
    }
  }
  // Pairs sort by their integer first, so ttyS2 (COM3) comes before ttyS10 (COM11), which plain
  // name order would reverse.
  std::sort(uarts.begin(), uarts.end());
  std::sort(adapters.begin(), adapters.end());

  std::vector<std::string> ports = configured;
  const auto add = [&ports](const std::string& name) {
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [&name](const std::string& p) { return SameText(p, name); });
    if (!listed) ports.push_back(name);
  };
  for (const auto& uart : uarts) add(uart.second);
  const std::map<std::string, std::string> stable = StableNames(serialById);
  for (const auto& adapter : adapters) {
    // Stable names are keyed by the link target's file name, so "/dev/ttyUSB0" is looked up as
    // "ttyUSB0".
    const auto link = stable.find(adapter.substr(5));  // past "/dev/"
    // A terminal keeps 100 characters of its preset: a name that leaves no
    // room for the line settings (",115200,8,1") would be cut short.
    if (link == stable.end() || link->second.size() + kLineSettingsRoom > kMaxPresetLength) {
      add(adapter);
      continue;
    }
    // If the adapter is already configured by its device path, its stable name is not added as
    // well, since that would list the same device twice.
    const bool listedByPath = std::any_of(
        ports.begin(), ports.end(), [&adapter](const auto& p) { return SameText(p, adapter); });
    if (!listedByPath) add(link->second);
  }
  return ports;
}

}  // namespace rr
