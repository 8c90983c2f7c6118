/*
 * Checks the port-settings helpers as pure functions: the preset list offered to the user, the
 * one-based DefPort lookup into it, composing serial and TCP preset strings and reading a
 * controller address back, proposing a free "TerminalN" name, the fixed-size dialog-state record,
 * and the start-firmware datagram. Only the last group touches the network, sending a real UDP
 * datagram to a loopback listener.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "link/PortSettings.h"

namespace rr {
namespace {

// Ports 3001 to 3016, each different, so an entry out of place in the list shows.
std::vector<std::string> SixteenPresets() {
  std::vector<std::string> presets;
  for (int i = 1; i <= 16; ++i) presets.push_back("TCP/IP,127.0.0.1," + std::to_string(3000 + i));
  return presets;
}

TEST(PortSettingsPresetList, TwoEntriesPerSerialPortThenThePresets) {
  const auto presets = SixteenPresets();
  const auto list = BuildPresetList({"COM1", "/dev/ttyUSB0"}, presets);
  // Two serial ports at two baud rates each, then the sixteen presets: 2 * 2 + 16 = 20.
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list[0], "COM1,9600,8,1");
  EXPECT_EQ(list[1], "COM1,38400,8,1");
  EXPECT_EQ(list[2], "/dev/ttyUSB0,9600,8,1");
  EXPECT_EQ(list[3], "/dev/ttyUSB0,38400,8,1");
  for (std::size_t i = 0; i < presets.size(); ++i) EXPECT_EQ(list[4 + i], presets[i]);
  EXPECT_EQ(DefaultPresetIndex("1", list.size()), 0);
}

TEST(PortSettingsPresetList, NoPortsNoPresetsGivesAnEmptyList) {
  EXPECT_TRUE(BuildPresetList({}, {}).empty());
  EXPECT_EQ(BuildPresetList({}, {"COM2,9600"}), std::vector<std::string>{"COM2,9600"});
}

// DefPort is one-based, so "20" is the last of 20 entries and "21" and "0" miss; surrounding
// spaces still parse, and an empty list makes every value miss.
TEST(PortSettingsDefaultIndex, DefPortCountsFromOneAndMissesOutsideTheList) {
  struct Case {
    const char* defPort;
    std::size_t size;
    int expected;
  } cases[] = {
      {"1", 20, 0},   {"4", 20, 3}, {"20", 20, 19},         {"21", 20, -1},
      {"0", 20, -1},  {"", 20, -1}, {"x", 20, -1},          {"-3", 20, -1},
      {" 2 ", 20, 1}, {"1", 0, -1}, {"2147483647", 20, -1}, {"-2147483648", 20, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultPresetIndex(c.defPort, c.size), c.expected)
        << "DefPort '" << c.defPort << "', " << c.size << " entries";
  }
}

// Auto-connect replaces port and baud with the fixed AUTO text, and SECS-I adds its prefix in
// front of whatever else is composed.
TEST(PortSettingsCompose, SerialPresets) {
  struct Case {
    const char* port;
    const char* baud;
    bool autoConnect;
    bool secsi;
    const char* expected;
  } cases[] = {
      {"COM1", "9600", false, false, "COM1,9600"},
      {"COM3", "115200", false, true, "SECSI,COM3,115200"},
      {"COM1", "9600", true, false, "AUTO, Serial port auto conection."},
      {"COM9", "300", true, true, "SECSI,AUTO, Serial port auto conection."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComposeSerialPreset(c.port, c.baud, c.autoConnect, c.secsi), c.expected);
  }
}

TEST(PortSettingsCompose, TcpPresets) {
  EXPECT_EQ(ComposeTcpPreset("192.168.1.100", "3000", false), "TCP/IP,192.168.1.100,3000");
  EXPECT_EQ(ComposeTcpPreset("10.0.0.7", "23", true), "SECSI,TCP/IP,10.0.0.7,23");
}

// The address is the field after "TCP/IP", with or without a SECSI prefix, matched without regard
// to case and trimmed of spaces; serial and empty presets give "".
TEST(PortSettingsCompose, ControllerAddressOfPreset) {
  struct Case {
    const char* preset;
    const char* expected;
  } cases[] = {
      {"TCP/IP,127.0.0.1,3000", "127.0.0.1"},
      {"SECSI,TCP/IP,10.0.0.7,23", "10.0.0.7"},
      {"tcp/ip, 127.0.0.2 ,3000,2121", "127.0.0.2"},
      {"COM1,9600,8,1", ""},
      {"SECSI,COM1,9600", ""},
      {"AUTO, Serial port auto conection.", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ControllerAddressOfPreset(c.preset), c.expected) << c.preset;
}

TEST(PortSettingsTerminalName, SmallestFreeNumber) {
  EXPECT_EQ(ProposeTerminalName({}), "Terminal1");
  EXPECT_EQ(ProposeTerminalName({"Terminal1", "Terminal3"}), "Terminal2");
  EXPECT_EQ(ProposeTerminalName({"Terminal2", "Robot A"}), "Terminal1");
  EXPECT_EQ(ProposeTerminalName({"terminal1"}), "Terminal1") << "names compare exactly";
}

// With all 999 names taken the proposal stays at 999; dropping "Terminal999" proposes it again,
// and erasing position 499 frees "Terminal500".
TEST(PortSettingsTerminalName, AllTakenGives999) {
  std::vector<std::string> open;
  for (int n = 1; n <= 999; ++n) open.push_back("Terminal" + std::to_string(n));
  EXPECT_EQ(ProposeTerminalName(open), "Terminal999");
  open.pop_back();
  EXPECT_EQ(ProposeTerminalName(open), "Terminal999");
  open.erase(open.begin() + 499);
  EXPECT_EQ(ProposeTerminalName(open), "Terminal500");
}

// The record is a length byte, a 100-byte name field padded with zeros and a 4-byte little-endian
// index: 1 + 100 + 4 = 105 bytes, with -1 written as FF FF FF FF.
TEST(PortSettingsDialogState, ExactBytes) {
  TByteWriter out;
  WriteDialogState(out, "Terminal2", 5);
  std::string expected;
  expected += '\x09';
  expected += "Terminal2";
  expected.append(100 - 9, '\0');
  expected += std::string("\x05\x00\x00\x00", 4);
  EXPECT_EQ(out.Data(), expected);

  TByteWriter none;
  WriteDialogState(none, "", -1);
  std::string expectedNone(101, '\0');
  expectedNone += std::string("\xFF\xFF\xFF\xFF", 4);
  EXPECT_EQ(none.Data(), expectedNone);
}

TEST(PortSettingsDialogState, RoundTripAndLongNameIsCut) {
  TByteWriter out;
  // The 120-byte name is cut to 100, and 258 (0x0102) shows the index keeps more than its low
  // byte.
  WriteDialogState(out, std::string(120, 'N'), 258);
  WriteDialogState(out, "Robot", -1);
  ASSERT_EQ(out.Data().size(), 2u * 105u);
  TByteReader in(out.Data());
  const TPortDialogState first = ReadDialogState(in);
  EXPECT_EQ(first.Name, std::string(100, 'N'));
  EXPECT_EQ(first.SelectedIndex, 258);
  const TPortDialogState second = ReadDialogState(in);
  EXPECT_EQ(second.Name, "Robot");
  EXPECT_EQ(second.SelectedIndex, -1);
  EXPECT_TRUE(in.AtEnd());
}

TEST(PortSettingsDialogState, TruncatedRecordThrows) {
  TByteWriter out;
  WriteDialogState(out, "Terminal1", 0);
  // The cuts fall at the start of the length byte, inside the name, just after the name and one
  // byte short of the index.
  for (std::size_t cut : {0u, 50u, 101u, 104u}) {
    const std::string data = out.Data().substr(0, cut);
    TByteReader in(data);
    EXPECT_THROW(ReadDialogState(in), EReadError) << cut << " bytes";
  }
}

TEST(PortSettingsStartFirmware, DatagramBytes) {
  // The 18 characters of the command followed by three zero bytes make 21.
  EXPECT_EQ(StartFirmwareDatagram(), std::string("cmd start_firmware\0\0\0", 21));
}

TEST(PortSettingsStartFirmware, ReachesALoopbackListenerOnPort2345) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kStartFirmwarePort);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is fixed, so another process may hold it; the test skips rather than fails then.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    GTEST_SKIP() << "UDP port 2345 on 127.0.0.1 is in use; cannot listen for the datagram";
  }
  EXPECT_TRUE(SendStartFirmware("127.0.0.1"));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1) << "no datagram arrived";
  char buffer[64];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  ASSERT_EQ(n, 21);
  EXPECT_EQ(std::string(buffer, 21), std::string("cmd start_firmware\0\0\0", 21));
}

// An empty address makes SendStartFirmware return false instead of throwing.
TEST(PortSettingsStartFirmware, EmptyAddressFailsWithoutThrowing) {
  EXPECT_FALSE(SendStartFirmware(""));
}

}  // namespace
}  // namespace rr
