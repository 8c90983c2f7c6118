// The joystick reader on the records a Linux joystick device gives, fed
// through a pipe and a FIFO: positions, partial records, the device going
// away, and the stick driving jog commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Constants.h"
#include "config/Configuration.h"
#include "jogging/Jogging.h"
#include "jogging/Joystick.h"
#include "support/MemoryConnection.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

std::string Record(std::uint8_t type, std::uint8_t number, std::int16_t value) {
  js_event event{};
  event.time = 1234;
  event.type = type;
  event.number = number;
  event.value = value;
  return std::string(reinterpret_cast<const char*>(&event), sizeof event);
}

std::string Axis(std::uint8_t number, std::int16_t value) {
  return Record(JS_EVENT_AXIS, number, value);
}

class JoystickPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    writeEnd_ = fds[1];
    joystick_.Attach(fds[0], "/dev/input/js0");
  }
  void TearDown() override {
    if (writeEnd_ >= 0) ::close(writeEnd_);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::write(writeEnd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  TJoystick joystick_;
  int writeEnd_ = -1;
};

TEST_F(JoystickPipeTest, AxesZeroAndOneBecomeCounts) {
  EXPECT_TRUE(joystick_.ReadAvailable());  // nothing there: returns at once
  EXPECT_EQ(joystick_.X(), 0);
  EXPECT_EQ(joystick_.Y(), 0);

  // The state at open, then moves; buttons and other axes change nothing.
  Send(Axis(0, 0) + Record(JS_EVENT_AXIS | JS_EVENT_INIT, 1, -32767) +
       Record(JS_EVENT_BUTTON, 0, 1) + Axis(2, 32767) + Axis(0, 32767));
  EXPECT_TRUE(joystick_.ReadAvailable());
  EXPECT_EQ(joystick_.X(), 127);
  EXPECT_EQ(joystick_.Y(), -128);
  EXPECT_EQ(joystick_.RawX(), 65535);
  EXPECT_EQ(joystick_.RawY(), 1);

  // A record cut in two by the reads counts once whole.
  const std::string next = Axis(1, 256);
  Send(next.substr(0, 3));
  EXPECT_TRUE(joystick_.ReadAvailable());
  EXPECT_EQ(joystick_.Y(), -128);
  Send(next.substr(3));
  EXPECT_TRUE(joystick_.ReadAvailable());
  EXPECT_EQ(joystick_.Y(), 1);

  // A long burst is read whole, the last position wins.
  std::string burst;
  for (int i = 0; i < 500; ++i) burst += Axis(0, static_cast<std::int16_t>(-i * 60));
  Send(burst);
  EXPECT_TRUE(joystick_.ReadAvailable());
  EXPECT_EQ(joystick_.RawX(), 32768 - 499 * 60);
}

TEST_F(JoystickPipeTest, UnpluggedDeviceSaysSoOnce) {
  Send(Axis(0, 32767));
  ::close(writeEnd_);
  writeEnd_ = -1;
  EXPECT_FALSE(joystick_.ReadAvailable());
  EXPECT_FALSE(joystick_.IsOpen());
  EXPECT_EQ(joystick_.Fd(), -1);
  EXPECT_EQ(joystick_.Message(),
            "The joystick /dev/input/js0 is not available (the device went away). Jogging by "
            "keys goes on.");
  // Back in the centre: a stick that is gone moves nothing.
  EXPECT_EQ(joystick_.X(), 0);
  EXPECT_FALSE(joystick_.ReadAvailable());
}

TEST(JoystickOpen, AbsentOrWrongDeviceGivesTheMessage) {
  test::TTempDir dir;
  TJoystick joystick;
  EXPECT_FALSE(joystick.Open(dir.File("js9")));
  EXPECT_EQ(joystick.Message(), "The joystick " + dir.File("js9") +
                                    " is not available (No such file or directory). Jogging "
                                    "by keys goes on.");
  dir.Write("plain", "not a device");
  EXPECT_FALSE(joystick.Open(dir.File("plain")));
  EXPECT_NE(joystick.Message().find("(not a joystick device)"), std::string::npos);
  EXPECT_EQ(joystick.Fd(), -1);

  // A FIFO stands in for the device; opening it never blocks.
  ASSERT_EQ(::mkfifo(dir.File("js0").c_str(), 0600), 0);
  const int writer = ::open(dir.File("js0").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(joystick.Open(dir.File("js0")));
  EXPECT_TRUE(joystick.Message().empty());
  const std::string record = Axis(1, 32767);
  ASSERT_EQ(::write(writer, record.data(), record.size()), 8);
  EXPECT_TRUE(joystick.ReadAvailable());
  EXPECT_EQ(joystick.Y(), 127);
  ::close(writer);
}

TEST(JoystickOpen, DeviceFromCommonKeyOrDefault) {
  test::TTestHost host;
  EXPECT_EQ(TJoystick::ConfiguredDevice(), "/dev/input/js0");
  auto plain = TConfiguration::FromText(DefaultConfigText() + "\r\n");
  host.SetConfiguration(plain.get());
  EXPECT_EQ(TJoystick::ConfiguredDevice(), "/dev/input/js0");
  auto custom = TConfiguration::FromText("[Common]\r\nJoystickDevice = /dev/input/js1\r\n" +
                                         DefaultConfigText() + "\r\n");
  host.SetConfiguration(custom.get());
  EXPECT_EQ(TJoystick::ConfiguredDevice(), "/dev/input/js1");
  host.SetConfiguration(nullptr);
}

// The stick through the pipe to jog commands on a terminal.
TEST_F(JoystickPipeTest, StickDrivesJogCommandsAndReleaseStopsThem) {
  test::TTestHost host;
  std::vector<std::string> sent;
  TTerminal terminal;
  auto link = std::make_unique<test::TMemoryConnection>();
  link->Open("COM1,9600,8,1");
  link->SetResponder([&sent](const std::string& written) {
    sent.push_back(written);
    return std::string("\r\n>");
  });
  terminal.SetLink(std::move(link));
  TJogging jogging;
  jogging.BindTerminal(terminal);
  sent.clear();

  ASSERT_TRUE(joystick_.ReadAvailable());
  jogging.Calibrate(joystick_.X(), joystick_.Y());
  Send(Axis(0, -32767) + Axis(1, 20000));
  ASSERT_TRUE(joystick_.ReadAvailable());
  for (int tick = 0; tick < 2; ++tick) jogging.JoystickTick(joystick_.X(), joystick_.Y());
  std::sort(sent.begin(), sent.end());
  // Stick left: row 2 negative; stick down (positive Y): row 1 positive.
  EXPECT_EQ(sent, (std::vector<std::string>{"MVRR,-20\r", "MVRT,20\r"}));

  // During a transfer nothing goes out.
  sent.clear();
  terminal.OperationBusy = true;
  for (int tick = 0; tick < 4; ++tick) jogging.JoystickTick(joystick_.X(), joystick_.Y());
  EXPECT_TRUE(sent.empty());
  terminal.OperationBusy = false;

  // Released: back in the dead zone, nothing goes out.
  Send(Axis(0, 300) + Axis(1, -200));
  ASSERT_TRUE(joystick_.ReadAvailable());
  for (int tick = 0; tick < 4; ++tick) jogging.JoystickTick(joystick_.X(), joystick_.Y());
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace rr
