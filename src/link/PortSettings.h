#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteStream.h"

// The rules behind the connection settings dialog: the preset list, the
// presets composed by the serial and TCP/IP settings dialogs, the proposed
// terminal name, the dialog's record in the desktop file and the UDP start
// command of the firmware update. Plain data in, plain data out.
namespace rr {

// The UDP port on which a controller listens for the start command.
inline constexpr std::uint16_t kStartFirmwarePort = 2345;

// Two entries per serial port (port + ",9600,8,1", port + ",38400,8,1"),
// then the configured presets in order.
std::vector<std::string> BuildPresetList(const std::vector<std::string>& serialPorts,
                                         const std::vector<std::string>& configuredPresets);

// The entry DefPort selects: DefPort as an integer (0 when not a number)
// minus 1, or -1 when that is outside a list of `listSize` entries.
int DefaultPresetIndex(std::string_view defPortText, std::size_t listSize);

// The text of the serial auto-connect preset, as controllers and older
// desktop files know it.
inline constexpr std::string_view kAutoSerialPreset = "AUTO, Serial port auto conection.";

// port + "," + baud, or the auto-connect preset; "SECSI," in front for SECSI.
std::string ComposeSerialPreset(std::string_view port, std::string_view baud, bool autoConnect,
                                bool secsi);
// "TCP/IP," + address + "," + port; "SECSI," in front for SECSI.
std::string ComposeTcpPreset(std::string_view address, std::string_view port, bool secsi);

// The controller address of a TCP/IP preset ("TCP/IP,addr,port" with an
// optional "SECSI," in front), or the empty text for any other preset.
std::string ControllerAddressOfPreset(std::string_view preset);

// "Terminal" + the smallest n in 1..999 that no open terminal is named with;
// "Terminal999" when all are taken.
std::string ProposeTerminalName(const std::vector<std::string>& openNames);

// The dialog's record in the desktop file: the name as a 101-byte fixed text
// field (length byte, 100 text bytes, unused ones zero; longer names are
// cut), then the selected preset's index as a 32-bit little-endian signed
// integer, -1 when none is selected.
struct TPortDialogState {
  std::string Name;
  std::int32_t SelectedIndex = -1;
};
inline constexpr std::size_t kDialogNameFieldSize = 101;
void WriteDialogState(TByteWriter& out, std::string_view name, std::int32_t selectedIndex);
// Throws EReadError when the record is cut short.
TPortDialogState ReadDialogState(TByteReader& in);

// The 21 bytes of the start command: "cmd start_firmware" and three zeros.
std::string StartFirmwareDatagram();

// Sends the start command as one UDP datagram to address:port. Returns
// false when the address cannot be resolved or the datagram is not sent
// whole; never throws.
bool SendStartFirmware(const std::string& address, std::uint16_t port = kStartFirmwarePort);

}  // namespace rr
