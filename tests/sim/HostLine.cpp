/*
 * Gives tests the host's end of a simulator line through raw descriptors: a loopback TCP socket or
 * a pseudo-terminal in raw mode, full writes, and reads bounded by deadlines. Receive reads one
 * byte per read call so that it stops exactly at a byte count or a prompt character, and
 * ReceiveReply and ReceiveBytes are its two presets. Pending and ClosedByPeer check the line's
 * state without blocking past kWaitMs. XModemBlock and SecsHostBlock build blocks as the host
 * sends them, and ParseSecsBlock splits the controller's blocks back into header and data.
 * AwaitAnswer repeats a control-channel query until the answer matches or the deadline passes.
 */
#include "sim/HostLine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace rr::sim::hostline {

namespace {

using TClock = std::chrono::steady_clock;

// Turns a deadline into a poll timeout. The value is rounded up, so 0.3 ms left becomes 1 ms
// rather than 0, which poll would treat as "return at once". A deadline already past gives 0,
// never a negative value, because poll would wait forever on a negative timeout.
int MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TUniqueFd ConnectTcp(int port) {
  TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("connect failed");
  }
  return fd;
}

// Keeps the current settings but makes them raw. It also enables the receiver, ignores modem
// control lines (CLOCAL) and sets the input and output speed alike. TCSANOW applies the change at
// once, which tests need when they switch rates mid-session.
void SetSpeed(int fd, speed_t speed) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) throw std::runtime_error("tcgetattr failed");
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  ::cfsetspeed(&settings, speed);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) throw std::runtime_error("tcsetattr failed");
}

// O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal. The
// speed is set before the descriptor is returned.
TUniqueFd OpenSerial(const std::string& path, speed_t speed) {
  TUniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) throw std::runtime_error("cannot open " + path);
  SetSpeed(fd.Get(), speed);
  return fd;
}

// Loops until every byte is out, because send may take only part of the buffer. MSG_NOSIGNAL turns
// a write to a closed socket into an error instead of SIGPIPE. On a terminal, send fails with
// ENOTSOCK and the same range is passed to write. EINTR retries the same offset; any other error
// throws.
void Put(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("write failed");
    done += static_cast<std::size_t>(n);
  }
}

// The deadline is fixed once on entry, so timeoutMs bounds the whole receive, not each byte. A
// poll timeout or error, a read error, or end of file (read returning 0) ends the loop and returns
// the partial bytes; EINTR retries. With toPrompt the prompt byte is kept as the last character,
// so "QX7P-1.04\r\n>" stops right after '>'.
std::string Receive(int fd, std::size_t count, bool toPrompt, int timeoutMs) {
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  std::string bytes;
  while (bytes.size() < count) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, MsLeft(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.push_back(c);
    if (toPrompt && (c == '>' || c == '?' || c == '#')) break;
  }
  return bytes;
}

// A count of SIZE_MAX means only a prompt character, end of file or the deadline can end the read.
std::string ReceiveReply(int fd, int timeoutMs) { return Receive(fd, SIZE_MAX, true, timeoutMs); }

std::string ReceiveBytes(int fd, std::size_t count, int timeoutMs) {
  return Receive(fd, count, false, timeoutMs);
}

// A zero-timeout poll, true only if readable at this moment. Tests use it to assert that no extra
// reply arrived, without waiting. A hang-up that sets no POLLIN gives false.
bool Pending(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

// Reads and discards any data still arriving. End of file returns true, and so does a read failing
// with ECONNRESET. Any other read error returns false, as does a poll that fails or reaches the
// kWaitMs deadline with nothing readable.
bool ClosedByPeer(int fd) {
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, MsLeft(deadline)) <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return errno == ECONNRESET;
  }
}

// resize pads shorter data with 0x1A and cuts longer data to 128 bytes. Only the low byte of
// `number` is sent: block 257 goes out as 1 with the complement 254. The checksum is the sum of
// the 128 data bytes modulo 256.
std::string XModemBlock(int number, std::string data) {
  data.resize(128, '\x1A');
  std::string block;
  block.push_back('\x01');
  block.push_back(static_cast<char>(number & 0xFF));
  block.push_back(static_cast<char>(255 - (number & 0xFF)));
  unsigned sum = 0;
  for (const char c : data) sum += static_cast<unsigned char>(c);
  block += data;
  block.push_back(static_cast<char>(sum & 0xFF));
  return block;
}

// Eight fixed header bytes are followed by `counter`, high byte first, so 0x0102 adds 0x01 0x02.
// The length byte counts header and data (10 + data size) and is stored in one char, so it fits
// only for data up to 245 bytes. The 16-bit checksum sums exactly the bytes the length covers.
std::string SecsHostBlock(const std::string& data, unsigned counter) {
  std::string body = {'\x84', '\xD2', '\x61', '\x35', '\x80', '\x01', '\x00', '\x01'};
  body.push_back(static_cast<char>((counter >> 8) & 0xFF));
  body.push_back(static_cast<char>(counter & 0xFF));
  body += data;
  unsigned sum = 0;
  for (const char c : body) sum += static_cast<unsigned char>(c);
  std::string block(1, static_cast<char>(body.size()));
  block += body;
  block.push_back(static_cast<char>((sum >> 8) & 0xFF));
  block.push_back(static_cast<char>(sum & 0xFF));
  return block;
}

// Returns a default block (whole false, empty header and data) when the input is empty, when its
// size is not length + 3, or when length is below the 10 header bytes. Otherwise header and data
// are split out even if the checksum fails, so a spoiled block can still be inspected. For
// example, 4 data bytes give length 14 and 17 bytes in all, and the data is bytes 11 to 14.
TSecsBlock ParseSecsBlock(const std::string& bytes) {
  TSecsBlock block;
  if (bytes.empty()) return block;
  const auto length = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() != length + 3u || length < 10) return block;
  unsigned sum = 0;
  for (std::size_t i = 1; i <= length; ++i) sum += static_cast<unsigned char>(bytes[i]);
  const unsigned sent = static_cast<unsigned>(static_cast<unsigned char>(bytes[length + 1])) << 8 |
                        static_cast<unsigned char>(bytes[length + 2]);
  block.whole = sent == (sum & 0xFFFF);
  block.header = bytes.substr(1, 10);
  block.data = bytes.substr(11, length - 10u);
  return block;
}

// Falls back to LastAnswer when Query yields no value, so an error answer is compared and returned
// too. The answer is checked before the deadline, so at least one query is always made. Between
// tries it waits 2 ms by polling with no descriptors.
std::string AwaitAnswer(test::TSimulator& sim, const std::string& query,
                        const std::string& expected) {
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(kWaitMs);
  std::string answer;
  for (;;) {
    answer = sim.Query(query).value_or(sim.LastAnswer());
    if (answer == expected || MsLeft(deadline) == 0) return answer;
    ::poll(nullptr, 0, 2);  // let the bytes travel before asking again
  }
}

}  // namespace rr::sim::hostline
