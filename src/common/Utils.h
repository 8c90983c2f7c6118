#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text and timing helpers shared by every subsystem. Controller text and file
// text are single bytes and stay in std::string.
namespace rr {

// The N-th field of `text` (counting from 1), fields separated by any run of
// the characters of `separators` (a run counts as one; separators before the
// first field are skipped). A negative N returns the rest of the text from
// field |N| on, separators included. N = 0 or an N past the last field gives
// the empty text.
std::string ExtractField(std::string_view text, std::string_view separators, int index);

// Hexadecimal text to integer: each character from the right weighs a power
// of 16; '1'..'9', 'A'..'F' and 'a'..'f' count, every other character is 0.
// Wraps modulo 2^32 on overlong text.
std::int32_t HexToInt(std::string_view text);

// Strict conversion: optional blanks around an optional sign and decimal
// digits, within the 32-bit range. Anything else throws EConvertError with
// "'X' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Like StrToInt, but returns false instead of throwing.
bool TryStrToInt(std::string_view text, std::int32_t& value);

// Empty text counts as "0"; text that is not an integer gives 0.
std::int32_t SafeStrToInt(std::string_view text);

// Plain text helpers used throughout.
std::string Trim(std::string_view text);                     // drops blanks and tabs at both ends
std::string UpperCase(std::string_view text);                // ASCII only, other bytes kept
std::string LowerCase(std::string_view text);                // ASCII only, other bytes kept
bool SameText(std::string_view a, std::string_view b);       // ASCII case-insensitive equality
std::vector<std::string> SplitLines(std::string_view text);  // at CR LF, lone LF or lone CR

// True when the first three characters of `command` occur anywhere in the
// comma-separated `moveCommands` list. A command shorter than three
// characters is tested as it is.
bool IsMoveCommand(std::string_view command, std::string_view moveCommands);

// Milliseconds since `stamp`, both on the Host's clock (TickCount()).
std::int64_t TickCount();
std::int64_t ElapsedTicks(std::int64_t stamp);

// Waits `ms` milliseconds on the Host's clock while it keeps dispatching
// window events. Sleeps between dispatches; never spins.
void Delay(int ms);

// Serial ports: the names of [SerialPorts] (given here as `configured`)
// first, then the serial devices the system has, read from sysfs: a ttyS<k>
// whose UART type is known as COM<k+1> (in k order), then USB and ACM
// adapters (in name order) by their stable name when `serialById` holds a
// link to them ("/dev/serial/by-id/usb-...-if00-port0", the same adapter
// whichever socket it is plugged into and in whatever order), otherwise by
// their device path "/dev/<name>" (also when the stable name is too long
// for a preset's 100 characters). A system name already among `configured`
// (either name of an adapter) is not listed twice. `sysClassTty` is
// "/sys/class/tty" and `serialById` "/dev/serial/by-id" except in tests.
std::vector<std::string> EnumSerialPorts(const std::vector<std::string>& configured = {},
                                         const std::string& sysClassTty = "/sys/class/tty",
                                         const std::string& serialById = "/dev/serial/by-id");

}  // namespace rr
