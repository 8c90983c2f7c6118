#pragma once

// The baseline of the benchmarks that talk to the controller simulator: a
// client that does the least any client can, writing a command and reading
// until the prompt, with nothing else around it.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "Measure.h"

namespace rr::bench {

// The least a client can do: write the line, read until the prompt.
class TMinimalClient {
 public:
  explicit TMinimalClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      throw std::runtime_error("connect failed");
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~TMinimalClient() { ::close(fd_); }

  void RoundTrip(const std::string& command) {
    if (::send(fd_, command.data(), command.size(), MSG_NOSIGNAL) < 0) {
      throw std::runtime_error("send failed");
    }
    char buffer[256];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) throw std::runtime_error("no reply");
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) throw std::runtime_error("recv failed");
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '>' || buffer[i] == '?' || buffer[i] == '#') return;
      }
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace rr::bench
