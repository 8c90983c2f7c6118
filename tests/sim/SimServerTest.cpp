// The simulator program end to end: a plain socket or a plain pseudo-terminal
// on our side, the real REZedadSim on the other, faults injected through its
// control channel. Every wait is bounded by a deadline; nothing sleeps for a
// fixed time, and the "stats" counters stand in for "the simulator has seen
// it" where a test needs to know that a line got no answer.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/UniqueFd.h"
#include "support/Simulator.h"

namespace rr::sim {
namespace {

using test::TSimulator;
using TClock = std::chrono::steady_clock;

constexpr int kWaitMs = 2000;

int MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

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

void SetSpeed(int fd, speed_t speed) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) throw std::runtime_error("tcgetattr failed");
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  ::cfsetspeed(&settings, speed);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) throw std::runtime_error("tcsetattr failed");
}

// The host's end of the simulated serial line, raw, at `speed`.
TUniqueFd OpenSerial(const std::string& path, speed_t speed) {
  TUniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) throw std::runtime_error("cannot open " + path);
  SetSpeed(fd.Get(), speed);
  return fd;
}

// Sends all of `text` on a socket or a terminal.
void Put(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("write failed");
    done += static_cast<std::size_t>(n);
  }
}

// Reads one byte at a time (so nothing beyond the stop is consumed) until
// `count` bytes came, or a prompt character when `toPrompt`, or the
// deadline passed. What came so far is returned either way.
std::string Receive(int fd, std::size_t count, bool toPrompt, int timeoutMs = kWaitMs) {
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

std::string ReceiveReply(int fd, int timeoutMs = kWaitMs) {
  return Receive(fd, SIZE_MAX, true, timeoutMs);
}

std::string ReceiveBytes(int fd, std::size_t count) { return Receive(fd, count, false); }

// True when the peer closed the connection before the deadline.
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

// Waits until the simulator's counters read `expected`, e.g. "lines=1
// noise=0"; returns the last reading.
std::string AwaitStats(TSimulator& sim, const std::string& expected) {
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(kWaitMs);
  std::string stats;
  for (;;) {
    stats = sim.Query("stats").value_or(sim.LastAnswer());
    if (stats == expected || MsLeft(deadline) == 0) return stats;
    ::poll(nullptr, 0, 2);  // let the bytes travel before asking again
  }
}

class SimServerTcp : public ::testing::Test {
 protected:
  TSimulator sim_;
  TUniqueFd host_ = ConnectTcp(sim_.Port());
};

TEST_F(SimServerTcp, TcpPresetNamesTheLoopbackPort) {
  EXPECT_EQ(sim_.TcpPreset(), "TCP/IP,127.0.0.1," + std::to_string(sim_.Port()));
}

TEST_F(SimServerTcp, AssemblesCommandLinesFromAnyPacketsAndLineEnds) {
  // A line may come in pieces and end in "\r" or "\r\n"; a "\n" on its own
  // ends nothing.
  Put(host_.Get(), "RF");
  Put(host_.Get(), "V\r\n");
  Put(host_.Get(), "\nsta\r\r");
  Put(host_.Get(), "SV\nN\r");
  const std::string expected = "QX7P-1.04\r\n>0410\r\n>\r\n>\r\n>";
  EXPECT_EQ(ReceiveBytes(host_.Get(), expected.size()), expected);
  Put(host_.Get(), "STA\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "0000\r\n>");
}

TEST_F(SimServerTcp, SlowAndBytewiseOutputDeliversTheSameBytes) {
  const std::vector<std::vector<std::string>> faults = {
      {"slow 3"}, {"bytewise on"}, {"slow 2", "bytewise on"}};
  for (const std::vector<std::string>& fault : faults) {
    for (const std::string& control : fault) ASSERT_TRUE(sim_.Control(control)) << control;
    Put(host_.Get(), "RFV\r");
    EXPECT_EQ(ReceiveReply(host_.Get()), "QX7P-1.04\r\n>") << fault.front();
    Put(host_.Get(), "XYZ\r");
    EXPECT_EQ(ReceiveReply(host_.Get()), "Unknown command\r\n?") << fault.front();
    ASSERT_TRUE(sim_.Control("slow 0"));
    ASSERT_TRUE(sim_.Control("bytewise off"));
  }
}

TEST_F(SimServerTcp, ControlChannelStaysLiveWhileSlowOutputDrains) {
  // At 600 ms a byte, the rest of the reply after its first byte takes
  // longer than the control channel's time-out: a loop that blocked while
  // it paced the output could not answer "say" in time.
  ASSERT_TRUE(sim_.Control("slow 600"));
  Put(host_.Get(), "RFV\r");
  ASSERT_EQ(ReceiveBytes(host_.Get(), 1), "Q");
  ASSERT_TRUE(sim_.Control("say Hello")) << sim_.LastAnswer();
  ASSERT_TRUE(sim_.Control("slow 0"));
  const std::string expected = "X7P-1.04\r\n>Hello\r\n";
  EXPECT_EQ(ReceiveBytes(host_.Get(), expected.size()), expected);
}

TEST_F(SimServerTcp, SayArrivesUnsolicited) {
  // The text goes out exactly as given, blanks and all.
  ASSERT_TRUE(sim_.Control("say Robot  ready. "));
  const std::string expected = "Robot  ready. \r\n";
  EXPECT_EQ(ReceiveBytes(host_.Get(), expected.size()), expected);
  ASSERT_TRUE(sim_.Control("say"));
  EXPECT_EQ(ReceiveBytes(host_.Get(), 2), "\r\n");
}

TEST_F(SimServerTcp, DropClosesTheConnectionAndTheNextClientIsServed) {
  Put(host_.Get(), "SVN\r");
  ASSERT_EQ(ReceiveReply(host_.Get()), "\r\n>");
  ASSERT_TRUE(sim_.Control("drop")) << sim_.LastAnswer();
  EXPECT_TRUE(ClosedByPeer(host_.Get()));
  EXPECT_FALSE(sim_.Control("drop"));  // nobody left to drop
  EXPECT_FALSE(sim_.Control("say anyone?"));

  // The controller kept its state across the connections.
  const TUniqueFd next = ConnectTcp(sim_.Port());
  Put(next.Get(), "STA\r");
  EXPECT_EQ(ReceiveReply(next.Get()), "0000\r\n>");
}

TEST_F(SimServerTcp, GarbageHoldsNoPromptCharacter) {
  ASSERT_TRUE(sim_.Control("garbage 500"));
  const std::string garbage = ReceiveBytes(host_.Get(), 500);
  ASSERT_EQ(garbage.size(), 500u);
  EXPECT_EQ(garbage.find_first_of("#>?"), std::string::npos);
  Put(host_.Get(), "RFV\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "QX7P-1.04\r\n>");
}

TEST_F(SimServerTcp, SilentControllerLetsCommandsGoUnanswered) {
  ASSERT_TRUE(sim_.Control("silent on"));
  Put(host_.Get(), "RFV\r");
  Put(host_.Get(), "\r");
  ASSERT_EQ(AwaitStats(sim_, "lines=2 noise=0"), "lines=2 noise=0");
  ASSERT_TRUE(sim_.Control("silent off"));
  // Had the silent lines been answered, their replies would come first.
  Put(host_.Get(), "STA\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "0410\r\n>");
}

TEST_F(SimServerTcp, ControlCommandsReachTheController) {
  struct TCase {
    std::string control;
    std::string command;
    std::string reply;
  };
  const TCase cases[] = {
      {"refuse SVN", "SVN\r", "Command refused\r\n?"},
      {"refuse .fpause=1", ".fPause=1\r", "Command refused\r\n?"},
      {"accept svn", "SVN\r", "\r\n>"},
      {"status 8001", "STA\r", "8001\r\n>"},
      {"status c", "STA\r", "000C\r\n>"},
      {"status auto", "STA\r", "0000\r\n>"},
      {"model QX9", "RFV\r", "QX9-1.04\r\n>"},
      {"version 2.00 beta", "RFV\r", "QX9-2.00 beta\r\n>"},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(sim_.Control(c.control)) << c.control << ": " << sim_.LastAnswer();
    Put(host_.Get(), c.command);
    EXPECT_EQ(ReceiveReply(host_.Get()), c.reply) << c.control;
  }
}

TEST_F(SimServerTcp, RefusesMalformedControlCommands) {
  for (const std::string bad :
       {"bogus", "silent maybe", "silent", "slow -1", "slow soon", "slow 60001", "bytewise",
        "garbage -5", "garbage", "status 12345", "status xyz", "status", "baud 1234", "baud",
        "refuse", "refuse A B", "accept", "model", "version  "}) {
    EXPECT_FALSE(sim_.Control(bad)) << bad;
    EXPECT_EQ(sim_.LastAnswer().rfind("ERROR ", 0), 0u) << bad << ": " << sim_.LastAnswer();
  }
  // None of them changed anything.
  Put(host_.Get(), "RFV\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "QX7P-1.04\r\n>");
}

TEST_F(SimServerTcp, SecondClientIsServedOnceTheFirstLeaves) {
  const TUniqueFd second = ConnectTcp(sim_.Port());
  Put(second.Get(), "RFV\r");
  ASSERT_TRUE(sim_.Control("say first"));
  EXPECT_EQ(ReceiveBytes(host_.Get(), 7), "first\r\n");
  host_.Reset();
  EXPECT_EQ(ReceiveReply(second.Get()), "QX7P-1.04\r\n>");
}

TEST(SimServerProgram, OptionsSetIdentityLineEndAndRefusalPrompt) {
  TSimulator sim(TSimulator::TTransport::Tcp,
                 {"--model", "AB", "--version", "9", "--lfcr", "--refuse-char", "#"});
  const TUniqueFd host = ConnectTcp(sim.Port());
  Put(host.Get(), "RFV\r");
  EXPECT_EQ(ReceiveReply(host.Get()), "AB-9\n\r>");
  Put(host.Get(), "XYZ\r");
  EXPECT_EQ(ReceiveReply(host.Get()), "Unknown command\n\r#");
  ASSERT_TRUE(sim.Control("say hi"));
  EXPECT_EQ(ReceiveBytes(host.Get(), 4), "hi\n\r");
}

TEST(SimServerProgram, EndsWithItsControlChannelOrOnQuit) {
  TSimulator closed;
  EXPECT_EQ(closed.Finish(), 0);

  TSimulator quitting(TSimulator::TTransport::Pty);
  EXPECT_TRUE(quitting.Control("quit"));
  EXPECT_EQ(quitting.Finish(), 0);
}

TEST(SimServerProgram, RefusesToStartWithBadOptions) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--baud", "1234"},
                                             {"--refuse-char", "!"},
                                             {"--tcp", "70000"},
                                             {"--model"},
                                             {"--colour"}}) {
    EXPECT_THROW({ TSimulator sim(TSimulator::TTransport::Tcp, options); }, std::runtime_error)
        << options.front();
  }
}

TEST(SimServerPty, AnswersOnlyAtItsBaudRate) {
  TSimulator sim(TSimulator::TTransport::Pty, {"--baud", "19200"});
  ASSERT_EQ(sim.PtyPath().rfind("/dev/", 0), 0u) << sim.PtyPath();
  EXPECT_EQ(sim.SerialPreset(19200), sim.PtyPath() + ",19200,8,1");

  // The port search's probe at the wrong rate is line noise to the
  // controller.
  const TUniqueFd port = OpenSerial(sim.PtyPath(), B38400);
  Put(port.Get(), "\r");
  Put(port.Get(), "RFV\r");
  ASSERT_EQ(AwaitStats(sim, "lines=0 noise=5"), "lines=0 noise=5");

  SetSpeed(port.Get(), B19200);
  Put(port.Get(), "\r");
  EXPECT_EQ(ReceiveReply(port.Get()), "\r\n>");
  Put(port.Get(), "STA\r");
  EXPECT_EQ(ReceiveReply(port.Get()), "0410\r\n>");

  // The rate can be changed under the host.
  ASSERT_TRUE(sim.Control("baud 4800"));
  Put(port.Get(), "SVN\r");
  ASSERT_EQ(AwaitStats(sim, "lines=2 noise=9"), "lines=2 noise=9");
  SetSpeed(port.Get(), B4800);
  Put(port.Get(), "STA\r");
  EXPECT_EQ(ReceiveReply(port.Get()), "0410\r\n>");
}

TEST(SimServerPty, FollowsAnAnnouncedBaudChange) {
  TSimulator sim(TSimulator::TTransport::Pty);
  const TUniqueFd port = OpenSerial(sim.PtyPath(), B9600);
  Put(port.Get(), ".bauds 38400\r");
  ASSERT_EQ(AwaitStats(sim, "lines=1 noise=0"), "lines=1 noise=0");

  // The old rate is dead now.
  Put(port.Get(), "RFV\r");
  ASSERT_EQ(AwaitStats(sim, "lines=1 noise=4"), "lines=1 noise=4");

  // The announcement got no reply: the first bytes are SVP1's.
  SetSpeed(port.Get(), B38400);
  Put(port.Get(), "SVP1\r");
  EXPECT_EQ(ReceiveReply(port.Get()), "\r\n>");
  Put(port.Get(), "RFV\r");
  EXPECT_EQ(ReceiveReply(port.Get()), "QX7P-1.04\r\n>");
}

TEST(SimServerPty, SayReachesTheSerialLine) {
  TSimulator sim(TSimulator::TTransport::Pty, {"--lfcr"});
  const TUniqueFd port = OpenSerial(sim.PtyPath(), B9600);
  ASSERT_TRUE(sim.Control("say Power on"));
  EXPECT_EQ(ReceiveBytes(port.Get(), 10), "Power on\n\r");
  EXPECT_FALSE(sim.Control("drop"));
}

}  // namespace
}  // namespace rr::sim
