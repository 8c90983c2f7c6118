#include "link/RS232Connection.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/Host.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "link/FdWrite.h"

namespace rr {

namespace {

// The most one read takes from the device.
constexpr std::size_t kReadChunk = 1024;
// A write that makes no progress for this long gives up: a line held by
// flow control or a dead adapter must not hang the program. A slow line
// that keeps draining is never cut short.

struct TSpeed {
  std::int32_t rate;
  speed_t constant;
};
constexpr TSpeed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> SpeedConstant(std::int32_t rate) {
  for (const TSpeed& s : kSpeeds) {
    if (s.rate == rate) return s.constant;
  }
  return std::nullopt;
}

// The device a port number stands for; empty for a number no port has.
std::string ComDevice(std::int32_t portNumber) {
  if (portNumber < 1) return {};
  if (const TConfiguration* config = Host().Configuration()) {
    std::string device = config->SerialPortDevice("COM" + std::to_string(portNumber));
    if (!device.empty()) return device;
  }
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

// Clears the flag however Read is left.
class TBusyGuard {
 public:
  explicit TBusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TBusyGuard() { flag_ = false; }
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;

 private:
  bool& flag_;
};

// A port the user may not open is said once a run: the automatic search
// tries every port at every speed, and one message a port is plenty.
void ReportPermission(const std::string& device) {
  static std::set<std::string> reported;
  if (!reported.insert(device).second) return;
  Host().MessageBox(SerialPermissionMessage(device, GroupOwningFile(device)), TMsgIcon::Error,
                    mbOK);
}

}  // namespace

std::string SerialPermissionMessage(const std::string& device, const std::string& group) {
  if (group.empty()) return "Permission denied: " + device + " cannot be opened.";
  return "Permission denied: " + device + " belongs to the group \"" + group +
         "\". Add your user to that group (sudo usermod -aG " + group +
         " $USER), then log out and in again.";
}

std::string GroupOwningFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // getgrgid_r with a buffer that grows: group entries can be long.
  std::vector<char> buffer(1024);
  for (;;) {
    group entry{};
    group* found = nullptr;
    const int error = ::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == 0 && found != nullptr && found->gr_name != nullptr) return found->gr_name;
    return std::to_string(st.st_gid);
  }
}

TRS232Connection::TRS232Connection() = default;

TRS232Connection::~TRS232Connection() { Close(); }

bool TRS232Connection::Open(const std::string& preset) {
  const std::string_view text = preset;
  std::string device;
  if (text.starts_with("COM")) {
    const std::string_view rest = text.substr(3);
    Close();
    PortNumber = StrToInt(ExtractField(rest, ",", 1));
    BaudRate = StrToInt(ExtractField(rest, ",", 2));
    device = ComDevice(PortNumber);
  } else if (text.starts_with("/")) {
    // Any absolute path: adapters and pseudo-terminals are often reached
    // through names of their own (udev rules, a link beside the program).
    Close();
    device = ExtractField(text, ",", 1);
    BaudRate = StrToInt(ExtractField(text, ",", 2));
  } else {
    return false;
  }
  if (device.empty()) return false;

  // Only a character device is a port: a mistyped path must neither send
  // the controller dialogue into a file nor wait on a pipe. Looked at
  // before it is opened (opening can have effects of its own), and again
  // once it is, in case the name changed in between.
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) ReportPermission(device);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Nobody else may open the port while it is ours; pseudo-terminals and
  // some adapters refuse this, which is harmless.
  ::ioctl(fd, TIOCEXCL);
  PortHandle = fd;
  ApplyLineSettings();
  return true;
}

void TRS232Connection::ApplyLineSettings() {
  termios tio{};
  if (::tcgetattr(PortHandle, &tio) != 0) return;
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VSTART] = 0x11;
  tio.c_cc[VSTOP] = 0x13;
  // Reads return what is there at once; waiting is done with poll.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (const auto speed = SpeedConstant(BaudRate)) {
    ::cfsetispeed(&tio, *speed);
    ::cfsetospeed(&tio, *speed);
  }
  ::tcsetattr(PortHandle, TCSANOW, &tio);
}

void TRS232Connection::Close() {
  if (PortHandle >= 0) ::close(PortHandle);
  PortHandle = -1;
  buffer_.clear();
  taken_ = 0;
  hungUp_ = false;
}

bool TRS232Connection::WriteBytes(std::string_view text) {
  if (PortHandle < 0) return false;
  return WriteAllToFd(PortHandle, text, false);
}

void TRS232Connection::FillBuffer() {
  if (PortHandle < 0 || hungUp_ || Buffered()) return;
  buffer_.clear();
  taken_ = 0;
  // A raw tty answers a read with 0 both when it is empty and when it hung
  // up; poll tells the two apart.
  pollfd p{PortHandle, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  char chunk[kReadChunk];
  const ssize_t n = ::read(PortHandle, chunk, sizeof chunk);
  if (n > 0) {
    buffer_.assign(chunk, static_cast<std::size_t>(n));
    CountInput(buffer_.size());
    return;
  }
  const int error = errno;
  if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)) return;
  // From here on the device fails on every attempt. One message says it;
  // the link stops reading and waiting on it until it is opened again.
  hungUp_ = true;
  if (n < 0) Host().MessageBox("ReadFile Error: " + std::to_string(error), TMsgIcon::Error, mbOK);
}

std::string TRS232Connection::Read(bool single) {
  // A message box further down may dispatch events that land here again.
  if (ReadBusy) return {};
  TBusyGuard busy(ReadBusy);
  FillBuffer();
  if (!Buffered()) return {};
  const std::size_t count = single ? 1 : buffer_.size() - taken_;
  std::string out = buffer_.substr(taken_, count);
  taken_ += count;
  return out;
}

bool TRS232Connection::DataAvailable() {
  if (Buffered()) return true;
  if (PortHandle < 0 || hungUp_) return false;
  int queued = 0;
  return ::ioctl(PortHandle, FIONREAD, &queued) == 0 && queued > 0;
}

void TRS232Connection::Purge() {
  if (PortHandle >= 0) ::tcflush(PortHandle, TCIOFLUSH);
  buffer_.clear();
  taken_ = 0;
}

int TRS232Connection::LineBytesPerSecond() const {
  // Ten bit times a byte: start bit, eight data bits, stop bit.
  return BaudRate >= 10 ? BaudRate / 10 : TConnection::LineBytesPerSecond();
}

int TRS232Connection::WaitHandle() const { return hungUp_ ? -1 : PortHandle; }

void TRS232Connection::WaitForInput(int ms) {
  // Bytes already taken from the device are input too.
  if (Buffered()) return;
  TConnection::WaitForInput(ms);
}

}  // namespace rr
