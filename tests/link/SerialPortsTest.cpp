// Serial ports as a Linux user meets them: adapters listed by their stable
// /dev/serial/by-id names, and a port the user may not open named with the
// group that grants it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/Utils.h"
#include "link/RS232Connection.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

namespace rr {
namespace {

using Lines = std::vector<std::string>;

// A fake /sys/class/tty with one UART and three adapters, and a fake
// /dev/serial/by-id whose links lead to two of them.
class SerialPortsById : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder(sys_, "ttyS0");
    sys_.Write("ttyS0/type", "4\n");
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0"}) {
      Folder(sys_, name);
      Folder(sys_, std::string(name) + "/device");
    }
    Link("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB1");
    Link("usb-Arduino_Mega_2560_7563331-if00", "../../ttyACM0");
    // A second name for the same adapter: the first in name order is shown.
    Link("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-zz", "../../ttyUSB1");
    // A link to an adapter that is gone, and a file that is no link.
    Link("usb-Gone_Adapter-if00-port0", "../../ttyUSB9");
    byId_.Write("README", "not a link");
  }
  static void Folder(const test::TTempDir& dir, const std::string& name) {
    ASSERT_EQ(::mkdir(dir.File(name).c_str(), 0755), 0) << name;
  }
  void Link(const std::string& name, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), byId_.File(name).c_str()), 0) << name;
  }
  Lines Ports(const Lines& configured) const {
    return EnumSerialPorts(configured, sys_.Path(), byId_.Path());
  }
  std::string ById(const std::string& name) const { return byId_.File(name); }

  test::TTempDir sys_;
  test::TTempDir byId_;
};

TEST_F(SerialPortsById, AdaptersGoByTheirStableNamesWhenTheyHaveOne) {
  EXPECT_EQ(Ports({}), (Lines{"COM1", ById("usb-Arduino_Mega_2560_7563331-if00"), "/dev/ttyUSB0",
                              ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")}));
}

TEST_F(SerialPortsById, AnAdapterConfiguredByEitherNameIsNotListedAgain) {
  EXPECT_EQ(
      Ports({"/dev/ttyUSB1", ById("usb-Arduino_Mega_2560_7563331-if00")}),
      (Lines{"/dev/ttyUSB1", ById("usb-Arduino_Mega_2560_7563331-if00"), "COM1", "/dev/ttyUSB0"}));
}

TEST_F(SerialPortsById, ANameTooLongForAPresetLeavesTheDevicePath) {
  // A preset keeps 100 characters; the name and ",115200,8,1" must fit.
  const std::string prefix = byId_.Path();
  const std::string fits(100 - 11 - prefix.size(), 'f');
  const std::string tooLong(100 - 10 - prefix.size(), 'l');
  ASSERT_EQ(::symlink("../../ttyUSB0", byId_.File(fits).c_str()), 0);
  EXPECT_EQ(Ports({})[2], ById(fits));
  ASSERT_EQ(::unlink(byId_.File(fits).c_str()), 0);
  ASSERT_EQ(::symlink("../../ttyUSB0", byId_.File(tooLong).c_str()), 0);
  EXPECT_EQ(Ports({})[2], "/dev/ttyUSB0");
}

TEST_F(SerialPortsById, WithoutTheFolderTheDevicePathsStay) {
  EXPECT_EQ(EnumSerialPorts({}, sys_.Path(), byId_.File("missing")),
            (Lines{"COM1", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

TEST(SerialPermission, TheMessageNamesTheOwningGroup) {
  EXPECT_EQ(SerialPermissionMessage("/dev/ttyUSB0", "dialout"),
            "Permission denied: /dev/ttyUSB0 belongs to the group \"dialout\". Add your user to "
            "that group (sudo usermod -aG dialout $USER), then log out and in again.");
  EXPECT_EQ(SerialPermissionMessage("/dev/ttyS3", ""),
            "Permission denied: /dev/ttyS3 cannot be opened.");

  test::TTempDir dir;
  dir.Write("port", "");
  const group* own = ::getgrgid(::getegid());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(GroupOwningFile(dir.File("port")), own->gr_name);
  EXPECT_EQ(GroupOwningFile(dir.File("missing")), "");
}

// Opening a device the user may not open: a pseudo-terminal's slave belongs
// to root and the group "tty" (mode 620), so a user of neither gets
// EACCES. The test needs root to become such a user, in a child process.
TEST(SerialPermission, OpeningADeniedPortSaysWhichGroupGrantsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to open the port as another user";
  test::TPtyPair pty;
  const std::string group = GroupOwningFile(pty.SlavePath());
  ASSERT_FALSE(group.empty());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    std::string report;
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      test::TTestHost host;
      TRS232Connection link;
      const bool first = link.Open(pty.SlavePath() + ",9600,8,1");
      const bool second = link.Open(pty.SlavePath() + ",9600,8,1");
      report = std::string(first || second ? "opened" : "refused") + "\n";
      for (const std::string& text : host.MessageTexts()) report += text + "\n";
    } else {
      report = "cannot drop privileges\n";
    }
    const ssize_t written = ::write(fds[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[1024];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Refused, and said once although it was tried twice.
  EXPECT_EQ(report, "refused\n" + SerialPermissionMessage(pty.SlavePath(), group) + "\n");
}

}  // namespace
}  // namespace rr
