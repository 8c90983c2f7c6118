#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "common/Utils.h"
#include "link/Connection.h"
#include "link/RS232Connection.h"
#include "link/SECSIConnection.h"
#include "link/TCPConnection.h"
#include "support/MemoryConnection.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

namespace rr {
namespace {

constexpr char ENQ = 0x05;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// The header the link sends, system bytes 0x00 0x01 and counter 0.
const std::string kLinkHeader = Bytes({0x84, 0xD2, 0x61, 0x35, 0x80, 0x01, 0x00, 0x01, 0x00, 0x00});
// A controller's reply header, S97F54 with zeros in it as real ones have.
const std::string kControllerHeader =
    Bytes({0x04, 0xD2, 0x61, 0x36, 0x80, 0x01, 0x00, 0x01, 0x00, 0x00});

// A block as it goes on the line: length byte, header, data, checksum.
std::string Block(std::string_view data, const std::string& header = kControllerHeader) {
  std::string block(1, static_cast<char>(header.size() + data.size()));
  block += header;
  block += data;
  unsigned sum = 0;
  for (std::size_t i = 1; i < block.size(); ++i) sum += static_cast<unsigned char>(block[i]);
  block += static_cast<char>((sum >> 8) & 0xFF);
  block += static_cast<char>(sum & 0xFF);
  return block;
}

// A text of `size` letters, A to Z over and over, so that a cut shows where it fell.
std::string Text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// A block the controller received, taken apart.
struct TSeenBlock {
  int Length = 0;
  std::string Header;
  std::string Data;
  bool ChecksumRight = false;
};

TSeenBlock Parse(const std::string& raw) {
  TSeenBlock seen;
  seen.Length = static_cast<unsigned char>(raw[0]);
  seen.Header = raw.substr(1, 10);
  seen.Data = raw.substr(11, raw.size() - 13);
  seen.ChecksumRight = Block(seen.Data, seen.Header) == raw;
  return seen;
}

// Owns one descriptor.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFd& operator=(TFd&&) = delete;
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A listening socket on 127.0.0.1, at a port the system chose.
class TLoopbackListener {
 public:
  TLoopbackListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_.Get(), 1), 0);
    ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  std::string Preset() const { return "TCP/IP,127.0.0.1," + std::to_string(port_); }
  TFd Accept() const {
    pollfd p{fd_.Get(), POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return TFd();
    return TFd(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  TFd fd_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  int port_ = 0;
};

// The controller's side of SECS-I. It is fed what the link writes and
// returns what the controller sends back; a script changes its answers.
class TSecsPeer {
 public:
  // Answers to the link's ENQ, one per ENQ; EOT when the script is empty.
  // "" is silence, ENQ is a controller that wants to send at the same time.
  std::deque<std::string> EnqAnswers;
  // Answers to a whole block from the link; ACK when the script is empty.
  std::deque<std::string> BlockAnswers;
  // What the controller sends after each EOT, as on the line (normally a
  // Block, but anything goes).
  std::deque<std::string> Outbox;
  // The controller's reply to a command block it acknowledged: the data of
  // the blocks it sends back.
  std::function<std::vector<std::string>(const std::string& command)> Replies;

  std::vector<std::string> Blocks;  // blocks from the link, as they came
  std::string Answers;              // the link's EOT, ACK and NAK to our blocks
  std::string Stray;                // bytes that came while nothing was expected
  int Enqs = 0;                     // ENQs from the link

  // The controller asks to send its next block.
  std::string Offer() {
    state_ = TState::Offering;
    return std::string(1, ENQ);
  }

  std::string Take(std::string_view written) {
    std::string out;
    for (const char c : written) out += TakeByte(c);
    return out;
  }

  std::vector<TSeenBlock> Seen() const {
    std::vector<TSeenBlock> seen;
    for (const auto& raw : Blocks) seen.push_back(Parse(raw));
    return seen;
  }

 private:
  enum class TState { Idle, Receiving, Offering, Sending };

  static std::string Next(std::deque<std::string>& script, char usual) {
    if (script.empty()) return std::string(1, usual);
    std::string answer = std::move(script.front());
    script.pop_front();
    return answer;
  }

  std::string TakeByte(char c) {
    switch (state_) {
      case TState::Idle: {
        if (c != ENQ) {
          Stray += c;
          return {};
        }
        ++Enqs;
        std::string answer = Next(EnqAnswers, EOT);
        if (answer == std::string(1, EOT)) {
          state_ = TState::Receiving;
          block_.clear();
        } else if (answer == std::string(1, ENQ)) {
          state_ = TState::Offering;
        }
        return answer;
      }
      case TState::Receiving: {
        block_ += c;
        const std::size_t length = static_cast<unsigned char>(block_[0]);
        if (block_.size() < length + 3) return {};
        Blocks.push_back(block_);
        state_ = TState::Idle;
        std::string answer = Next(BlockAnswers, ACK);
        if (answer == std::string(1, ACK) && Replies) {
          for (const auto& data : Replies(Parse(block_).Data)) Outbox.push_back(Block(data));
        }
        if (answer == std::string(1, ACK) && !Outbox.empty()) answer += Offer();
        return answer;
      }
      case TState::Offering:
        Answers += c;
        if (c != EOT || Outbox.empty()) return {};
        state_ = TState::Sending;
        return Outbox.front();
      case TState::Sending:
        Answers += c;
        if (c != ACK && c != NAK) return {};
        Outbox.pop_front();
        state_ = TState::Idle;
        return Outbox.empty() ? std::string() : Offer();
    }
    return {};
  }

  TState state_ = TState::Idle;
  std::string block_;
};

// The link over an in-memory line whose far end is the peer; every wait
// runs on the test clock.
class SECSIConnectionTest : public ::testing::Test {
 protected:
  SECSIConnectionTest() {
    auto inner = std::make_unique<test::TMemoryConnection>();
    inner->Open("MEMORY");
    inner->SetResponder([this](const std::string& written) { return peer.Take(written); });
    line = inner.get();
    link.SetInnerLink(std::move(inner));
  }

  // The controller offers the blocks in its outbox, one after the other.
  void Offer() { line->Feed(peer.Offer()); }

  // Everything Read hands out, one call after another, until it gives
  // nothing.
  std::string ReadEverything() {
    std::string got;
    for (std::string byte = link.Read(true); !byte.empty(); byte = link.Read(true)) {
      EXPECT_EQ(byte.size(), 1u);
      got += byte;
    }
    return got;
  }

  test::TTestHost host;
  TSecsPeer peer;
  TSECSIConnection link;
  test::TMemoryConnection* line = nullptr;  // owned by the link
};

// --- sending ---------------------------------------------------------------

TEST_F(SECSIConnectionTest, WriteSendsTheTextAsOneBlockAfterTheHandshake) {
  const std::int64_t start = TickCount();
  EXPECT_TRUE(link.Write("RFV\r"));
  EXPECT_EQ(line->Written, Bytes({0x05, 0x0E, 0x84, 0xD2, 0x61, 0x35, 0x80, 0x01, 0x00, 0x01, 0x00,
                                  0x00, 'R', 'F', 'V', '\r', 0x03, 0x69}));
  EXPECT_EQ(link.Attempt, 1);
  EXPECT_EQ(ElapsedTicks(start), 0);
  EXPECT_EQ(peer.Stray, "");
}

TEST_F(SECSIConnectionTest, TextsThatFitABlockGoWholeLongerOnesAreRefusedUnsent) {
  struct Case {
    std::size_t size;
    bool sent;
  } cases[] = {{1, true}, {243, true}, {244, true}, {245, false}, {301, false}, {1000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    peer.Blocks.clear();
    line->Written.clear();
    const std::string text = Text(c.size);
    EXPECT_EQ(link.Write(text), c.sent);
    if (!c.sent) {
      // Not a byte of it, not even the ENQ.
      EXPECT_EQ(line->Written, "");
      EXPECT_EQ(link.WriteRefusal(text), "Command not sent: " + std::to_string(c.size) +
                                             " bytes do not fit one SECS-I block (at most 244).");
      continue;
    }
    EXPECT_EQ(link.WriteRefusal(text), "");
    ASSERT_EQ(peer.Blocks.size(), 1u);
    const TSeenBlock seen = Parse(peer.Blocks[0]);
    EXPECT_EQ(seen.Length, static_cast<int>(c.size) + 10);
    EXPECT_EQ(seen.Data, text);
    EXPECT_TRUE(seen.ChecksumRight);
  }
  // Only the blocks that went out took a number.
  EXPECT_EQ(link.SystemCounter, 3);
}

TEST_F(SECSIConnectionTest, EveryMessageCarriesTheNextSystemNumberAndItsRepeatsTheSame) {
  ASSERT_TRUE(link.Write("A"));
  ASSERT_TRUE(link.Write("B"));
  // A refused block goes again under its own number, and so does one whose
  // ACK never came: the controller may have taken it.
  peer.BlockAnswers = {std::string(1, NAK)};
  ASSERT_TRUE(link.Write("C"));
  peer.BlockAnswers = {"", std::string(1, NAK)};
  ASSERT_TRUE(link.Write("D"));
  // A repeat that only came after a silent ENQ keeps the number too.
  peer.EnqAnswers = {std::string(1, EOT), "", std::string(1, EOT)};
  peer.BlockAnswers = {""};
  ASSERT_TRUE(link.Write("E"));
  // After 65535 the count goes on at 1, never at 0 again.
  link.SystemCounter = 0xFFFF;
  ASSERT_TRUE(link.Write("F"));
  ASSERT_TRUE(link.Write("G"));

  const std::vector<TSeenBlock> seen = peer.Seen();
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[0].Header, kLinkHeader);
  const std::string fixed = kLinkHeader.substr(0, 8);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A", Bytes({0x00, 0x00})}, {"B", Bytes({0x00, 0x01})}, {"C", Bytes({0x00, 0x02})},
      {"C", Bytes({0x00, 0x02})}, {"D", Bytes({0x00, 0x03})}, {"D", Bytes({0x00, 0x03})},
      {"D", Bytes({0x00, 0x03})}, {"E", Bytes({0x00, 0x04})}, {"E", Bytes({0x00, 0x04})},
      {"F", Bytes({0xFF, 0xFF})}, {"G", Bytes({0x00, 0x01})},
  };
  ASSERT_EQ(expected.size(), seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].Data, expected[i].first);
    EXPECT_EQ(seen[i].Header, fixed + expected[i].second);
    EXPECT_TRUE(seen[i].ChecksumRight);
  }
  EXPECT_EQ(link.SystemCounter, 2);
}

// Per attempt: ENQ, two time-outs of 10 s for EOT; after a block, three
// time-outs of 10 s for ACK or NAK.
TEST_F(SECSIConnectionTest, ABlockGetsThreeAttempts) {
  const std::string nothing;
  const std::string nak(1, NAK);
  struct Case {
    const char* name;
    std::deque<std::string> enqAnswers;
    std::deque<std::string> blockAnswers;
    int result;
    int attempt;
    std::size_t blocks;
    std::int64_t elapsed;
  } cases[] = {
      {"no EOT", {nothing, nothing, nothing}, {}, -1, 3, 0, 3 * 20002},
      {"EOT only the third time", {nothing, nothing}, {}, 0, 3, 1, 2 * 20002},
      {"no ACK", {}, {nothing, nothing, nothing}, -1, 3, 3, 3 * 30003},
      {"NAK three times", {}, {nak, nak, nak}, -1, 3, 3, 0},
      {"NAK twice, then ACK", {}, {nak, nak}, 0, 3, 3, 0},
      {"stray bytes before the ACK", {}, {"x?" + std::string(1, ACK)}, 0, 1, 1, 0},
      // A stray byte restarts the count of misses: one more time-out ends it.
      {"stray bytes instead of EOT", {"ab", "cd"}, {}, 0, 3, 1, 2 * 10001},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.EnqAnswers = c.enqAnswers;
    peer.BlockAnswers = c.blockAnswers;
    peer.Blocks.clear();
    peer.Enqs = 0;
    const std::int64_t start = TickCount();
    EXPECT_EQ(link.SendSecsBlock("RFV\r"), c.result);
    EXPECT_EQ(ElapsedTicks(start), c.elapsed);
    EXPECT_EQ(link.Attempt, c.attempt);
    ASSERT_EQ(peer.Blocks.size(), c.blocks);
    for (const auto& seen : peer.Seen()) EXPECT_EQ(seen.Data, "RFV\r");
    // Every attempt begins with its own ENQ, and there are no more than 3.
    EXPECT_EQ(peer.Enqs, c.attempt);
  }
}

TEST_F(SECSIConnectionTest, WriteIsFalseWhenTheBlockIsNotAcknowledged) {
  peer.BlockAnswers = {"", "", ""};
  EXPECT_FALSE(link.Write("RFV\r"));
  EXPECT_EQ(peer.Blocks.size(), 3u);
  EXPECT_TRUE(link.Write("RFV\r"));
}

TEST_F(SECSIConnectionTest, ContentionGivesUpAtOnceAndTheControllersBlockIsReadNext) {
  peer.EnqAnswers = {std::string(1, ENQ)};
  peer.Outbox = {Block("EVENT 1\r\n>")};
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.SendSecsBlock("RFV\r"), TSECSIConnection::kContention);
  EXPECT_EQ(ElapsedTicks(start), 0);
  EXPECT_EQ(line->Written, std::string(1, ENQ));  // one ENQ, no block, no retry
  EXPECT_EQ(link.SystemCounter, 0);
  EXPECT_TRUE(peer.Blocks.empty());

  // The controller asks again for its block; the next read takes it.
  line->Feed(std::string(1, ENQ));
  EXPECT_EQ(link.ReadUntil(1000, false), "EVENT 1\r\n>");
  EXPECT_EQ(line->Written, Bytes({ENQ, EOT, ACK}));

  // Through Write it is a plain failure.
  peer.EnqAnswers = {std::string(1, ENQ)};
  peer.Outbox = {Block("EVENT 2\r\n>")};
  EXPECT_FALSE(link.Write("RFV\r"));
  EXPECT_EQ(ElapsedTicks(start), 0);
}

// --- receiving ------------------------------------------------------------

TEST_F(SECSIConnectionTest, ABlockWithLengthByte11GivesExactlyOneByte) {
  peer.Outbox = {Block("R")};
  ASSERT_EQ(peer.Outbox.front()[0], 11);
  EXPECT_FALSE(link.DataAvailable());
  Offer();
  EXPECT_TRUE(link.DataAvailable());
  EXPECT_EQ(link.Read(false), "R");  // one byte whatever single says
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_EQ(link.Read(false), "");
  EXPECT_EQ(line->Written, Bytes({EOT, ACK}));
  EXPECT_EQ(peer.Answers, Bytes({EOT, ACK}));
  EXPECT_EQ(std::string(link.RxHeader.begin(), link.RxHeader.end()), kControllerHeader);
}

TEST_F(SECSIConnectionTest, EveryByteValueComesThroughInAFullBlock) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  peer.Outbox = {Block(all.substr(0, 244)), Block(all.substr(244))};
  Offer();
  EXPECT_EQ(ReadEverything(), all);
  EXPECT_EQ(peer.Answers, Bytes({EOT, ACK, EOT, ACK}));
}

TEST_F(SECSIConnectionTest, AReplySplitOverTwoBlocksIsOneByteStream) {
  peer.Replies = [](const std::string& command) -> std::vector<std::string> {
    if (command == "RFV\r") return {"V1.04\r\n", ">"};
    return {"STA 1\r", "\n>"};
  };

  // Byte by byte through Read.
  ASSERT_TRUE(link.Write("RFV\r"));
  EXPECT_EQ(ReadEverything(), "V1.04\r\n>");

  // And through ReadUntil, which takes no time for bytes that are there.
  ASSERT_TRUE(link.Write("STA\r"));
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadUntil(1000, false), "STA 1\r\n>");
  EXPECT_EQ(ElapsedTicks(start), 0);
  EXPECT_FALSE(link.DataAvailable());

  EXPECT_EQ(peer.Answers, Bytes({EOT, ACK, EOT, ACK, EOT, ACK, EOT, ACK}));
}

TEST_F(SECSIConnectionTest, ReadUntilStopsAtThePromptInsideABlockAndLeavesTheRest) {
  peer.Outbox = {Block("V1.04>ST"), Block("A 1#GH")};
  Offer();
  EXPECT_EQ(link.ReadUntil(1000, false), "V1.04>");
  EXPECT_TRUE(link.DataAvailable());
  // What is left of the block is input: the wait returns at once.
  const std::int64_t start = TickCount();
  link.WaitForInput(1000);
  EXPECT_EQ(ElapsedTicks(start), 0);
  EXPECT_EQ(link.ReadUntil(1000, false), "STA 1#");
  EXPECT_EQ(link.Read(true), "G");
  EXPECT_EQ(link.Read(true), "H");
  EXPECT_EQ(link.Read(true), "");
}

TEST_F(SECSIConnectionTest, ABrokenBlockIsRefusedWithNakAndNothingOfItIsRead) {
  const std::string good = Block("0123456789");
  std::string badSum = good;
  badSum.back() = static_cast<char>(badSum.back() + 1);
  const std::string header10 = Bytes({0x0A}) + kControllerHeader + Bytes({0x01, 0x2F});
  struct Case {
    const char* name;
    std::string sent;  // after the link's EOT
    int result;
    std::int64_t elapsed;  // from the ENQ on
  } cases[] = {
      {"wrong checksum", badSum, -4, 0},
      {"checksum cut short", good.substr(0, good.size() - 1), -4, 501},
      {"data cut short", good.substr(0, 8), -3, 501},
      {"length byte 10, no data", header10, -2, 501},
      {"length byte 255", Bytes({0xFF}) + Text(40), -2, 501},
      {"length byte 3", Bytes({0x03, 'a', 'b', 'c', 0x00, 0xC6}), -2, 501},
      {"length byte 0", Bytes({0x00}), -2, 501},
      {"no length byte", "", -2, 10001 + 501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A block read to its end first: the refused one must not revive it.
    peer.Outbox = {Block("A")};
    Offer();
    ASSERT_EQ(ReadEverything(), "A");

    line->Written.clear();
    peer.Outbox = {c.sent};
    Offer();
    const std::int64_t start = TickCount();
    EXPECT_EQ(link.ReceiveSecsBlock(), c.result);
    EXPECT_EQ(ElapsedTicks(start), c.elapsed);
    EXPECT_EQ(line->Written, Bytes({EOT, NAK}));
    EXPECT_EQ(link.Read(true), "");
    EXPECT_EQ(link.Read(true), "");
    EXPECT_FALSE(link.DataAvailable());

    // The line is clean for the next block.
    peer.Outbox = {Block("OK>")};
    Offer();
    EXPECT_EQ(link.ReadUntil(1000, false), "OK>");
  }
}

TEST_F(SECSIConnectionTest, ARefusedBlockSentAgainIsReadOnce) {
  std::string bad = Block("OK>");
  bad.back() = static_cast<char>(bad.back() ^ 0x40);
  peer.Outbox = {bad, Block("OK>")};
  Offer();
  EXPECT_EQ(link.Read(true), "");  // refused
  EXPECT_EQ(link.ReadUntil(1000, false), "OK>");
  EXPECT_EQ(peer.Answers, Bytes({EOT, NAK, EOT, ACK}));
}

TEST_F(SECSIConnectionTest, StrayBytesInsteadOfEnqAreAnsweredWithNakAfterTheWait) {
  line->Feed("x");
  std::int64_t start = TickCount();
  EXPECT_EQ(link.Read(true), "");
  EXPECT_EQ(ElapsedTicks(start), 10001);
  EXPECT_EQ(line->Written, std::string(1, NAK));

  // A line that never stops babbling ends the wait no later than silence
  // would have.
  line->Written.clear();
  for (int at = 0; at < 100000; at += 1000) line->FeedAfter(at, "x");
  start = TickCount();
  EXPECT_EQ(link.Read(true), "");
  EXPECT_EQ(ElapsedTicks(start), 20000);
  EXPECT_EQ(line->Written, std::string(1, NAK));
}

TEST_F(SECSIConnectionTest, ABabblingLineAfterABadLengthIsLeftAfterOneProtocolWait) {
  peer.Outbox = {Bytes({0x02})};
  Offer();
  const std::int64_t start = TickCount();
  std::int64_t last = start;
  host.OnProcessEvents([&] {
    if (ElapsedTicks(last) < 100) return;
    line->Feed("z");
    last = TickCount();
  });
  EXPECT_EQ(link.ReceiveSecsBlock(), -2);
  EXPECT_EQ(ElapsedTicks(start), 10000);
  EXPECT_EQ(line->Written, Bytes({EOT, NAK}));
  host.OnProcessEvents({});
}

// --- the link around the blocks ----------------------------------------------

TEST_F(SECSIConnectionTest, CallsFromEventHandlersDuringAnExchangeGetNothing) {
  // The controller takes 50 ms for every answer; meanwhile a timer pokes the
  // link.
  line->SetReplyDelay(50);
  std::vector<std::string> nested;
  host.OnProcessEvents([&] {
    nested.push_back((link.Write("X") ? "W" : "-") + link.Read(true) +
                     (link.DataAvailable() ? "D" : "-"));
  });
  peer.Replies = [](const std::string&) -> std::vector<std::string> { return {"OK>"}; };
  EXPECT_TRUE(link.Write("RFV\r"));
  EXPECT_EQ(link.ReadUntil(1000, false), "OK>");
  host.OnProcessEvents({});

  ASSERT_FALSE(nested.empty());
  for (const auto& n : nested) EXPECT_EQ(n, "--");
  ASSERT_EQ(peer.Blocks.size(), 1u);
  EXPECT_EQ(Parse(peer.Blocks[0]).Data, "RFV\r");
  EXPECT_EQ(peer.Stray, "");
  EXPECT_EQ(peer.Answers, Bytes({EOT, ACK}));
}

TEST_F(SECSIConnectionTest, ACancelledTransferEndsTheHandshakeAtOnce) {
  peer.EnqAnswers = {""};
  link.Transferring = true;
  const std::int64_t start = TickCount();
  host.OnProcessEvents([&] {
    if (ElapsedTicks(start) >= 100) link.CancelTransfer();
  });
  EXPECT_EQ(link.SendSecsBlock(std::string(1, '\x18')), TSECSIConnection::kCancelled);
  EXPECT_EQ(ElapsedTicks(start), 100);
  EXPECT_EQ(line->Written, std::string(1, ENQ));
  host.OnProcessEvents({});
  // The rest of the cancelled transfer sends nothing.
  EXPECT_FALSE(link.Write(std::string(1, '\x18')));
  EXPECT_EQ(line->Written, std::string(1, ENQ));
  EXPECT_EQ(ElapsedTicks(start), 100);

  // A cancel outlives its transfer in Aborted; the commands after it go out.
  link.Transferring = false;
  EXPECT_TRUE(link.Aborted);
  EXPECT_TRUE(link.Write("RFV\r"));
}

// --- XModem on top --------------------------------------------------------------

// The XModem bytes of one 128-byte block numbered 1.
std::string XModemBlock(const std::string& data) {
  std::string block = Bytes({0x01, 0x01, 0xFE}) + data;
  unsigned sum = 0;
  for (const char c : data) sum += static_cast<unsigned char>(c);
  return block + static_cast<char>(sum & 0xFF);
}

// Each byte of `bytes` as the data of its own block.
std::vector<std::string> OneByteEach(const std::string& bytes) {
  std::vector<std::string> blocks;
  for (const char c : bytes) blocks.emplace_back(1, c);
  return blocks;
}

TEST_F(SECSIConnectionTest, FilesTravelByXModemOneByteABlock) {
  test::TTempDir dir;
  std::string data;
  for (int c = 0; c < 128; ++c) data += static_cast<char>(c);  // zeros too

  // From the controller: our NAK starts it, our ACKs take the block and EOT.
  int acks = 0;
  peer.Replies = [&](const std::string& sent) -> std::vector<std::string> {
    if (sent == std::string(1, NAK)) return OneByteEach(XModemBlock(data));
    if (sent == std::string(1, ACK) && ++acks == 1) return {"\x04"};
    return {};
  };
  EXPECT_EQ(link.ReceiveFile("DATA.TXT", dir.File("DATA.TXT")), 0);
  EXPECT_EQ(link.LastMessage, "Transfer successful.");
  EXPECT_EQ(dir.Read("DATA.TXT"), data);
  std::string sent;
  for (const auto& seen : peer.Seen()) sent += seen.Data;
  EXPECT_EQ(sent, Bytes({NAK, ACK, ACK}));
  EXPECT_EQ(peer.Seen().size(), 3u);

  // To the controller: it asks with NAK, every byte we send is a block.
  peer.Blocks.clear();
  std::string file = "hello";
  dir.Write("UP.TXT", file);
  std::string padded = file + std::string(128 - file.size(), '\x1A');
  peer.Replies = [&](const std::string& got) -> std::vector<std::string> {
    // ACK the XModem block once its checksum came, and the EOT.
    if (peer.Blocks.size() == 132 || got == "\x04") return {std::string(1, ACK)};
    return {};
  };
  peer.Outbox = {Block(std::string(1, NAK))};
  Offer();
  EXPECT_EQ(link.SendFile(dir.File("UP.TXT"), "UP.TXT"), 0);
  const std::vector<TSeenBlock> seen = peer.Seen();
  sent.clear();
  for (const auto& s : seen) {
    EXPECT_EQ(s.Length, 11);
    sent += s.Data;
  }
  EXPECT_EQ(sent, XModemBlock(padded) + "\x04");
}

TEST_F(SECSIConnectionTest, ACancelledXModemTransferEndsWithoutAnotherHandshake) {
  test::TTempDir dir;
  // The controller starts a block and falls silent.
  peer.Replies = [](const std::string& sent) -> std::vector<std::string> {
    if (sent == std::string(1, NAK)) return {"\x01", "\x01", "\xFE"};
    return {};
  };
  std::size_t writtenAtCancel = 0;
  host.OnProcessEvents([&] {
    if (!link.Transferring || link.Aborted) return;
    link.CancelTransfer();
    writtenAtCancel = line->Written.size();
  });
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReceiveFile("DATA.TXT", dir.File("DATA.TXT")), -7);
  EXPECT_EQ(link.LastMessage, "Transfer canceled by user.");
  EXPECT_LT(ElapsedTicks(start), 2000);
  // Neither the NAK nor the thirty CANs after the cancel start a handshake:
  // the only block that went out is the NAK that started the transfer.
  ASSERT_GT(writtenAtCancel, 0u);
  EXPECT_EQ(line->Written.substr(writtenAtCancel).find(ENQ), std::string::npos);
  EXPECT_EQ(peer.Blocks.size(), 1u);
  // The block the controller had under way at the cancel was taken whole,
  // the one it offered next after the transfer, so it waits for nothing.
  EXPECT_EQ(peer.Answers, Bytes({EOT, ACK, EOT, ACK, EOT, ACK}));
  EXPECT_TRUE(peer.Outbox.empty());
  host.OnProcessEvents({});

  // The next command goes out as usual.
  peer.Blocks.clear();
  EXPECT_TRUE(link.Write("RFV\r"));
  ASSERT_EQ(peer.Blocks.size(), 1u);
  EXPECT_EQ(Parse(peer.Blocks[0]).Data, "RFV\r");
}

TEST_F(SECSIConnectionTest, PurgeAndCloseDropWhatWasNotReadYet) {
  peer.Outbox = {Block("ABC")};
  Offer();
  EXPECT_EQ(link.Read(true), "A");
  link.Purge();
  EXPECT_EQ(line->PurgeCount, 1);
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_EQ(link.Read(true), "");

  peer.Outbox = {Block("ABC")};
  Offer();
  EXPECT_EQ(link.Read(true), "A");
  link.Close();
  line = nullptr;  // freed with the inner link
  EXPECT_EQ(link.Inner, nullptr);
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_EQ(link.Read(true), "");
  EXPECT_FALSE(link.Write("RFV\r"));
  EXPECT_EQ(link.WaitHandle(), -1);
  link.Close();  // twice is harmless
}

TEST(SECSIConnectionOpen, ALinkWithoutACarrierMovesNothingAndDoesNotSpin) {
  test::TTestHost host;
  TSECSIConnection link;
  EXPECT_FALSE(link.Write("RFV\r"));
  EXPECT_EQ(link.Read(true), "");
  EXPECT_FALSE(link.DataAvailable());
  EXPECT_EQ(link.WaitHandle(), -1);
  link.Purge();
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadUntil(300, true), "");
  EXPECT_EQ(ElapsedTicks(start), 301);
  EXPECT_LE(host.ProcessEventsCount(), 300 / 10 + 2);
}

TEST(SECSIConnectionOpen, TheInnerPresetPicksTheCarrier) {
  test::TTestHost host;
  host.TestClock().SetRealWaitLimit(50);  // a loopback connect may need a real moment
  const auto made = CreateConnection("SECSI");
  ASSERT_NE(dynamic_cast<TSECSIConnection*>(made.get()), nullptr);
  auto& link = dynamic_cast<TSECSIConnection&>(*made);

  // "SECSI,AUTO, Auto connect": there is no port search inside a SECS-I link.
  EXPECT_FALSE(link.Open("AUTO, Auto connect"));

  test::TPtyPair pty;
  EXPECT_TRUE(link.Open(pty.SlavePath() + ",9600,8,1"));
  ASSERT_NE(link.Inner, nullptr);
  const TConnection& serial = *link.Inner;
  EXPECT_EQ(typeid(serial), typeid(TRS232Connection));
  EXPECT_EQ(link.WaitHandle(), link.Inner->WaitHandle());

  const TLoopbackListener listener;
  EXPECT_TRUE(link.Open(listener.Preset()));
  ASSERT_NE(link.Inner, nullptr);
  const TConnection& tcp = *link.Inner;
  EXPECT_EQ(typeid(tcp), typeid(TTCPConnection));
  link.Close();
  EXPECT_EQ(link.Inner, nullptr);
}

// --- over real lines -----------------------------------------------------------

// Bytes the kernel holds for reading on `fd`.
int Queued(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// Plays the controller at the far end of a real line from the event hook:
// it takes what the link sent, lets the peer answer and returns once the
// answer is in the link's input queue, as a controller answers while the
// program waits.
class TLineController {
 public:
  TLineController(test::TTestHost& host, TSECSIConnection& link, int farEnd)
      : host_(host), link_(link), farEnd_(farEnd) {
    host_.OnProcessEvents([this] { Pump(); });
  }
  ~TLineController() { host_.OnProcessEvents({}); }
  TLineController(const TLineController&) = delete;
  TLineController& operator=(const TLineController&) = delete;

  TSecsPeer Peer;

 private:
  void Pump() {
    std::string got;
    pollfd p{farEnd_, POLLIN, 0};
    while (::poll(&p, 1, got.empty() ? 1 : 0) > 0 && (p.revents & POLLIN) != 0) {
      char chunk[512];
      const ssize_t n = ::read(farEnd_, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string answer = Peer.Take(got);
    if (answer.empty()) return;
    const int queue = link_.WaitHandle();
    const int expected = Queued(queue) + static_cast<int>(answer.size());
    ASSERT_EQ(::write(farEnd_, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (Queued(queue) < expected && std::chrono::steady_clock::now() < giveUp) {
      ::poll(nullptr, 0, 1);
    }
  }

  test::TTestHost& host_;
  TSECSIConnection& link_;
  int farEnd_;
};

// A command and its reply, split over two blocks whose headers hold zero
// bytes, as a controller sends them.
void TalkThrough(TSECSIConnection& link, TSecsPeer& peer) {
  peer.Replies = [](const std::string& command) -> std::vector<std::string> {
    return {command.substr(0, 3) + " V1.04\r\n", ">"};
  };
  // The controller acts from the event hook, so the reads dispatch events.
  EXPECT_TRUE(link.Write("RFV\r"));
  EXPECT_EQ(link.ReadUntil(2000, true), "RFV V1.04\r\n>");
  EXPECT_TRUE(link.Write("RFV\r"));
  EXPECT_EQ(link.ReadUntil(2000, true), "RFV V1.04\r\n>");

  const std::vector<TSeenBlock> seen = peer.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Header, kLinkHeader);
  EXPECT_EQ(seen[1].Header, kLinkHeader.substr(0, 9) + Bytes({0x01}));
  for (const auto& s : seen) {
    EXPECT_EQ(s.Data, "RFV\r");
    EXPECT_TRUE(s.ChecksumRight);
  }
  EXPECT_EQ(peer.Answers, Bytes({EOT, ACK, EOT, ACK, EOT, ACK, EOT, ACK}));
  EXPECT_EQ(peer.Stray, "");
  EXPECT_EQ(std::string(link.RxHeader.begin(), link.RxHeader.end()), kControllerHeader);
}

TEST(SECSIConnectionLine, ACommandAndItsReplyOverASerialLine) {
  test::TTestHost host;
  test::TPtyPair pty;
  TSECSIConnection link;
  ASSERT_TRUE(link.Open(pty.SlavePath() + ",9600,8,1"));
  TLineController controller(host, link, pty.Master());
  TalkThrough(link, controller.Peer);
}

TEST(SECSIConnectionLine, ACommandAndItsReplyOverTcp) {
  test::TTestHost host;
  const TLoopbackListener listener;
  TSECSIConnection link;
  host.TestClock().SetRealWaitLimit(50);  // a loopback connect may need a real moment
  ASSERT_TRUE(link.Open(listener.Preset()));
  host.TestClock().SetRealWaitLimit(2);
  const TFd farEnd = listener.Accept();
  ASSERT_TRUE(farEnd.Valid());
  TLineController controller(host, link, farEnd.Get());
  TalkThrough(link, controller.Peer);
}

}  // namespace
}  // namespace rr
