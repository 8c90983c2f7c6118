#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "common/Constants.h"
#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "link/Connection.h"
#include "link/RS232Connection.h"
#include "link/SECSIConnection.h"
#include "link/TCPConnection.h"
#include "link/TCPIPFTPConnection.h"
#include "support/MemoryConnection.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

namespace rr {
namespace {

// --- helpers for the far end ------------------------------------------------

// Owns one descriptor.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Waits up to about a second of real time for `condition`. The kernel hands
// bytes written on a pty master to the slave from a worker, a moment later.
bool Eventually(const std::function<bool()>& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    ::poll(nullptr, 0, 1);
  }
  return true;
}

// Bytes the kernel holds for reading on `fd`.
int Queued(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  return address;
}

// A listening socket on 127.0.0.1 and a port the system chose.
TFd ListenOnLoopback(int backlog) {
  TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = Loopback(0);
  if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.Get(), backlog) != 0) {
    ADD_FAILURE() << "cannot listen on the loopback address";
    return {};
  }
  return fd;
}

int PortOf(const TFd& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A port on the loopback address where nobody listens.
int ClosedPort() { return PortOf(ListenOnLoopback(1)); }

TFd AcceptWithin(const TFd& listener, int realMs) {
  pollfd p{listener.Get(), POLLIN, 0};
  if (::poll(&p, 1, realMs) <= 0) return {};
  return TFd(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

void SendAll(const TFd& socket, std::string_view bytes) {
  ASSERT_EQ(::send(socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

std::string ReceiveWithin(const TFd& socket, std::size_t count, int realMs) {
  std::string got;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (got.size() < count && std::chrono::steady_clock::now() < giveUp) {
    pollfd p{socket.Get(), POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char chunk[512];
    const ssize_t n = ::recv(socket.Get(), chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// A loopback listener that lets nobody else in: its accept queue holds one
// finished connection nobody accepts, so the kernel drops every further SYN
// and a connect to it stays pending for as long as one cares to wait.
struct TFullListener {
  TFullListener() : listener(ListenOnLoopback(0)), filler(::socket(AF_INET, SOCK_STREAM, 0)) {
    const sockaddr_in address = Loopback(Port());
    EXPECT_EQ(::connect(filler.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
  }
  int Port() const { return PortOf(listener); }

  TFd listener;
  TFd filler;
};

std::string AllByteValues(int from) {
  std::string bytes;
  for (int c = from; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// Everything Read hands out, one call after another, until it has `count`
// bytes or gives nothing.
std::string ReadAll(TConnection& link, std::size_t count) {
  std::string got;
  for (int calls = 0; got.size() < count && calls < 4 * 256; ++calls) got += link.Read(false);
  return got;
}

// --- the link kinds under the contract, each with its far end -------------

// The far end writes on the master of a pseudo-terminal whose slave the link
// opened as its serial port.
class TSerialPeer {
 public:
  TConnection& Link() { return link_; }
  void Send(std::string_view bytes) {
    const int before = Queued(link_.PortHandle);
    pty_.Write(bytes);
    const int expected = before + static_cast<int>(bytes.size());
    EXPECT_TRUE(Eventually([&] { return Queued(link_.PortHandle) >= expected; }));
  }
  std::string Received(std::size_t count) { return pty_.Read(count); }

 protected:
  test::TTempDir dir_;
  std::unique_ptr<TConfiguration> config_;
  test::TPtyPair pty_;
  TRS232Connection link_;
};

// ... named "COM7" through [SerialPorts] ...
class TSerialByComName : public TSerialPeer {
 public:
  static constexpr const char* kName = "SerialByComName";
  bool Open(test::TTestHost& host) {
    dir_.Write(kIniFileName, "[SerialPorts]\r\nCOM7=" + pty_.SlavePath() + "\r\n");
    config_ = std::make_unique<TConfiguration>(dir_.File(kIniFileName));
    host.SetConfiguration(config_.get());
    return link_.Open("COM7,9600,8,1");
  }
};

// ... or by its device path.
class TSerialByPath : public TSerialPeer {
 public:
  static constexpr const char* kName = "SerialByPath";
  bool Open(test::TTestHost& /*host*/) { return link_.Open(pty_.SlavePath() + ",9600,8,1"); }
};

// The far end is a socket accepted on the loopback address.
class TTcpLoopback {
 public:
  static constexpr const char* kName = "TcpLoopback";
  TConnection& Link() { return link_; }
  bool Open(test::TTestHost& /*host*/) {
    listener_ = ListenOnLoopback(4);
    if (!link_.Open("TCP/IP,127.0.0.1," + std::to_string(PortOf(listener_)))) return false;
    peer_ = AcceptWithin(listener_, 1000);
    return peer_.Valid();
  }
  void Send(std::string_view bytes) {
    const int before = Queued(link_.WaitHandle());
    SendAll(peer_, bytes);
    const int expected = before + static_cast<int>(bytes.size());
    EXPECT_TRUE(Eventually([&] { return Queued(link_.WaitHandle()) >= expected; }));
  }
  std::string Received(std::size_t count) { return ReceiveWithin(peer_, count, 1000); }

 private:
  TFd listener_;
  TFd peer_;
  TTCPConnection link_;
};

// The in-memory test link: bytes are there the moment they are fed.
class TMemory {
 public:
  static constexpr const char* kName = "Memory";
  TConnection& Link() { return link_; }
  bool Open(test::TTestHost& /*host*/) { return link_.Open("MEMORY"); }
  void Send(std::string_view bytes) { link_.Feed(std::string(bytes)); }
  std::string Received(std::size_t /*count*/) { return std::exchange(link_.Written, {}); }

 private:
  test::TMemoryConnection link_;
};

// A SECS-I link over either carrier; the far end speaks SECS-I. What it
// sends goes in blocks, each announced with ENQ and sent along without
// waiting for the link's EOT, so the link finds every block whole in its
// queue and reading costs no time, as with the plain links. The link's own
// blocks are answered from the event hook, in which the far end acknowledges
// them as a controller does while the program waits.
class TSecsFarEnd {
 public:
  // A block carries at most 244 bytes of text; a longer Write is cut.
  static constexpr std::size_t kLongestWrite = TSECSIConnection::kMaxBlockData;

  TConnection& Link() { return link_; }
  void Send(std::string_view bytes) {
    std::string wire;
    for (std::size_t at = 0; at < bytes.size(); at += kLongestWrite) {
      wire += static_cast<char>(TSECSIConnection::kENQ);
      wire += Block(bytes.substr(at, kLongestWrite));
    }
    Deliver(wire);
  }
  std::string Received(std::size_t /*count*/) { return std::exchange(received_, {}); }

 protected:
  // The far end, on descriptor `farEnd`, answers from the event hook from
  // now on.
  void Answer(test::TTestHost& host, int farEnd) {
    farEnd_ = farEnd;
    host.OnProcessEvents([this] { Pump(); });
  }

  TSECSIConnection link_;

 private:
  static std::string Block(std::string_view data) {
    static constexpr unsigned char kHeader[] = {0x04, 0xD2, 0x61, 0x36, 0x80,
                                                0x01, 0x00, 0x01, 0x00, 0x00};
    std::string block(1, static_cast<char>(sizeof kHeader + data.size()));
    block.append(std::begin(kHeader), std::end(kHeader));
    block += data;
    unsigned sum = 0;
    for (std::size_t i = 1; i < block.size(); ++i) sum += static_cast<unsigned char>(block[i]);
    block += static_cast<char>((sum >> 8) & 0xFF);
    block += static_cast<char>(sum & 0xFF);
    return block;
  }

  void Deliver(std::string_view wire) {
    const int before = Queued(link_.WaitHandle());
    std::size_t done = 0;
    while (done < wire.size()) {
      const ssize_t n = ::write(FarEnd(), wire.data() + done, wire.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        ::poll(nullptr, 0, 1);
      } else {
        ADD_FAILURE() << "the far end cannot write";
        return;
      }
    }
    const int expected = before + static_cast<int>(wire.size());
    EXPECT_TRUE(Eventually([&] { return Queued(link_.WaitHandle()) >= expected; }));
  }

  // Takes what the link sent: an ENQ is answered with EOT, a whole block
  // with ACK. The link's EOT and ACK to the blocks sent along need no answer.
  void Pump() {
    std::string got;
    pollfd p{FarEnd(), POLLIN, 0};
    // A byte the link just wrote may need a real moment to come through.
    while (::poll(&p, 1, got.empty() ? 1 : 0) > 0 && (p.revents & POLLIN) != 0) {
      char chunk[512];
      const ssize_t n = ::read(FarEnd(), chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    std::string answer;
    for (const char c : got) {
      if (!inBlock_) {
        if (c == static_cast<char>(TSECSIConnection::kENQ)) {
          answer += static_cast<char>(TSECSIConnection::kEOT);
          inBlock_ = true;
          block_.clear();
        }
        continue;
      }
      block_ += c;
      if (block_.size() < static_cast<unsigned char>(block_[0]) + 3u) continue;
      inBlock_ = false;
      unsigned sum = 0;
      for (std::size_t i = 1; i + 2 < block_.size(); ++i) {
        sum += static_cast<unsigned char>(block_[i]);
      }
      const unsigned sent = static_cast<unsigned char>(block_[block_.size() - 2]) * 256u +
                            static_cast<unsigned char>(block_.back());
      if (sum % 65536 == sent) {
        received_ += block_.substr(11, block_.size() - 13);
        answer += static_cast<char>(TSECSIConnection::kACK);
      } else {
        answer += static_cast<char>(TSECSIConnection::kNAK);
      }
    }
    if (!answer.empty()) Deliver(answer);
  }

  int FarEnd() const { return farEnd_; }

  int farEnd_ = -1;
  bool inBlock_ = false;
  std::string block_;     // the link's block coming in
  std::string received_;  // data of the link's blocks, acknowledged
};

// ... over a pseudo-terminal as its serial line ...
class TSecsOverSerial : public TSecsFarEnd {
 public:
  static constexpr const char* kName = "SecsOverSerial";
  bool Open(test::TTestHost& host) {
    if (!link_.Open(pty_.SlavePath() + ",9600,8,1")) return false;
    Answer(host, pty_.Master());
    return true;
  }

 private:
  test::TPtyPair pty_;
};

// ... or over TCP on the loopback address.
class TSecsOverTcp : public TSecsFarEnd {
 public:
  static constexpr const char* kName = "SecsOverTcp";
  bool Open(test::TTestHost& host) {
    listener_ = ListenOnLoopback(4);
    if (!link_.Open("TCP/IP,127.0.0.1," + std::to_string(PortOf(listener_)))) return false;
    peer_ = AcceptWithin(listener_, 1000);
    if (!peer_.Valid()) return false;
    Answer(host, peer_.Get());
    return true;
  }

 private:
  TFd listener_;
  TFd peer_;
};

// The most a kind carries in one Write; unlimited unless it says otherwise.
template <class TPeer>
constexpr std::size_t LongestWrite() {
  if constexpr (requires { TPeer::kLongestWrite; }) {
    return TPeer::kLongestWrite;
  } else {
    return std::string::npos;
  }
}

// --- what every link does -----------------------------------------------------

template <class TPeer>
class ConnectionContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // A loopback connect may need a real moment; after that every byte the
    // far end sends is in the kernel before Send returns, so waits on the
    // test clock need not look at the descriptor in real time.
    host.TestClock().SetRealWaitLimit(50);
    ASSERT_TRUE(peer.Open(host));
    host.TestClock().SetRealWaitLimit(0);
  }

  TConnection& Link() { return peer.Link(); }

  // The far end sends each chunk when the virtual clock, counted from the
  // call, reaches its time; it acts from the event hook, as a controller
  // answers while the program waits.
  void SendOnSchedule(std::deque<std::pair<std::int64_t, std::string>> plan) {
    const std::int64_t start = TickCount();
    host.OnProcessEvents([this, start, plan = std::move(plan)]() mutable {
      while (!plan.empty() && ElapsedTicks(start) >= plan.front().first) {
        peer.Send(plan.front().second);
        plan.pop_front();
      }
    });
  }

  test::TTestHost host;
  TPeer peer;
};

struct TKindName {
  template <class T>
  static std::string GetName(int /*index*/) {
    return T::kName;
  }
};

using TLinkKinds = ::testing::Types<TSerialByComName, TSerialByPath, TTcpLoopback, TMemory,
                                    TSecsOverSerial, TSecsOverTcp>;
TYPED_TEST_SUITE(ConnectionContract, TLinkKinds, TKindName);

TYPED_TEST(ConnectionContract, ReadUntilEndsAtEachPromptAndLeavesTheRestQueued) {
  TConnection& link = this->Link();
  this->peer.Send("RFV\r\nV1.04>STA 1#GH?IJ");
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadUntil(1000, false), "RFV\r\nV1.04>");
  EXPECT_EQ(link.ReadUntil(1000, false), "STA 1#");
  EXPECT_EQ(link.ReadUntil(1000, false), "GH?");
  EXPECT_EQ(ElapsedTicks(start), 0);  // nothing waited for bytes that were there
  EXPECT_TRUE(link.DataAvailable());
}

TYPED_TEST(ConnectionContract, BytesWithoutAPromptThenSilenceGiveNothing) {
  TConnection& link = this->Link();
  this->peer.Send("12,34\r\n");
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadUntil(500, false), "");
  EXPECT_GT(ElapsedTicks(start), 500);
  EXPECT_LE(ElapsedTicks(start), 505);
  EXPECT_FALSE(link.DataAvailable());  // the bytes were taken all the same
}

TYPED_TEST(ConnectionContract, IdleTimeOutRestartsWithEveryByte) {
  TConnection& link = this->Link();
  // Each byte comes just before the limit; together they take far longer.
  this->SendOnSchedule({{900, "A"}, {1800, "B"}, {2700, ">"}});
  std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadUntil(1000, true), "AB>");
  EXPECT_EQ(ElapsedTicks(start), 2700);

  // The last byte restarts the limit too: silence after it counts from it.
  this->SendOnSchedule({{900, "A"}});
  start = TickCount();
  EXPECT_EQ(link.ReadUntil(1000, true), "");
  EXPECT_GT(ElapsedTicks(start), 1900);
  EXPECT_LE(ElapsedTicks(start), 1905);
}

TYPED_TEST(ConnectionContract, TimeOutOfZeroOrLessMeansEightSeconds) {
  for (const int timeout : {0, -1}) {
    SCOPED_TRACE(timeout);
    const std::int64_t start = TickCount();
    EXPECT_EQ(this->Link().ReadUntil(timeout, false), "");
    EXPECT_GT(ElapsedTicks(start), 8000);
    EXPECT_LE(ElapsedTicks(start), 8005);
  }
}

TYPED_TEST(ConnectionContract, StopWaitReturnsWhatCameSoFar) {
  TConnection& link = this->Link();
  this->peer.Send("12,3");
  const std::int64_t start = TickCount();
  this->host.OnProcessEvents([&] {
    if (ElapsedTicks(start) >= 100) link.StopWait();
  });
  EXPECT_EQ(link.ReadUntil(1000, true), "12,3");
  EXPECT_EQ(ElapsedTicks(start), 100);

  // The next read starts afresh.
  this->host.OnProcessEvents({});
  this->peer.Send("OK>");
  EXPECT_EQ(link.ReadUntil(1000, true), "OK>");
}

TYPED_TEST(ConnectionContract, ReadWithSingleGivesOneByte) {
  TConnection& link = this->Link();
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_EQ(link.Read(true), "");

  this->peer.Send("XYZ");
  EXPECT_TRUE(link.DataAvailable());
  EXPECT_EQ(link.Read(true), "X");
  EXPECT_EQ(link.Read(true), "Y");
  EXPECT_TRUE(link.DataAvailable());
  EXPECT_EQ(ReadAll(link, 1), "Z");
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_EQ(link.Read(true), "");
}

TYPED_TEST(ConnectionContract, EveryByteValuePassesUnchanged) {
  TConnection& link = this->Link();
  const std::string everything = AllByteValues(0);
  const std::size_t piece = LongestWrite<TypeParam>();
  for (std::size_t at = 0; at < everything.size(); at += piece) {
    EXPECT_TRUE(link.Write(everything.substr(at, piece)));
  }
  EXPECT_EQ(this->peer.Received(everything.size()), everything);

  // Zero bytes are dropped on the way in (TCP does that on purpose), so the
  // way in is shown with all the others.
  const std::string nonZero = AllByteValues(1);
  this->peer.Send(nonZero);
  EXPECT_EQ(ReadAll(link, nonZero.size()), nonZero);
}

TYPED_TEST(ConnectionContract, AClosedLinkMovesNothing) {
  TConnection& link = this->Link();
  link.Close();
  EXPECT_FALSE(link.Write("RFV\r"));
  EXPECT_EQ(link.Read(true), "");
  EXPECT_EQ(link.Read(false), "");
  EXPECT_FALSE(link.DataAvailable());
  link.Close();  // twice is harmless
}

// --- the base and the factory ------------------------------------------------

TEST(ConnectionTest, ThePresetsFirstFieldPicksTheKindExactly) {
  struct Case {
    const char* field;
    const std::type_info& kind;
  } cases[] = {
      {"TCP/IP", typeid(TTCPConnection)},    {"TCP/IP/FTP", typeid(TTCPIPFTPConnection)},
      {"SECSI", typeid(TSECSIConnection)},   {"COM1", typeid(TRS232Connection)},
      {"AUTO", typeid(TRS232Connection)},    {"tcp/ip", typeid(TRS232Connection)},
      {"TCP/IP ", typeid(TRS232Connection)}, {"", typeid(TRS232Connection)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const auto link = CreateConnection(c.field);
    ASSERT_NE(link, nullptr);
    const TConnection& made = *link;
    EXPECT_EQ(typeid(made), c.kind);
  }
}

TEST(ConnectionTest, ThePlainLinkOpensNothingAndTransfersNoFiles) {
  test::TTestHost host;
  const auto link = std::make_unique<TConnection>();
  EXPECT_FALSE(link->Open("COM1,9600,8,1"));
  EXPECT_FALSE(link->Write("RFV\r"));
  EXPECT_EQ(link->Read(true), "");
  EXPECT_FALSE(link->DataAvailable());
  EXPECT_EQ(link->WaitHandle(), -1);
  link->Purge();
  link->Close();

  // XModem runs on any link; with nothing behind it, it fails as XModem
  // does: no file to send, nobody to answer.
  test::TTempDir dir;
  EXPECT_EQ(link->SendFile(dir.File("missing.txt"), "a.txt"), -8);
  EXPECT_EQ(link->LastMessage, "File error.");
  link->LastMessage.clear();
  EXPECT_EQ(link->ReceiveFile("a.txt", dir.File("a.txt")), -1);
  EXPECT_EQ(link->LastMessage, "Timeout waiting for synchronization.");
  EXPECT_FALSE(FileExists(dir.File("a.txt")));

  // A plain link with nothing to read still waits out its time-out.
  const std::int64_t start = TickCount();
  EXPECT_EQ(link->ReadUntil(300, false), "");
  EXPECT_EQ(ElapsedTicks(start), 301);
}

TEST(ConnectionTest, CancelOnlyStopsARunningTransfer) {
  TConnection link;
  link.CancelTransfer();
  EXPECT_FALSE(link.Aborted);
  link.Transferring = true;
  link.CancelTransfer();
  EXPECT_TRUE(link.Aborted);

  link.BlocksDone = 17;
  EXPECT_EQ(link.BlockCount(), 17);
}

// --- serial ------------------------------------------------------------------

class RS232ConnectionTest : public ::testing::Test {
 protected:
  RS232ConnectionTest() {
    dir.Write(kIniFileName, "[SerialPorts]\r\nCOM3=" + pty.SlavePath() +
                                "\r\nCOM9=/dev/rezedad-no-such-port\r\n");
    config = std::make_unique<TConfiguration>(dir.File(kIniFileName));
    host.SetConfiguration(config.get());
  }

  // Writes on the far end and waits until the link's device holds it all.
  void Deliver(std::string_view bytes) {
    const int expected = Queued(link.PortHandle) + static_cast<int>(bytes.size());
    pty.Write(bytes);
    EXPECT_TRUE(Eventually([&] { return Queued(link.PortHandle) >= expected; }));
  }

  static std::ptrdiff_t OpenDescriptors() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return std::distance(begin(entries), end(entries));
  }

  termios LineSettings() const {
    termios tio{};
    EXPECT_EQ(::tcgetattr(link.PortHandle, &tio), 0);
    return tio;
  }

  // Turns a spinning wait into a failure instead of a hung test.
  void StopIfSpinning() {
    host.OnProcessEvents([this] {
      if (host.ProcessEventsCount() > 5000) link.StopWait();
    });
  }

  test::TTestHost host;
  test::TTempDir dir;
  test::TPtyPair pty;
  std::unique_ptr<TConfiguration> config;
  TRS232Connection link;
};

TEST_F(RS232ConnectionTest, PresetsThatNameNoPortAreRefused) {
  for (const char* preset : {"AUTO, Auto connect", "LPT1,9600", "com3,9600", " COM3,9600", "",
                             "TCP/IP,127.0.0.1,22001"}) {
    SCOPED_TRACE(preset);
    EXPECT_FALSE(link.Open(preset));
    EXPECT_EQ(link.PortHandle, -1);
  }
}

TEST_F(RS232ConnectionTest, OpensTheComPortRaw8N1AtItsBaudRateWhateverThePresetAsks) {
  ASSERT_TRUE(link.Open("COM3,19200,7,2"));
  EXPECT_EQ(link.PortNumber, 3);
  EXPECT_EQ(link.BaudRate, 19200);
  const termios tio = LineSettings();
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cc[VSTART], 0x11);
  EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B19200));
}

TEST_F(RS232ConnectionTest, TheBaudRateSetsTheLineSpeedWhenTheLineHasSuchASpeed) {
  struct Case {
    const char* baud;
    speed_t speed;
  } cases[] = {
      {"300", B300},       {"9600", B9600},   {"38400", B38400}, {"115200", B115200},
      {" 57600 ", B57600}, {"12345", B57600},  // no such speed: the line keeps the last one
      {"0", B57600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    ASSERT_TRUE(link.Open(std::string("COM3,") + c.baud + ",8,1"));
    EXPECT_EQ(link.BaudRate, StrToInt(c.baud));
    const termios tio = LineSettings();
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
  }
}

TEST_F(RS232ConnectionTest, ADevicePathOpensThatDevice) {
  ASSERT_TRUE(link.Open(pty.SlavePath() + ",38400,8,1"));
  EXPECT_EQ(link.BaudRate, 38400);
  EXPECT_EQ(link.PortNumber, 1);  // a path has no port number
  const termios tio = LineSettings();
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B38400));
  EXPECT_TRUE(link.Write("RFV\r"));
  EXPECT_EQ(pty.Read(4), "RFV\r");
}

TEST_F(RS232ConnectionTest, AnyAbsolutePathThatLeadsToACharacterDeviceOpens) {
  namespace fs = std::filesystem;
  // A pseudo-terminal given a name of its own outside /dev, and a name for
  // that name.
  fs::create_directory(dir.File("x"));
  fs::create_symlink(pty.SlavePath(), dir.File("x/ttyRobot"));
  fs::create_symlink(dir.File("x/ttyRobot"), dir.File("again"));
  for (const std::string& path : {dir.File("x/ttyRobot"), dir.File("again")}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(link.Open(path + ",19200,8,1"));
    EXPECT_EQ(link.BaudRate, 19200);
    const termios tio = LineSettings();
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_TRUE(link.Write("RFV\r"));
    EXPECT_EQ(pty.Read(4), "RFV\r");
  }

  // Whatever leads elsewhere does not open, and is left as it was.
  dir.Write("notes.txt", "keep me");
  fs::create_symlink(dir.File("notes.txt"), dir.File("file-link"));
  fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
  ::mkfifo(dir.File("fifo").c_str(), 0600);
  for (const std::string& preset : {
           dir.File("file-link") + ",9600",                   // a regular file behind a link
           dir.File("dangling") + ",9600",                    // a link to nothing
           dir.File("x") + ",9600",                           // a folder
           dir.File("fifo") + ",9600",                        // a pipe
           fs::relative(pty.SlavePath()).string() + ",9600",  // not an absolute path
       }) {
    SCOPED_TRACE(preset);
    EXPECT_FALSE(link.Open(preset));
    EXPECT_EQ(link.PortHandle, -1);
  }
  EXPECT_EQ(dir.Read("notes.txt"), "keep me");
}

TEST_F(RS232ConnectionTest, PortOrBaudThatIsNoIntegerIsAConversionError) {
  struct Case {
    const char* preset;
    const char* message;
  } cases[] = {
      {"COMx,9600,8,1", "'x' is not a valid integer value"},
      {"COM3,fast,8,1", "'fast' is not a valid integer value"},
      {"COM3", "'' is not a valid integer value"},
      {"/dev/ttyS0,9k6", "'9k6' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    try {
      link.Open(c.preset);
      ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(link.PortHandle, -1);
  }
}

TEST_F(RS232ConnectionTest, WhatIsNoSerialDeviceDoesNotOpen) {
  dir.Write("notes.txt", "keep me");
  for (const std::string& preset : {
           std::string("COM9,9600,8,1"),                   // configured, missing
           std::string("/dev/rezedad-no-such-port,9600"),  // missing
           std::string("COM0,9600"),                       // no such number
           "/dev/.." + dir.File("notes.txt") + ",9600",    // a file, not a device
       }) {
    SCOPED_TRACE(preset);
    EXPECT_FALSE(link.Open(preset));
    EXPECT_EQ(link.PortHandle, -1);
  }
  EXPECT_EQ(dir.Read("notes.txt"), "keep me");
}

TEST_F(RS232ConnectionTest, OpeningAgainClosesTheFirstDevice) {
  ASSERT_TRUE(link.Open("COM3,9600"));
  const auto open = OpenDescriptors();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(link.Open(pty.SlavePath() + ",9600"));
  EXPECT_EQ(OpenDescriptors(), open);
  // Refused and failed opens close it too.
  EXPECT_THROW(link.Open("COM3,fast"), EConvertError);
  EXPECT_EQ(OpenDescriptors(), open - 1);
  link.Close();
  EXPECT_EQ(OpenDescriptors(), open - 1);
}

TEST_F(RS232ConnectionTest, ANeverOpenedLinkDoesNothing) {
  EXPECT_FALSE(link.Write("RFV\r"));
  EXPECT_EQ(link.Read(true), "");
  EXPECT_EQ(link.Read(false), "");
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_EQ(link.WaitHandle(), -1);
  link.Purge();
  link.Close();
  EXPECT_EQ(link.PortHandle, -1);
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(RS232ConnectionTest, PurgeDropsWhatWasQueuedAndWhatWasAlreadyRead) {
  ASSERT_TRUE(link.Open("COM3,9600"));
  Deliver("ABC");
  EXPECT_EQ(link.Read(true), "A");  // B and C are now held by the link
  link.Purge();
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_EQ(link.Read(false), "");

  Deliver("stale");
  link.Purge();
  EXPECT_FALSE(link.DataAvailable());
  Deliver("OK>");
  EXPECT_EQ(link.ReadUntil(100, false), "OK>");
}

TEST_F(RS232ConnectionTest, AHungUpLineTimesOutQuietlyWithoutSpinning) {
  ASSERT_TRUE(link.Open("COM3,9600"));
  pty.CloseMaster();
  StopIfSpinning();
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadUntil(1000, true), "");
  EXPECT_GT(ElapsedTicks(start), 1000);
  EXPECT_LE(host.ProcessEventsCount(), 1000 / 5 + 2);
  EXPECT_EQ(link.WaitHandle(), -1);
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_FALSE(link.Write("RFV\r"));
  EXPECT_TRUE(host.Messages().empty());  // a line that went away is not a read error
}

TEST_F(RS232ConnectionTest, AFailingDeviceIsReportedOnceAndThenLeftAlone) {
  // A pty master whose slave has come and gone fails every read with EIO.
  ASSERT_TRUE(link.Open("/dev/ptmx,9600"));
  ASSERT_EQ(::grantpt(link.PortHandle), 0);
  ASSERT_EQ(::unlockpt(link.PortHandle), 0);
  {
    const TFd slave(::open(::ptsname(link.PortHandle), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave.Valid());
  }

  StopIfSpinning();
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadUntil(1000, true), "");
  EXPECT_GT(ElapsedTicks(start), 1000);
  EXPECT_LE(host.ProcessEventsCount(), 1000 / 5 + 2);
  EXPECT_EQ(link.WaitHandle(), -1);
  EXPECT_EQ(link.ReadUntil(1000, false), "");
  EXPECT_EQ(link.Read(false), "");

  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].Text, "ReadFile Error: 5");
  EXPECT_EQ(host.Messages()[0].Icon, TMsgIcon::Error);
  EXPECT_EQ(host.Messages()[0].Buttons, mbOK);

  // Opening again starts afresh.
  ASSERT_TRUE(link.Open("COM3,9600"));
  EXPECT_EQ(link.WaitHandle(), link.PortHandle);
  Deliver("OK>");
  EXPECT_EQ(link.ReadUntil(100, false), "OK>");
}

// --- TCP -----------------------------------------------------------------------

class TCPConnectionTest : public ::testing::Test {
 protected:
  // A loopback connect or refusal may need a real moment.
  TCPConnectionTest() { host.TestClock().SetRealWaitLimit(50); }

  std::string PresetFor(const TFd& listenerSocket) const {
    return "TCP/IP,127.0.0.1," + std::to_string(PortOf(listenerSocket));
  }
  // Opens the link to the listener and accepts the far end.
  TFd Connect() {
    if (!link.Open(PresetFor(listener))) {
      ADD_FAILURE() << "no connection";
      return {};
    }
    return AcceptWithin(listener, 1000);
  }
  void SendAndWait(const TFd& peer, std::string_view bytes) {
    const int expected = Queued(link.WaitHandle()) + static_cast<int>(bytes.size());
    SendAll(peer, bytes);
    EXPECT_TRUE(Eventually([&] { return Queued(link.WaitHandle()) >= expected; }));
  }

  test::TTestHost host;
  TFd listener = ListenOnLoopback(4);
  TTCPConnection link;
};

TEST_F(TCPConnectionTest, ZeroBytesAreDroppedWithoutHoldingUpTheReply) {
  const TFd peer = Connect();
  ASSERT_TRUE(peer.Valid());
  EXPECT_TRUE(link.Connected);
  SendAndWait(peer, std::string("\0O\0\0K>", 6));
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadUntil(1000, false), "OK>");
  EXPECT_EQ(ElapsedTicks(start), 0);

  SendAndWait(peer, std::string("\0", 1));
  EXPECT_EQ(link.Read(true), "");
  EXPECT_FALSE(link.DataAvailable());
}

TEST_F(TCPConnectionTest, ReadGivesOneByteEvenWhenAskedForAll) {
  const TFd peer = Connect();
  SendAndWait(peer, "AB");
  EXPECT_EQ(link.Read(false), "A");
  EXPECT_EQ(link.Read(false), "B");
  EXPECT_EQ(link.Read(false), "");
}

TEST_F(TCPConnectionTest, AnUnconnectedLinkMovesNothing) {
  EXPECT_EQ(link.Read(true), "");
  EXPECT_FALSE(link.Write("RFV\r"));
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_EQ(link.WaitHandle(), -1);
  EXPECT_FALSE(link.Connected);
  link.Purge();
  link.Close();
}

TEST_F(TCPConnectionTest, ThePresetGivesAddressPortAndFtpPort) {
  const std::string preset = PresetFor(listener);
  EXPECT_EQ(link.RemoteDir, "/home/kernel/");
  ASSERT_TRUE(link.Open(preset));
  EXPECT_EQ(link.Host, "127.0.0.1");
  EXPECT_EQ(link.FtpPort, 21);
  ASSERT_TRUE(link.Open(preset + ",2121"));
  EXPECT_EQ(link.FtpPort, 2121);
  ASSERT_TRUE(link.Open("TCP/IP/FTP, 127.0.0.1 ," + std::to_string(PortOf(listener)) + ", "));
  EXPECT_EQ(link.Host, "127.0.0.1");
  EXPECT_EQ(link.FtpPort, 21);

  struct Case {
    std::string preset;
    const char* message;
  } errors[] = {
      {"TCP/IP,127.0.0.1,22001x", "'22001x' is not a valid integer value"},
      {"TCP/IP,127.0.0.1", "'' is not a valid integer value"},
      {preset + ",ftp", "'ftp' is not a valid integer value"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.preset);
    try {
      link.Open(c.preset);
      ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(link.Connected);
  }
  for (const char* unusable : {"TCP/IP,127.0.0.1,0", "TCP/IP,127.0.0.1,70000", "TCP/IP, ,22001"}) {
    SCOPED_TRACE(unusable);
    EXPECT_FALSE(link.Open(unusable));
  }
}

TEST_F(TCPConnectionTest, OpeningAgainLetsGoOfTheFirstConnection) {
  const TFd first = Connect();
  ASSERT_TRUE(first.Valid());
  const TFd second = Connect();
  ASSERT_TRUE(second.Valid());
  char byte = 0;
  EXPECT_EQ(::recv(first.Get(), &byte, 1, 0), 0);  // closed
  EXPECT_TRUE(link.Write("RFV\r"));
  EXPECT_EQ(ReceiveWithin(second, 4, 1000), "RFV\r");
}

TEST_F(TCPConnectionTest, ARefusedConnectionFailsAtOnce) {
  const std::int64_t start = TickCount();
  EXPECT_FALSE(link.Open("TCP/IP,127.0.0.1," + std::to_string(ClosedPort())));
  EXPECT_LE(ElapsedTicks(start), 10);
  EXPECT_FALSE(link.Connected);
  EXPECT_EQ(link.WaitHandle(), -1);
}

TEST_F(TCPConnectionTest, CancelDuringOpenEndsItAtOnce) {
  const TFullListener busy;
  host.OnProcessEvents([&] { link.CancelTransfer(); });
  const std::int64_t start = TickCount();
  EXPECT_FALSE(link.Open("TCP/IP,127.0.0.1," + std::to_string(busy.Port())));
  EXPECT_EQ(host.ProcessEventsCount(), 1);
  EXPECT_EQ(ElapsedTicks(start), 0);
  EXPECT_TRUE(link.Aborted);
  EXPECT_FALSE(link.Connected);

  // The next Open starts without the old cancel.
  host.OnProcessEvents({});
  EXPECT_TRUE(Connect().Valid());
  EXPECT_FALSE(link.Aborted);
}

TEST_F(TCPConnectionTest, AConnectThatNeverCompletesGivesUpAfterTenSeconds) {
  const TFullListener busy;
  host.TestClock().SetRealWaitLimit(0);  // it never will: no need to look in real time
  const std::int64_t start = TickCount();
  EXPECT_FALSE(link.Open("TCP/IP,127.0.0.1," + std::to_string(busy.Port())));
  EXPECT_GE(ElapsedTicks(start), 10000);
  EXPECT_LE(ElapsedTicks(start), 10005);
  EXPECT_GT(host.ProcessEventsCount(), 10000 / 5 - 2);  // the window stayed alive meanwhile
  EXPECT_FALSE(link.Connected);
  EXPECT_EQ(link.WaitHandle(), -1);
}

TEST_F(TCPConnectionTest, AfterThePeerHangsUpRepliesTimeOutWithoutSpinning) {
  TFd peer = Connect();
  SendAndWait(peer, "OK>");
  peer.Reset();
  EXPECT_EQ(link.ReadUntil(1000, true), "OK>");  // what came before the end still counts

  host.OnProcessEvents([&] {
    if (host.ProcessEventsCount() > 5000) link.StopWait();
  });
  const int eventsBefore = host.ProcessEventsCount();
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadUntil(1000, true), "");
  EXPECT_GT(ElapsedTicks(start), 1000);
  EXPECT_LE(host.ProcessEventsCount() - eventsBefore, 1000 / 5 + 2);
  EXPECT_EQ(link.WaitHandle(), -1);
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(TCPConnectionTest, AHangUpSeenByDataAvailableStopsTheWaitsLookingAtTheSocket) {
  TFd peer = Connect();
  peer.Reset();
  // Only asked whether anything came, never read: the hang-up must still be
  // noticed, or a wait on the socket would return at once for ever.
  for (int i = 0; i < 200 && link.WaitHandle() != -1; ++i) {
    EXPECT_FALSE(link.DataAvailable());
    PollFd(link.WaitHandle(), POLLIN, 10);
  }
  EXPECT_EQ(link.WaitHandle(), -1);
}

TEST_F(TCPConnectionTest, CancelClosesTheConnection) {
  const TFd peer = Connect();
  link.CancelTransfer();
  EXPECT_TRUE(link.Aborted);
  EXPECT_FALSE(link.Connected);
  EXPECT_FALSE(link.Write("RFV\r"));
  char byte = 0;
  EXPECT_EQ(::recv(peer.Get(), &byte, 1, 0), 0);
}

TEST(TCPIPFTPConnectionTest, FileTransfersSucceedAtOnceAndMoveNothing) {
  test::TTestHost host;
  test::TTempDir dir;
  dir.Write("up.txt", "data");
  TTCPIPFTPConnection link;
  EXPECT_EQ(link.SendFile(dir.File("up.txt"), "up.txt"), 0);
  EXPECT_EQ(link.ReceiveFile("down.txt", dir.File("down.txt")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("down.txt")));
  EXPECT_EQ(link.LastMessage, "");
}

}  // namespace
}  // namespace rr
