#include "link/TCPConnection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/Host.h"
#include "common/Utils.h"

namespace rr {

namespace {

constexpr std::int64_t kConnectLimitMs = 10000;
// Longest wait between two event dispatches while connecting.
constexpr int kConnectSliceMs = 5;
constexpr int kDefaultFtpPort = 21;
constexpr std::size_t kReceiveChunk = 4096;
// A send that makes no progress for this long gives up (peer not reading).
constexpr auto kSendStall = std::chrono::seconds(2);

struct TAddrInfoDeleter {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using TAddrInfoPtr = std::unique_ptr<addrinfo, TAddrInfoDeleter>;

TAddrInfoPtr Resolve(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return nullptr;
  }
  return TAddrInfoPtr(found);
}

}  // namespace

TTCPConnection::TTCPConnection() = default;

TTCPConnection::~TTCPConnection() { Close(); }

bool TTCPConnection::Open(const std::string& preset) {
  Close();
  Aborted = false;
  Host = Trim(ExtractField(preset, ",", 2));
  const std::int32_t port = StrToInt(ExtractField(preset, ",", 3));
  const std::string ftpPort = ExtractField(preset, ",", 4);
  FtpPort = Trim(ftpPort).empty() ? kDefaultFtpPort : StrToInt(ftpPort);
  if (Host.empty() || port < 1 || port > 65535) return false;

  const TAddrInfoPtr addresses = Resolve(Host, port);
  // Every address the name has gets its turn, all within one time limit.
  const std::int64_t stamp = TickCount();
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    if (Connected || Aborted || ElapsedTicks(stamp) >= kConnectLimitMs) break;
    socket_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (socket_ < 0) continue;
    // Commands are short and answered at once; do not hold them back.
    const int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(socket_, a->ai_addr, a->ai_addrlen) == 0) {
      Connected = true;
    } else if (errno == EINPROGRESS) {
      AwaitConnect(stamp);
    }
    if (!Connected && socket_ >= 0) {
      ::close(socket_);
      socket_ = -1;
    }
  }
  return Connected;
}

void TTCPConnection::AwaitConnect(std::int64_t stamp) {
  while (!Connected && ElapsedTicks(stamp) < kConnectLimitMs && !Aborted) {
    rr::Host().ProcessEvents();
    // Cancel closes the link from inside the event handler.
    if (Aborted || socket_ < 0) return;
    if (!rr::Host().Clock().WaitFd(socket_, POLLOUT, kConnectSliceMs)) continue;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return;
    Connected = true;
  }
}

void TTCPConnection::Close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  Connected = false;
  buffer_.clear();
  taken_ = 0;
  hungUp_ = false;
}

bool TTCPConnection::Write(std::string_view text) {
  if (!Connected || socket_ < 0) return false;
  using Clock = std::chrono::steady_clock;
  auto giveUp = Clock::now() + kSendStall;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(socket_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      giveUp = Clock::now() + kSendStall;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
    if (left <= 0) return false;
    PollFd(socket_, POLLOUT, static_cast<int>(left));
  }
  return true;
}

void TTCPConnection::FillBuffer() {
  if (Buffered() || hungUp_ || !Connected || socket_ < 0) return;
  buffer_.clear();
  taken_ = 0;
  char chunk[kReceiveChunk];
  const ssize_t n = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n > 0) {
    buffer_.assign(chunk, static_cast<std::size_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Closed by the peer or broken: the socket would now report ready forever,
  // so waits stop looking at it. The reply time-out above takes it from here.
  hungUp_ = true;
}

std::string TTCPConnection::Read(bool /*single*/) {
  // One byte per call, so a reply is never read past its prompt.
  FillBuffer();
  if (!Buffered()) return {};
  const char c = buffer_[taken_++];
  // Controllers pad with zero bytes; they carry nothing.
  if (c == '\0') return {};
  return std::string(1, c);
}

bool TTCPConnection::DataAvailable() {
  if (Buffered()) return true;
  if (!Connected || hungUp_ || socket_ < 0) return false;
  char c = 0;
  return ::recv(socket_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void TTCPConnection::CancelTransfer() {
  Aborted = true;
  Close();
}

int TTCPConnection::WaitHandle() const { return Connected && !hungUp_ ? socket_ : -1; }

void TTCPConnection::WaitForInput(int ms) {
  // After a dropped zero byte the rest of a reply may already be here, not
  // in the socket: waiting on the socket then would stall the reply.
  if (Buffered()) return;
  TConnection::WaitForInput(ms);
}

}  // namespace rr
