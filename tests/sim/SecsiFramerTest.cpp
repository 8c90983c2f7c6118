// The simulator's SECS-I framing in-process, on made-up times. Blocks are
// built and taken apart here, independently of the framer's own code.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim/HostLine.h"
#include "sim/SecsiFramer.h"

namespace rr::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TTime = TSecsiFramer::TTime;

const std::string kEot(1, '\x04');
const std::string kEnq(1, '\x05');
const std::string kAck(1, '\x06');
const std::string kNak(1, '\x15');
const TTime t0{};

using hostline::TSecsBlock;

std::string HostBlock(const std::string& data, unsigned counter = 0) {
  return hostline::SecsHostBlock(data, counter);
}

TSecsBlock Parse(const std::string& bytes) { return hostline::ParseSecsBlock(bytes); }

std::string Feed(TSecsiFramer& framer, const std::string& bytes, std::string* data = nullptr,
                 TTime now = t0) {
  const std::string taken = framer.Feed(bytes, now);
  if (data != nullptr) *data = taken;
  return framer.TakeOutput();
}

std::string Tick(TSecsiFramer& framer, TTime now) {
  framer.Tick(now);
  return framer.TakeOutput();
}

TEST(SimSecsiFramer, TakesTheHostsBlockAndHandsOnItsData) {
  TSecsiFramer framer;
  std::string data;
  EXPECT_EQ(Feed(framer, kEnq), kEot);
  EXPECT_EQ(Feed(framer, HostBlock("RFV\r"), &data), kAck);
  EXPECT_EQ(data, "RFV\r");
  EXPECT_EQ(framer.BlocksReceived(), 1u);

  // Byte by byte it is the same block; a block of header only carries
  // nothing, and is acknowledged all the same.
  EXPECT_EQ(Feed(framer, kEnq), kEot);
  const std::string block = HostBlock("STA\r", 1);
  std::string collected;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::string out = Feed(framer, block.substr(i, 1), &data, t0 + milliseconds(400 * i));
    collected += data;
    EXPECT_EQ(out, i + 1 == block.size() ? kAck : "") << i;
  }
  EXPECT_EQ(collected, "STA\r");
  EXPECT_EQ(Feed(framer, kEnq), kEot);
  EXPECT_EQ(Feed(framer, HostBlock("", 2), &data), kAck);
  EXPECT_EQ(data, "");
}

TEST(SimSecsiFramer, RefusesBadBlocksWithNak) {
  std::string badSum = HostBlock("RFV\r");
  badSum.back() = static_cast<char>(badSum.back() + 1);
  std::string badLength = HostBlock("RFV\r");
  badLength[0] = 5;
  struct TCase {
    const char* name;
    std::string block;
    std::string outAtOnce;
    TTime nakAt;  // when the NAK is due, if not at once
  };
  const TCase cases[] = {
      {"wrong checksum", badSum, kNak, t0},
      {"length below the header", badLength, "", t0 + milliseconds(500)},
      {"block cut short", HostBlock("RFV\r").substr(0, 8), "", t0 + milliseconds(500)},
      {"no length byte", "", "", t0 + seconds(2)},
  };
  for (const TCase& c : cases) {
    TSecsiFramer framer;
    std::string data;
    ASSERT_EQ(Feed(framer, kEnq), kEot) << c.name;
    EXPECT_EQ(Feed(framer, c.block, &data), c.outAtOnce) << c.name;
    EXPECT_EQ(data, "") << c.name;
    if (c.outAtOnce.empty()) {
      EXPECT_EQ(Tick(framer, c.nakAt - milliseconds(1)), "") << c.name;
      EXPECT_EQ(Tick(framer, c.nakAt), kNak) << c.name;
    }
    // The host's second attempt goes through.
    EXPECT_EQ(Feed(framer, kEnq, nullptr, c.nakAt), kEot) << c.name;
    EXPECT_EQ(Feed(framer, HostBlock("RFV\r"), &data, c.nakAt), kAck) << c.name;
    EXPECT_EQ(data, "RFV\r") << c.name;
  }
}

TEST(SimSecsiFramer, RepliesGoOutInBlocksOfAtMost244Bytes) {
  TSecsiFramer framer;
  std::string reply;
  for (int i = 0; i < 500; ++i) reply.push_back(static_cast<char>('A' + i % 26));
  framer.Send(reply, t0);
  std::string received;
  std::string system;
  for (int number = 1; number <= 3; ++number) {
    ASSERT_EQ(framer.TakeOutput(), kEnq) << number;
    const TSecsBlock block = Parse(Feed(framer, kEot));
    ASSERT_TRUE(block.whole) << number;
    EXPECT_EQ(block.data.size(), number < 3 ? 244u : 12u);
    // Device 1234 with the reverse bit, S97F53, block number, E-bit on
    // the last block only, the same system bytes throughout the message.
    EXPECT_EQ(block.header.substr(0, 4), "\x84\xD2\x61\x35");
    EXPECT_EQ(block.header[4], number < 3 ? '\x00' : '\x80');
    EXPECT_EQ(block.header[5], static_cast<char>(number));
    if (number == 1) system = block.header.substr(6);
    EXPECT_EQ(block.header.substr(6), system);
    received += block.data;
    framer.Feed(kAck, t0);
  }
  EXPECT_EQ(received, reply);
  EXPECT_EQ(framer.TakeOutput(), "");
  EXPECT_EQ(framer.BlocksSent(), 3u);

  framer.Send("next", t0);
  ASSERT_EQ(framer.TakeOutput(), kEnq);
  const TSecsBlock next = Parse(Feed(framer, kEot));
  EXPECT_EQ(next.data, "next");
  EXPECT_NE(next.header.substr(6), system);
}

TEST(SimSecsiFramer, ABlockGoesThreeTimesAtMost) {
  TSecsiFramer framer;
  framer.Send("first", t0);
  ASSERT_EQ(framer.TakeOutput(), kEnq);
  const std::string block = Feed(framer, kEot);
  ASSERT_EQ(Parse(block).data, "first");
  EXPECT_EQ(Feed(framer, kNak), kEnq);
  EXPECT_EQ(Feed(framer, kEot), block);
  // Silence after the block counts as a NAK, after two seconds.
  EXPECT_EQ(Tick(framer, t0 + milliseconds(1999)), "");
  EXPECT_EQ(Tick(framer, t0 + seconds(2)), kEnq);
  EXPECT_EQ(Feed(framer, kEot), block);
  // The third failure drops the message; the next one is offered.
  framer.Send("second", t0);
  EXPECT_EQ(Feed(framer, kNak), kEnq);
  EXPECT_EQ(Parse(Feed(framer, kEot)).data, "second");

  // An ENQ the host never answers is offered again every second, ten
  // times, and then the message is dropped.
  TSecsiFramer unanswered;
  unanswered.Send("hello", t0);
  EXPECT_EQ(unanswered.TakeOutput(), kEnq);
  for (int enq = 2; enq <= 10; ++enq) {
    EXPECT_EQ(Tick(unanswered, t0 + seconds(enq - 1)), kEnq) << enq;
  }
  EXPECT_EQ(Tick(unanswered, t0 + seconds(10)), "");
  EXPECT_EQ(unanswered.Deadline(), std::nullopt);
}

TEST(SimSecsiFramer, TheControllerWinsAContention) {
  // Both offer at once: the host's ENQ is ignored, ours still waits.
  TSecsiFramer framer;
  framer.Send("reply", t0);
  ASSERT_EQ(framer.TakeOutput(), kEnq);
  EXPECT_EQ(Feed(framer, kEnq), "");
  EXPECT_EQ(Parse(Feed(framer, kEot)).data, "reply");
  EXPECT_EQ(Feed(framer, kAck), "");

  // The forced contention answers the host's ENQ with ENQ, and offers
  // again for the host that gave up and now waits for an ENQ.
  framer.ContendNextEnq("\r\n");
  EXPECT_EQ(Feed(framer, kEnq), kEnq);
  EXPECT_EQ(Tick(framer, t0 + seconds(1)), kEnq);
  EXPECT_EQ(Parse(Feed(framer, kEot)).data, "\r\n");
  EXPECT_EQ(Feed(framer, kAck), "");
  // Once only.
  EXPECT_EQ(Feed(framer, kEnq), kEot);
}

TEST(SimSecsiFramer, OutputWaitsForTheBlockBeingReceived) {
  TSecsiFramer framer;
  std::string data;
  EXPECT_EQ(Feed(framer, kEnq), kEot);
  framer.Send("late", t0);
  EXPECT_EQ(framer.TakeOutput(), "");
  EXPECT_EQ(Feed(framer, HostBlock("RFV\r"), &data), kAck + kEnq);
  EXPECT_EQ(data, "RFV\r");
}

TEST(SimSecsiFramer, FaultsSpoilOneBlock) {
  TSecsiFramer framer;
  framer.SpoilNextChecksum();
  framer.Send("hi", t0);
  ASSERT_EQ(framer.TakeOutput(), kEnq);
  const TSecsBlock spoiled = Parse(Feed(framer, kEot));
  EXPECT_FALSE(spoiled.whole);
  EXPECT_EQ(spoiled.data, "hi");
  EXPECT_EQ(Feed(framer, kNak), kEnq);
  const TSecsBlock good = Parse(Feed(framer, kEot));
  EXPECT_TRUE(good.whole);
  EXPECT_EQ(good.data, "hi");
  EXPECT_EQ(Feed(framer, kAck), "");

  // A withheld ACK: the block is neither answered nor taken, so the host's
  // next attempt is the only one that counts.
  framer.WithholdNextAck();
  std::string data;
  EXPECT_EQ(Feed(framer, kEnq), kEot);
  EXPECT_EQ(Feed(framer, HostBlock("SVN\r"), &data), "");
  EXPECT_EQ(data, "");
  EXPECT_EQ(Feed(framer, kEnq), kEot);
  EXPECT_EQ(Feed(framer, HostBlock("SVN\r", 1), &data), kAck);
  EXPECT_EQ(data, "SVN\r");
  EXPECT_EQ(framer.BlocksReceived(), 1u);
}

// A lost ACK: the controller took the block, the host sends it again. Only
// duplicate detection by header keeps the command from running twice, and
// only a repeat with the same system bytes is recognised as one.
TEST(SimSecsiFramer, ALostAckLeavesTheRepeatToDuplicateDetection) {
  struct Case {
    const char* name;
    bool deduplicate;
    unsigned repeatCounter;
    std::string secondData;
    std::uint64_t repeats;
  } cases[] = {
      {"taken twice without detection", false, 7, "MOV 1\r", 1},
      {"dropped when detected", true, 7, "", 1},
      {"a new number is a new command", true, 8, "MOV 1\r", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSecsiFramer framer;
    framer.SetDeduplicate(c.deduplicate);
    framer.LoseNextAck();
    std::string data;
    EXPECT_EQ(Feed(framer, kEnq), kEot);
    EXPECT_EQ(Feed(framer, HostBlock("MOV 1\r", 7), &data), "");
    EXPECT_EQ(data, "MOV 1\r");
    // The answer waits while the host still waits for its ACK.
    framer.Send("\r\n>", t0);
    EXPECT_EQ(framer.TakeOutput(), "");
    EXPECT_EQ(Tick(framer, t0 + milliseconds(60000)), "");
    // The repeat is acknowledged; then the answer is offered.
    EXPECT_EQ(Feed(framer, kEnq), kEot);
    EXPECT_EQ(Feed(framer, HostBlock("MOV 1\r", c.repeatCounter), &data), kAck + kEnq);
    EXPECT_EQ(data, c.secondData);
    EXPECT_EQ(framer.Repeats(), c.repeats);
    EXPECT_EQ(Parse(Feed(framer, kEot)).data, "\r\n>");
  }
}

}  // namespace
}  // namespace rr::sim
