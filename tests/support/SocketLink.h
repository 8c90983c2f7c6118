#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "common/Host.h"
#include "link/Connection.h"

namespace rr::test {

// Our end of a socket pair as a link. rx gets the other end instead of a
// pseudo-terminal: on exit it flushes its tty in both directions, and on a
// pseudo-terminal that also throws away whatever of its output the other
// side has not read yet, its final ACK included. (On a serial port the
// flush comes after the ACK has left the wire.) On a socket the flush does
// nothing.
class TSocketLink : public TConnection {
 public:
  explicit TSocketLink(int fd) : fd_(fd) {}

  bool WriteBytes(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n > 0) {
        text.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        PollFd(fd_, POLLOUT, 100);
      } else {
        return false;
      }
    }
    return true;
  }
  std::string Read(bool single) override {
    if (taken_ == buffer_.size()) {
      if (closed_) return {};
      char chunk[1024];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0) closed_ = true;
      if (n <= 0) return {};
      buffer_.assign(chunk, static_cast<std::size_t>(n));
      taken_ = 0;
    }
    const std::size_t count = single ? 1 : buffer_.size() - taken_;
    std::string out = buffer_.substr(taken_, count);
    taken_ += count;
    return out;
  }
  bool DataAvailable() override {
    return taken_ < buffer_.size() || (!closed_ && PollFd(fd_, POLLIN, 0));
  }
  // A closed peer reads as ready for ever: no descriptor to wait on then.
  int WaitHandle() const override { return closed_ ? -1 : fd_; }
  void WaitForInput(int ms) override {
    if (taken_ == buffer_.size()) TConnection::WaitForInput(ms);
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t taken_ = 0;
  bool closed_ = false;
};

}  // namespace rr::test
