// The simulator's XModem sender and receiver in-process, on made-up times:
// every time-out is reached by handing the peer a later time point, so no
// test waits for one. Blocks are built here, byte by byte, independently of
// the peer's own framing.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/HostLine.h"
#include "sim/XModemPeer.h"

namespace rr::sim {
namespace {

// Tests build expected frames with hostline::XModemBlock instead of the peer's own framing, so a
// framing change in the peer shows up as a mismatch. The tests read the 128 data bytes at offset
// 3, the block-number complement at offset 2 and the checksum as the final byte.
std::string Block(int number, const std::string& data) {
  return hostline::XModemBlock(number, data);
}

using std::chrono::milliseconds;
using std::chrono::seconds;
using TTime = TXModemPeer::TTime;
using TOutcome = TXModemPeer::TOutcome;

// These are the four XModem control characters, each kept as a one-byte string so it can be fed,
// compared and joined (kCan + kCan) directly.
const std::string kNak(1, '\x15');
const std::string kAck(1, '\x06');
const std::string kEot(1, '\x04');
const std::string kCan(1, '\x18');
// A default-constructed time point; every test time is an offset from it, and nothing reads a real
// clock.
const TTime t0{};

// Byte i is (7i + i/256) mod 256, so byte 1 is 7 and byte 256 is 1 rather than 0; the added i/256
// keeps blocks that lie 256 bytes apart from holding equal data.
std::string Patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// Block index is 1-based, and substr stops at the end of the file, so the last part may be short:
// block 3 of a 300-byte file is bytes 256..299, 44 bytes.
std::string Part(const std::string& file, int index) {
  return file.substr(static_cast<std::size_t>(index - 1) * 128, 128);
}

// Rounds up to a whole number of 128-byte blocks with 0x1A fill, so 300 bytes become 384 with 84
// fill bytes; an empty string stays empty.
std::string Padded(std::string bytes) {
  if (bytes.size() % 128 != 0) bytes.append(128 - bytes.size() % 128, '\x1A');
  return bytes;
}

// Besides returning the reply, this fails the test unless the peer took every byte fed; tests that
// expect a partial read call peer.Feed directly.
std::string Feed(TXModemPeer& peer, const std::string& bytes, TTime now = t0) {
  EXPECT_EQ(peer.Feed(bytes, now), bytes.size());
  return peer.TakeOutput();
}

std::string Tick(TXModemPeer& peer, TTime now) {
  peer.Tick(now);
  return peer.TakeOutput();
}

TEST(SimXModemPeer, SenderSendsNumberedPaddedBlocksThenEot) {
  // Covers an empty file, one byte, exact multiples of 128 and a short last block; 1000 bytes make
  // 8 blocks.
  for (const std::size_t size : {0u, 1u, 128u, 256u, 300u, 1000u}) {
    const std::string file = Patterned(size);
    TXModemPeer peer = TXModemPeer::Sender(file, {}, t0);
    EXPECT_EQ(peer.TakeOutput(), "");
    std::string out = Feed(peer, kNak);
    std::string received;
    int number = 1;
    // The number <= 10 bound stops the loop if the peer never sends EOT.
    while (out != kEot && number <= 10) {
      ASSERT_EQ(out, Block(number, Part(file, number))) << size << " block " << number;
      received += out.substr(3, 128);
      out = Feed(peer, kAck);
      ++number;
    }
    EXPECT_EQ(received, Padded(file)) << size;
    // EOT alone does not finish the sender; it waits for the receiver to acknowledge it.
    EXPECT_FALSE(peer.Done());
    EXPECT_EQ(Feed(peer, kAck), "");
    EXPECT_TRUE(peer.Done());
    EXPECT_EQ(peer.Outcome(), TOutcome::Completed) << size;
    // Blocks is ceil(size / 128): 300 gives 3, 0 gives 0.
    EXPECT_EQ(peer.Blocks(), static_cast<int>((size + 127) / 128));
  }
}

TEST(SimXModemPeer, SenderFaultsSpoilOneSendOnly) {
  const std::string file = Patterned(300);
  const std::string b1 = Block(1, Part(file, 1));
  const std::string b2 = Block(2, Part(file, 2));
  const std::string b3 = Block(3, Part(file, 3));
  // Each spoiled frame differs from a good one in one place: the checksum plus one, the complement
  // byte plus one, or data byte 64 removed (offset 67 after the 3-byte header).
  std::string badSum = b2;
  badSum.back() = static_cast<char>(badSum.back() + 1);
  std::string badComplement = b1;
  badComplement[2] = static_cast<char>(badComplement[2] + 1);
  std::string short3 = b3;
  short3.erase(3 + 64, 1);

  struct TStep {
    std::string in;
    std::string out;
  };
  struct TCase {
    const char* name;
    TXModemFaults faults;
    std::vector<TStep> steps;
    TOutcome outcome;
  };
  // Builds a TXModemFaults with default fields, then sets one of them through the given lambda.
  const auto faults = [](auto set) {
    TXModemFaults f;
    set(f);
    return f;
  };
  // Each step feeds one input and expects exactly the given reply. In the corrupt cases the NAKed
  // block is resent intact. Skip-block jumps from b1 to b3 and is ended by a CAN. Stall-after
  // keeps the sender silent after the given number of blocks until a CAN arrives.
  const std::vector<TCase> cases = {
      {"corrupt-checksum 2",
       faults([](TXModemFaults& f) { f.corruptChecksum = 2; }),
       {{kNak, b1}, {kAck, badSum}, {kNak, b2}, {kAck, b3}, {kAck, kEot}, {kAck, ""}},
       TOutcome::Completed},
      {"corrupt-complement 1",
       faults([](TXModemFaults& f) { f.corruptComplement = 1; }),
       {{kNak, badComplement}, {kNak, b1}, {kAck, b2}, {kAck, b3}, {kAck, kEot}, {kAck, ""}},
       TOutcome::Completed},
      {"drop-byte 3",
       faults([](TXModemFaults& f) { f.dropByte = 3; }),
       {{kNak, b1}, {kAck, b2}, {kAck, short3}, {kNak, b3}, {kAck, kEot}, {kAck, ""}},
       TOutcome::Completed},
      {"repeat-block 1",
       faults([](TXModemFaults& f) { f.repeatBlock = 1; }),
       {{kNak, b1}, {kAck, b1}, {kAck, b2}, {kAck, b3}, {kAck, kEot}, {kAck, ""}},
       TOutcome::Completed},
      {"skip-block 2",
       faults([](TXModemFaults& f) { f.skipBlock = 2; }),
       {{kNak, b1}, {kAck, b3}, {kCan, ""}},
       TOutcome::Cancelled},
      {"eot-on-first-nak",
       faults([](TXModemFaults& f) { f.eotOnFirstNak = true; }),
       {{kNak, kEot}, {kAck, ""}},
       TOutcome::Faulted},
      {"can-on-first-nak",
       faults([](TXModemFaults& f) { f.canOnFirstNak = true; }),
       {{kNak, kCan + kCan}},
       TOutcome::Faulted},
      {"stall-after 1",
       faults([](TXModemFaults& f) { f.stallAfter = 1; }),
       {{kNak, b1}, {kAck, ""}, {kNak, ""}, {kNak, ""}, {kCan, ""}},
       TOutcome::Cancelled},
      {"stall-after 0",
       faults([](TXModemFaults& f) { f.stallAfter = 0; }),
       {{kNak, ""}, {kNak, ""}, {kCan, ""}},
       TOutcome::Cancelled},
  };
  for (const TCase& c : cases) {
    TXModemPeer peer = TXModemPeer::Sender(file, c.faults, t0);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(Feed(peer, c.steps[i].in), c.steps[i].out) << c.name << " step " << i;
    }
    EXPECT_TRUE(peer.Done()) << c.name;
    EXPECT_EQ(peer.Outcome(), c.outcome) << c.name;
  }
}

TEST(SimXModemPeer, SenderRetriesThenGivesUp) {
  const std::string file = Patterned(100);
  const std::string b1 = Block(1, file);

  // Ten sends of a block, then three CANs.
  TXModemPeer naked = TXModemPeer::Sender(file, {}, t0);
  // One first send plus nine NAKed resends; the eleventh NAK gets three CANs instead of a block.
  EXPECT_EQ(Feed(naked, kNak), b1);
  for (int send = 2; send <= 10; ++send) EXPECT_EQ(Feed(naked, kNak), b1) << send;
  EXPECT_EQ(Feed(naked, kNak), kCan + kCan + kCan);
  EXPECT_EQ(naked.Outcome(), TOutcome::TooManyErrors);

  // Silence counts as a NAK, after five seconds.
  TXModemPeer quiet = TXModemPeer::Sender(file, {}, t0);
  EXPECT_EQ(Feed(quiet, kNak), b1);
  // The deadline is five seconds after the last send.
  EXPECT_EQ(quiet.Deadline(), t0 + seconds(5));
  EXPECT_EQ(Tick(quiet, t0 + seconds(5) - milliseconds(1)), "");
  // The resend falls due exactly on the deadline; one millisecond earlier nothing is sent.
  EXPECT_EQ(Tick(quiet, t0 + seconds(5)), b1);
  EXPECT_EQ(Feed(quiet, kAck, t0 + seconds(6)), kEot);
  // The EOT sent at 6 s is likewise repeated after five silent seconds, at 11 s.
  EXPECT_EQ(Tick(quiet, t0 + seconds(11)), kEot);
  EXPECT_EQ(Feed(quiet, kAck), "");
  EXPECT_EQ(quiet.Outcome(), TOutcome::Completed);

  // No receiver ever asks.
  TXModemPeer alone = TXModemPeer::Sender(file, {}, t0);
  // Without any first NAK the sender sends nothing and gives up at 20 s.
  EXPECT_EQ(Tick(alone, t0 + seconds(20) - milliseconds(1)), "");
  EXPECT_FALSE(alone.Done());
  EXPECT_EQ(Tick(alone, t0 + seconds(20)), "");
  EXPECT_EQ(alone.Outcome(), TOutcome::TimedOut);
}

TEST(SimXModemPeer, SenderLeavesTheHostsNextCommandAlone) {
  // A receiver sends nothing but NAK, ACK and CAN: a carriage return means
  // the host went back to commands, and it stays unread.
  TXModemPeer waiting = TXModemPeer::Sender(Patterned(10), {}, t0);
  // Feed returns how many bytes it took: only the "C" before the carriage return, leaving
  // "\rRFV\r" for the command interpreter.
  EXPECT_EQ(waiting.Feed("C\rRFV\r", t0), 1u);
  EXPECT_TRUE(waiting.Done());
  EXPECT_EQ(waiting.Outcome(), TOutcome::Interrupted);
  EXPECT_EQ(waiting.TakeOutput(), "");

  TXModemPeer sending = TXModemPeer::Sender(Patterned(200), {}, t0);
  sending.Feed(kNak, t0);
  sending.TakeOutput();
  // The ACK is taken but the carriage return is not, and the transfer ends as Interrupted in
  // mid-file.
  EXPECT_EQ(sending.Feed(kAck + "\r", t0), 1u);
  EXPECT_EQ(sending.Outcome(), TOutcome::Interrupted);
}

TEST(SimXModemPeer, ReceiverAsksTakesAndAcknowledges) {
  const std::string file = Patterned(300);
  TXModemPeer peer = TXModemPeer::Receiver({}, t0);
  // A receiver opens by sending one NAK before being fed anything.
  EXPECT_EQ(peer.TakeOutput(), kNak);
  for (int number = 1; number <= 3; ++number) {
    EXPECT_EQ(Feed(peer, Block(number, Part(file, number))), kAck) << number;
  }
  // What follows the EOT is the interpreter's.
  EXPECT_EQ(peer.Feed(kEot + "RFV\r", t0), 1u);
  EXPECT_EQ(peer.TakeOutput(), kAck);
  EXPECT_TRUE(peer.Done());
  EXPECT_EQ(peer.Outcome(), TOutcome::Completed);
  // Content keeps the fill, so 300 bytes arrive as 384.
  EXPECT_EQ(peer.Content(), Padded(file));
  EXPECT_EQ(peer.Blocks(), 3);

  // An empty file is an EOT at once.
  TXModemPeer empty = TXModemPeer::Receiver({}, t0);
  empty.TakeOutput();
  EXPECT_EQ(Feed(empty, kEot), kAck);
  EXPECT_EQ(empty.Outcome(), TOutcome::Completed);
  EXPECT_EQ(empty.Content(), "");
}

TEST(SimXModemPeer, ReceiverRepeatsItsRequestThenGivesUpSilently) {
  TXModemPeer peer = TXModemPeer::Receiver({}, t0);
  EXPECT_EQ(peer.TakeOutput(), kNak);
  // Requests repeat once a second, from NAK 2 at 1 s up to NAK 20 at 19 s, with nothing in
  // between.
  EXPECT_EQ(Tick(peer, t0 + milliseconds(999)), "");
  for (int nak = 2; nak <= 20; ++nak) {
    EXPECT_EQ(Tick(peer, t0 + seconds(nak - 1)), kNak) << nak;
  }
  // Nobody sent a byte of a file: no CAN is owed to anyone.
  EXPECT_EQ(Tick(peer, t0 + seconds(20)), "");
  EXPECT_EQ(peer.Outcome(), TOutcome::TimedOut);
}

TEST(SimXModemPeer, ReceiverNaksABadBlockOnceTheLineIsQuiet) {
  const std::string data = Patterned(128);
  const std::string good = Block(1, data);
  std::string badSum = good;
  // Flips one bit of the checksum; the next case zeroes the complement byte.
  badSum.back() = static_cast<char>(badSum.back() ^ 0x40);
  std::string badComplement = good;
  badComplement[2] = 0;
  for (const std::string& bad : {badSum, badComplement}) {
    TXModemPeer peer = TXModemPeer::Receiver({}, t0);
    peer.TakeOutput();
    // A bad block gets no answer at once; the NAK waits for the line to go quiet.
    EXPECT_EQ(Feed(peer, bad), "");
    // More of the line's noise moves the answer on.
    EXPECT_EQ(Feed(peer, "xyz", t0 + milliseconds(50)), "");
    // The noise at 50 ms restarts the quiet wait, so the NAK comes 100 ms after it: at 150 ms, not
    // at 149 ms.
    EXPECT_EQ(Tick(peer, t0 + milliseconds(149)), "");
    EXPECT_EQ(Tick(peer, t0 + milliseconds(150)), kNak);
    EXPECT_EQ(Feed(peer, good, t0 + milliseconds(200)), kAck);
    EXPECT_EQ(Feed(peer, kEot), kAck);
    EXPECT_EQ(peer.Content(), data);
  }

  // A block that stops short is refused a second after its last byte.
  TXModemPeer peer = TXModemPeer::Receiver({}, t0);
  peer.TakeOutput();
  // 100 bytes is short of a whole frame, so the receiver waits; after a full second with no byte
  // it NAKs.
  EXPECT_EQ(Feed(peer, good.substr(0, 100)), "");
  EXPECT_EQ(Tick(peer, t0 + milliseconds(999)), "");
  EXPECT_EQ(Tick(peer, t0 + seconds(1)), kNak);
  EXPECT_EQ(Feed(peer, good), kAck);
}

TEST(SimXModemPeer, ReceiverTakesARepeatedBlockOnce) {
  const std::string file = Patterned(256);
  TXModemPeer peer = TXModemPeer::Receiver({}, t0);
  peer.TakeOutput();
  EXPECT_EQ(Feed(peer, Block(1, Part(file, 1))), kAck);
  // The repeat is acknowledged again but not stored twice, so Content stays 256 bytes.
  EXPECT_EQ(Feed(peer, Block(1, Part(file, 1))), kAck);
  EXPECT_EQ(Feed(peer, Block(2, Part(file, 2))), kAck);
  EXPECT_EQ(Feed(peer, kEot), kAck);
  EXPECT_EQ(peer.Content(), file);
}

TEST(SimXModemPeer, ReceiverNumbersWrapFrom255ToZero) {
  TXModemPeer peer = TXModemPeer::Receiver({}, t0);
  peer.TakeOutput();
  std::string file;
  for (int block = 1; block <= 257; ++block) {
    // Each block's data is its number cast to a char, so block 256 holds zeros. Content must still
    // hold all 257 blocks in order (32,896 bytes), and Blocks counts 257 even though the numbers
    // wrap.
    const std::string data(128, static_cast<char>(block));
    file += data;
    ASSERT_EQ(Feed(peer, Block(block, data)), kAck) << block;
  }
  EXPECT_EQ(Feed(peer, kEot), kAck);
  EXPECT_EQ(peer.Content(), file);
  EXPECT_EQ(peer.Blocks(), 257);
}

TEST(SimXModemPeer, ReceiverCancelsWhenBlocksGoWrong) {
  const std::string file = Patterned(512);

  // A skipped block: three CANs, then whatever the sender still sends goes
  // by unread until the line has been quiet for a second.
  TXModemPeer skipped = TXModemPeer::Receiver({}, t0);
  skipped.TakeOutput();
  EXPECT_EQ(Feed(skipped, Block(1, Part(file, 1))), kAck);
  // Block 3 after block 1 is out of sequence and draws three CANs at once.
  EXPECT_EQ(Feed(skipped, Block(3, Part(file, 3))), kCan + kCan + kCan);
  EXPECT_EQ(skipped.Outcome(), TOutcome::OutOfSequence);
  // Everything after the cancel is taken and dropped, the carriage return included. The peer
  // finishes only after one quiet second past the last byte at 500 ms, i.e. at 1500 ms.
  EXPECT_EQ(Feed(skipped, Block(3, Part(file, 3)) + "\r", t0 + milliseconds(500)), "");
  EXPECT_EQ(Tick(skipped, t0 + milliseconds(1499)), "");
  EXPECT_FALSE(skipped.Done());
  EXPECT_EQ(Tick(skipped, t0 + milliseconds(1500)), "");
  EXPECT_TRUE(skipped.Done());
  EXPECT_EQ(skipped.Outcome(), TOutcome::OutOfSequence);

  // Ten bad blocks in a row are put up with, not eleven.
  TXModemPeer spoiled = TXModemPeer::Receiver({}, t0);
  spoiled.TakeOutput();
  std::string bad = Block(1, Part(file, 1));
  bad.back() = static_cast<char>(bad.back() + 1);
  TTime now = t0;
  // Each bad copy of block 1 is NAKed 100 ms after it; the eleventh draws three CANs and
  // TooManyErrors.
  for (int attempt = 1; attempt <= 10; ++attempt) {
    Feed(spoiled, bad, now);
    now += milliseconds(100);
    EXPECT_EQ(Tick(spoiled, now), kNak) << attempt;
  }
  Feed(spoiled, bad, now);
  EXPECT_EQ(Tick(spoiled, now + milliseconds(100)), kCan + kCan + kCan);
  EXPECT_EQ(spoiled.Outcome(), TOutcome::TooManyErrors);

  // The host's CAN ends it at once.
  TXModemPeer cancelled = TXModemPeer::Receiver({}, t0);
  cancelled.TakeOutput();
  EXPECT_EQ(Feed(cancelled, Block(1, Part(file, 1))), kAck);
  // The first CAN ends the transfer, so only one byte is taken.
  EXPECT_EQ(cancelled.Feed(kCan + kCan, t0), 1u);
  EXPECT_EQ(cancelled.Outcome(), TOutcome::Cancelled);
}

TEST(SimXModemPeer, SilentReceiverFaults) {
  const std::string file = Patterned(384);
  TXModemFaults never;
  never.neverAck = true;
  // With neverAck the receiver still sends its opening NAK but answers no block, time-out or EOT,
  // and stays unfinished until a CAN.
  TXModemPeer mute = TXModemPeer::Receiver(never, t0);
  EXPECT_EQ(mute.TakeOutput(), kNak);
  EXPECT_EQ(Feed(mute, Block(1, Part(file, 1))), "");
  EXPECT_EQ(Tick(mute, t0 + seconds(5)), "");
  EXPECT_EQ(Feed(mute, Block(1, Part(file, 1)) + kEot), "");
  EXPECT_FALSE(mute.Done());
  EXPECT_EQ(Feed(mute, kCan), "");
  EXPECT_EQ(mute.Outcome(), TOutcome::Cancelled);

  TXModemFaults stall;
  // With stallAfter = 2, blocks 1 and 2 are acknowledged, then block 3, the EOT and the CAN get no
  // reply; the CAN still ends it as Cancelled.
  stall.stallAfter = 2;
  TXModemPeer stalled = TXModemPeer::Receiver(stall, t0);
  stalled.TakeOutput();
  EXPECT_EQ(Feed(stalled, Block(1, Part(file, 1))), kAck);
  EXPECT_EQ(Feed(stalled, Block(2, Part(file, 2))), kAck);
  EXPECT_EQ(Feed(stalled, Block(3, Part(file, 3))), "");
  EXPECT_EQ(Feed(stalled, kEot), "");
  EXPECT_EQ(Feed(stalled, kCan), "");
  EXPECT_EQ(stalled.Outcome(), TOutcome::Cancelled);
}

}  // namespace
}  // namespace rr::sim
