/*
 * Pure helpers for the connection settings dialog build and pick presets, compose serial and
 * TCP/IP preset text, propose a free terminal name and store the dialog's record; only
 * SendStartFirmware touches the network, resolving the address and sending one UDP datagram.
 */
#include "link/PortSettings.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "common/Utils.h"

namespace rr {

std::vector<std::string> BuildPresetList(const std::vector<std::string>& serialPorts,
                                         const std::vector<std::string>& configuredPresets) {
  std::vector<std::string> list;
  list.reserve(serialPorts.size() * 2 + configuredPresets.size());
  for (const std::string& port : serialPorts) {
    list.push_back(port + ",9600,8,1");
    list.push_back(port + ",38400,8,1");
  }
  list.insert(list.end(), configuredPresets.begin(), configuredPresets.end());
  return list;
}

int DefaultPresetIndex(std::string_view defPortText, std::size_t listSize) {
  // Widened before subtracting so the minus 1 cannot overflow; text that is no number gives 0 and
  // so -1, and "3" with a list of 5 entries selects index 2.
  const std::int64_t index = static_cast<std::int64_t>(SafeStrToInt(defPortText)) - 1;
  if (index < 0 || static_cast<std::uint64_t>(index) >= listSize) return -1;
  return static_cast<int>(index);
}

std::string ComposeSerialPreset(std::string_view port, std::string_view baud, bool autoConnect,
                                bool secsi) {
  std::string preset;
  if (autoConnect) {
    preset = kAutoSerialPreset;
  } else {
    preset.append(port).append(",").append(baud);
  }
  return secsi ? "SECSI," + preset : preset;
}

std::string ComposeTcpPreset(std::string_view address, std::string_view port, bool secsi) {
  std::string preset = "TCP/IP,";
  preset.append(address).append(",").append(port);
  return secsi ? "SECSI," + preset : preset;
}

std::string ControllerAddressOfPreset(std::string_view preset) {
  int field = 1;
  // A leading SECSI field, trimmed and matched case-insensitively, moves the check one field
  // right: "SECSI,TCP/IP,addr,port" reads field 2 as TCP/IP and returns field 3.
  if (SameText(Trim(ExtractField(preset, ",", field)), "SECSI")) ++field;
  if (!SameText(Trim(ExtractField(preset, ",", field)), "TCP/IP")) return {};
  return Trim(ExtractField(preset, ",", field + 1));
}

std::string ProposeTerminalName(const std::vector<std::string>& openNames) {
  const std::set<std::string> taken(openNames.begin(), openNames.end());
  // The loop stops at 998; Terminal999 is returned without a check when every lower name is taken.
  for (int n = 1; n < 999; ++n) {
    std::string name = "Terminal" + std::to_string(n);
    if (!taken.contains(name)) return name;
  }
  return "Terminal999";
}

void WriteDialogState(TByteWriter& out, std::string_view name, std::int32_t selectedIndex) {
  out.WriteFixedStr(name, kDialogNameFieldSize);
  out.WriteI32(selectedIndex);
}

TPortDialogState ReadDialogState(TByteReader& in) {
  TPortDialogState state;
  state.Name = in.ReadFixedStr(kDialogNameFieldSize);
  state.SelectedIndex = in.ReadI32();
  return state;
}

std::string StartFirmwareDatagram() {
  std::string datagram = "cmd start_firmware";
  // Three zero bytes pad the 18-character command to the 21 bytes of the datagram.
  datagram.append(3, '\0');
  return datagram;
}

bool SendStartFirmware(const std::string& address, std::uint16_t port) {
  if (address.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  const std::string datagram = StartFirmwareDatagram();
  bool sent = false;
  // Each resolved address, IPv4 or IPv6, gets a fresh socket in turn; the loop stops at the first
  // one that takes the whole datagram, and a short or failed send moves on.
  for (addrinfo* ai = found; ai != nullptr && !sent; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    const ssize_t n =
        ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, ai->ai_addr, ai->ai_addrlen);
    sent = n == static_cast<ssize_t>(datagram.size());
    ::close(fd);
  }
  freeaddrinfo(found);
  return sent;
}

}  // namespace rr
