#include "jogging/Joystick.h"

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Host.h"
#include "config/Configuration.h"
#include "jogging/Jogging.h"

namespace rr {

namespace {

// Records are taken in reads of this size.
constexpr std::size_t kReadChunk = 64 * sizeof(js_event);

}  // namespace

TJoystick::~TJoystick() { Close(); }

std::string TJoystick::ConfiguredDevice() {
  const TConfiguration* config = Host().Configuration();
  const std::string path = config != nullptr ? config->ReadCommon(kJoystickDeviceKey) : "";
  return path.empty() ? kDefaultJoystickDevice : path;
}

std::string TJoystick::UnavailableMessage(const std::string& path, const std::string& reason) {
  return "The joystick " + path + " is not available (" + reason + "). Jogging by keys goes on.";
}

bool TJoystick::Open(const std::string& path) {
  Close();
  path_ = path;
  message_.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    Fail(std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    Fail("not a joystick device");
    return false;
  }
  fd_ = fd;
  return true;
}

void TJoystick::Attach(int fd, const std::string& path) {
  Close();
  path_ = path;
  message_.clear();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fd_ = fd;
}

void TJoystick::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  partial_.clear();
  rawX_ = rawY_ = 32768;
}

void TJoystick::Fail(const std::string& reason) {
  Close();
  message_ = UnavailableMessage(path_, reason);
}

bool TJoystick::ReadAvailable() {
  if (fd_ < 0) return false;
  for (;;) {
    char buffer[kReadChunk];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      partial_.append(buffer, static_cast<std::size_t>(n));
      std::size_t used = 0;
      while (partial_.size() - used >= sizeof(js_event)) {
        js_event event{};
        std::memcpy(&event, partial_.data() + used, sizeof event);
        used += sizeof event;
        // The records that report the state at open carry JS_EVENT_INIT
        // too; they are positions like any other.
        if ((event.type & ~JS_EVENT_INIT) != JS_EVENT_AXIS) continue;
        const int raw = static_cast<int>(event.value) + 32768;
        if (event.number == 0) rawX_ = raw;
        if (event.number == 1) rawY_ = raw;
      }
      partial_.erase(0, used);
      // On until the descriptor says there is no more, so that a device
      // gone right after its last records is noticed now.
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // End of file (the writer went) or an error (ENODEV: unplugged).
    Fail(n == 0 ? "the device went away" : std::strerror(errno));
    return false;
  }
}

int TJoystick::X() const { return JoystickCounts(rawX_); }
int TJoystick::Y() const { return JoystickCounts(rawY_); }

}  // namespace rr
