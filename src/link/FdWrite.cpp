/*
 * Pushes a whole text through a non-blocking descriptor, waiting with poll whenever the kernel
 * buffer is full, and gives up only when two seconds pass without a single byte going out.
 */
#include "link/FdWrite.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/Host.h"

namespace rr {

namespace {

constexpr auto kStall = std::chrono::seconds(2);

}  // namespace

bool WriteAllToFd(int fd, std::string_view text, bool isSocket) {
  if (fd < 0) return false;
  using Clock = std::chrono::steady_clock;
  auto giveUp = Clock::now() + kStall;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = isSocket ? ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL)
                               : ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      // Each bit of progress restarts the two-second stall window, so a long write on a slow line
      // is never cut short.
      giveUp = Clock::now() + kStall;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
    if (left <= 0) return false;
    PollFd(fd, POLLOUT, static_cast<int>(left));
  }
  return true;
}

}  // namespace rr
