/*
 * Opens a pseudo-terminal master for the test to play the controller on, and keeps the slave's
 * path for the code under test to open. The master is made raw and non-blocking, so Write and Read
 * loop over poll, waiting for room or for bytes. CloseMaster serves both the destructor and tests
 * that hang up the line.
 */
#include "support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace rr::test {

TPtyPair::TPtyPair() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) throw std::runtime_error("posix_openpt failed");
  const char* name = nullptr;
  // ptsname is reached only after grantpt and unlockpt both succeed. Any failure closes the master
  // before the throw, so no descriptor is left open.
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      (name = ::ptsname(master_)) == nullptr) {
    CloseMaster();
    throw std::runtime_error("no slave for the pseudo-terminal");
  }
  slavePath_ = name;
  termios tio{};
  // Raw mode is set only when the attributes can be read; otherwise the line keeps its defaults.
  if (::tcgetattr(master_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
  }
  // Non-blocking, so Read waits in poll with short steps and can stop at its deadline instead of
  // blocking inside read.
  const int flags = ::fcntl(master_, F_GETFL);
  ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

TPtyPair::~TPtyPair() { CloseMaster(); }

void TPtyPair::Write(std::string_view bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      throw std::runtime_error("write on the pseudo-terminal master failed");
    }
  }
}

std::string TPtyPair::Read(std::size_t count, int realMs) const {
  std::string got;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  // A chunk of up to 512 bytes is appended whole, so the result can be longer than count.
  while (got.size() < count && std::chrono::steady_clock::now() < giveUp) {
    pollfd p{master_, POLLIN, 0};
    // Polls in 10 ms steps, so the deadline is checked often.
    if (::poll(&p, 1, 10) <= 0) continue;
    char chunk[512];
    const ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  return got;
}

void TPtyPair::CloseMaster() {
  // Setting -1 makes a later call do nothing, for example the destructor after a test's own
  // CloseMaster.
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

}  // namespace rr::test
