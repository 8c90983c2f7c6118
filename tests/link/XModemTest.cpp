/*
 * Tests the XModem transfers of the connection classes: the table of result texts, the byte waits,
 * receiving from and sending to a scripted controller on an in-memory link, and exchanges with the
 * sx and rx programs of lrzsz. Helper functions build each expected block on their own (SOH, block
 * number, its complement, 128 data bytes padded with 0x1A, an 8-bit sum), so the bytes the link
 * writes can be compared exactly. Fixtures script the controller through SetResponder callbacks
 * that answer what the link writes. The link's Written, BlocksDone, LastMessage and DetailText
 * fields and the host's traces are then checked. Times are read on the test host's clock, except
 * in the lrzsz tests, which run in real time.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Utils.h"
#include "link/RS232Connection.h"
#include "link/XModemException.h"
#include "support/MemoryConnection.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/SocketLink.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

extern char** environ;

namespace rr {
namespace {

using namespace std::string_literals;
using test::FindProgram;
using test::TPeerProcess;
using test::TSocketLink;

// The XModem control bytes as they stand on the line: block start, end of transmission,
// acknowledge, negative acknowledge and cancel.
constexpr char SOH = '\x01';
constexpr char EOT = '\x04';
constexpr char ACK = '\x06';
constexpr char NAK = '\x15';
constexpr char CAN = '\x18';

// Joins `count` copies of `bytes`; a count of zero or less gives an empty string.
std::string Times(int count, std::string_view bytes) {
  std::string out;
  for (int i = 0; i < count; ++i) out += bytes;
  return out;
}

// The burst of thirty CAN bytes the link writes whenever it aborts a transfer, as the tests below
// expect to find it in Written.
const std::string kCancel = Times(30, std::string(1, CAN));

// Bytes in which every value occurs and no two blocks are alike.
std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  // A fixed seed, so the same size always gives the same bytes, and a shorter pattern is a prefix
  // of a longer one.
  std::uint32_t state = 12345;
  for (char& c : out) {
    // A linear congruential step; bits 16 to 23 of the state become the byte, because the low bits
    // of such a generator repeat with short periods.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return out;
}

// `data` filled up with 0x1A to whole blocks, as a receiver stores it.
std::string Padded(std::string data) {
  // Rounds up to a multiple of 128: 300 bytes become (300 + 127) / 128 * 128 = 384, the last 84 of
  // them 0x1A; an empty string stays empty.
  data.resize((data.size() + 127) / 128 * 128, '\x1A');
  return data;
}

// One block as it stands on the line; the checksum is computed here on its
// own rather than taken from the code under test.
std::string Frame(int n, std::string data) {
  // Short data is padded with 0x1A to 128 bytes, and longer data is cut to 128.
  data.resize(128, '\x1A');
  unsigned sum = 0;
  for (const char c : data) sum += static_cast<unsigned char>(c);
  std::string frame;
  frame += SOH;
  // Numbers go modulo 256, so block 256 is sent as 0 with complement 255, and block 3 as 0x03 with
  // complement 0xFC.
  frame += static_cast<char>(n % 256);
  frame += static_cast<char>(255 - n % 256);
  frame += data;
  // The checksum is the low byte of the sum of the 128 padded data bytes.
  frame += static_cast<char>(sum % 256);
  return frame;
}

// Every block of `data`, numbered from 1.
std::vector<std::string> Frames(const std::string& data) {
  std::vector<std::string> frames;
  // 300 bytes give frames 1, 2 and 3, the last with 44 data bytes plus padding; empty data gives
  // no frames.
  for (std::size_t offset = 0, n = 1; offset < data.size(); offset += 128, ++n) {
    frames.push_back(Frame(static_cast<int>(n), data.substr(offset, 128)));
  }
  return frames;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// The memory link with the protocol's pieces in reach of the tests.
class TXModemLink : public test::TMemoryConnection {
 public:
  using TConnection::ReadByte;
  using TConnection::WaitForByte;
};

// Codes 0 to 8 give the same text with either sign, because transfers return them negated; -9 is
// outside the table and gives an empty string.
TEST(XModemResultTextTest, IsLookedUpByTheAbsoluteValueOfTheCode) {
  const std::vector<std::pair<int, std::string>> texts = {
      {0, "Transfer successful."},
      {1, "Timeout waiting for synchronization."},
      {2, "Checksum mismatch."},
      {3, "Bad complement block number."},
      {4, "Zero file length."},
      {5, "Transfer canceled."},
      {6, "Invalid synchronization character."},
      {7, "Transfer canceled by user."},
      {8, "File error."},
  };
  for (const auto& [code, text] : texts) {
    EXPECT_EQ(XModemResultText(-code), text) << -code;
    EXPECT_EQ(XModemResultText(code), text) << code;
  }
  EXPECT_EQ(XModemResultText(-9), "");
}

// --- the waits ---------------------------------------------------------------

class XModemWaitTest : public ::testing::Test {
 protected:
  // Each wait test starts from a freshly opened memory link with nothing fed.
  void SetUp() override { link.Open(""); }
  // Declared before the link, so the host is built before it and destroyed after it.
  test::TTestHost host;
  TXModemLink link;
};

TEST_F(XModemWaitTest, ReadByteGivesEveryByteValueAndDispatchesEventsOnce) {
  link.Feed("\xFF\x00\x7F"s);
  // Bytes 0 and 255 come back as non-negative ints, which keeps -1 free to mean a time-out.
  for (const int expected : {255, 0, 127}) {
    const int before = host.ProcessEventsCount();
    EXPECT_EQ(link.ReadByte(100), expected);
    // Each read dispatches host events exactly once, whether or not a byte was waiting.
    EXPECT_EQ(host.ProcessEventsCount() - before, 1);
  }
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadByte(100), -1);
  // On an empty line a 100 ms wait costs 101 ticks on the test clock.
  EXPECT_EQ(ElapsedTicks(start), 101);
}

TEST_F(XModemWaitTest, ReadByteTakesAByteThatArrivesLate) {
  // A byte that arrives inside the wait is returned at once, at 350 ms, and not at the end of the
  // 400 ms.
  link.FeedAfter(350, "A");
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.ReadByte(400), 'A');
  EXPECT_EQ(ElapsedTicks(start), 350);
}

TEST_F(XModemWaitTest, ASilentLineTimesOutOneMoreTimeThanTheTries) {
  const std::int64_t start = TickCount();
  // With 20 tries and silence, a NAK goes out before each of 21 waits, each costing 401 ticks: 21
  // * 401 = 8421.
  EXPECT_EQ(link.WaitForByte(NAK, "\x01\x04\x18", 400, 20), -1);
  EXPECT_EQ(link.Written, std::string(21, NAK));
  EXPECT_EQ(ElapsedTicks(start), 21 * 401);
}

TEST_F(XModemWaitTest, AStrayByteRestartsTheCountAtOne) {
  // Two time-outs, the stray byte at 1000 ms, then twenty more.
  link.FeedAfter(1000, "x");
  const std::int64_t start = TickCount();
  // The first two waits end at 401 and 802; the stray byte at 1000 falls in the third wait, is not
  // in the accepted set, and resets the count, so three NAKs come before it and twenty after.
  EXPECT_EQ(link.WaitForByte(NAK, "\x01", 400, 20), -1);
  EXPECT_EQ(link.Written, std::string(3 + 20, NAK));
  EXPECT_EQ(ElapsedTicks(start), 1000 + 20 * 401);
}

TEST_F(XModemWaitTest, StrayBytesDribblingInCannotStretchTheWaitBeyondItsSilence) {
  // A stray byte every 300 ms, each inside the 400 ms wait, for 30 s: the
  // misses never add up, but the wait ends where silence would have ended
  // it (21 waits), give or take the strays' own time and a little.
  for (int i = 1; i <= 100; ++i) link.FeedAfter(300 * i, "x");
  const std::int64_t start = TickCount();
  EXPECT_EQ(link.WaitForByte(NAK, "\x01", 400, 20), -1);
  EXPECT_GE(ElapsedTicks(start), 21 * 400);
  EXPECT_LE(ElapsedTicks(start), 21 * 400 + 1000);
}

TEST_F(XModemWaitTest, AnAcceptedByteEndsTheWaitAfterStrayOnes) {
  link.Feed("ab\x06");
  // With no byte to send, nothing is written; 'a' and 'b' are skipped and ACK ends the wait,
  // consuming all three bytes.
  EXPECT_EQ(link.WaitForByte(std::nullopt, "\x06\x15", 100, 20), ACK);
  EXPECT_EQ(link.Written, "");
  EXPECT_EQ(link.Pending(), 0u);
}

TEST_F(XModemWaitTest, ACancelledTransferEndsTheWaitWithCodeMinus7) {
  // With a transfer marked as running, the cancel made at the first event dispatch ends the wait
  // by an exception instead of a return value.
  link.Transferring = true;
  host.OnProcessEvents([this] { link.CancelTransfer(); });
  try {
    link.WaitForByte(NAK, "\x01", 400, 20);
    FAIL() << "the wait went on";
  } catch (const EXModemException& e) {
    EXPECT_EQ(e.Code, -7);
  }
  // Only the first NAK went out before the cancel was seen.
  EXPECT_EQ(link.Written, std::string(1, NAK));
}

// --- receiving: the controller sends -----------------------------------------

class XModemReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link.Open("");
    // A target with old contents shows whether a failed transfer left it as it was.
    dir.Write("got.bin", "old contents");
  }

  // The controller's side: every byte the receiver writes is answered by the
  // next reply in turn; an empty reply, or none left, is silence.
  void Replies(std::vector<std::string> replies) {
    // The script lives in the lambda's own capture, and `mutable` lets the pops last from one call
    // to the next, so each call to Replies starts a fresh script.
    link.SetResponder([queue = std::deque<std::string>(replies.begin(), replies.end())](
                          const std::string&) mutable {
      if (queue.empty()) return std::string();
      std::string reply = std::move(queue.front());
      queue.pop_front();
      return reply;
    });
  }

  // Every receive asks for the controller's PROG.MAC and stores it in got.bin in the temporary
  // directory.
  int Receive() { return link.ReceiveFile("PROG.MAC", dir.File("got.bin")); }
  std::string Stored() const { return dir.Read("got.bin"); }

  test::TTestHost host;
  test::TTempDir dir;
  TXModemLink link;
};

// 300 bytes are three blocks: one NAK asks for the first, and one ACK each answers the three
// blocks and the EOT.
TEST_F(XModemReceiveTest, StoresTheBlocksWithTheirPadding) {
  const std::string data = Pattern(300);
  auto replies = Frames(data);
  replies.push_back(std::string(1, EOT));
  Replies(replies);

  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(link.Written, "\x15\x06\x06\x06\x06");
  const std::string stored = Stored();
  ASSERT_EQ(stored.size(), 384u);
  EXPECT_EQ(stored.substr(0, 300), data);
  EXPECT_EQ(stored.substr(300), std::string(84, '\x1A'));
  EXPECT_EQ(link.BlocksDone, 3);
  EXPECT_EQ(link.LastMessage, "Transfer successful.");
  EXPECT_EQ(link.DetailText, "EOT Successful.");
  EXPECT_FALSE(link.Transferring);
}

TEST_F(XModemReceiveTest, TracesEveryStep) {
  // The shortest complete receive, a single block then EOT, whose trace must match step for step.
  Replies({Frame(1, "one"), std::string(1, EOT)});
  ASSERT_EQ(Receive(), 0);
  const std::vector<std::string> expected = {
      "XR: Start XmodemReceive", "XR: TFileStream created",   "XR: Sending NAK and waiting for SOH",
      "XR: SOH received",        "XR: Receiving block #1",    "XR: Block #1 received",
      "XR: Sending ACK",         "XR: Waiting [SOH,CAN,EOT]", "XR: Success EOT. Sending ACK",
  };
  EXPECT_EQ(host.Traces(), expected);
}

TEST_F(XModemReceiveTest, WaitsForAQuietLineBeforeTheFirstNak) {
  // The echo of the command that started the transfer trickles in.
  link.Feed(".upload PROG.MAC\r\n");
  link.FeedAfter(300, ">");
  Replies({Frame(1, "x"), std::string(1, EOT)});
  std::int64_t firstNakAt = 0;
  // Notes the tick of the first event dispatch after the link has written anything, that is, just
  // after the first NAK.
  host.OnProcessEvents([&] {
    if (firstNakAt == 0 && !link.Written.empty()) firstNakAt = TickCount();
  });
  const std::int64_t start = TickCount();
  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(Stored(), Padded("x"));
  // The last byte at 300 ms, then 400 ms without one.
  EXPECT_EQ(firstNakAt - start, 300 + 401);
}

// The second copy of block 1 is the case of a lost ACK: it is acknowledged again but not stored
// twice.
TEST_F(XModemReceiveTest, ARepeatedBlockIsAcknowledgedAndStoredOnce) {
  const std::string data = Pattern(256);
  const auto frames = Frames(data);
  Replies({frames[0], frames[0], frames[1], std::string(1, EOT)});
  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(link.Written, "\x15\x06\x06\x06\x06");
  EXPECT_EQ(Stored(), data);
  EXPECT_EQ(link.BlocksDone, 2);
}

TEST_F(XModemReceiveTest, BlockNumbersWrapFrom255To0) {
  // 300 blocks: numbers 1..255, then 0..44. A repeat of block 255 while
  // block 0 is due is the lost-ACK case, not a block skipped.
  const std::string data = Pattern(300 * 128);
  for (const bool repeat255 : {false, true}) {
    SCOPED_TRACE(repeat255 ? "block 255 repeated" : "plain");
    auto replies = Frames(data);
    // Index 255 holds block 256, whose number byte has wrapped to 0.
    ASSERT_EQ(replies[255][1], '\0');
    // A copy of block 255 is inserted just before block number 0.
    if (repeat255) replies.insert(replies.begin() + 255, replies[254]);
    replies.push_back(std::string(1, EOT));
    Replies(replies);
    // Both passes share the link, so the previous pass's bytes are dropped first.
    link.Written.clear();

    EXPECT_EQ(Receive(), 0);
    // One NAK to start, then one ACK for each reply, the repeated block and the EOT included: 302
    // ACKs when block 255 is repeated.
    EXPECT_EQ(link.Written, NAK + std::string(replies.size(), ACK));
    EXPECT_EQ(Stored(), data);
    EXPECT_EQ(link.BlocksDone, 300);
  }
}

TEST_F(XModemReceiveTest, ABrokenBlockIsAnsweredWithNakAndTakenAgain) {
  const std::string good = Frame(1, Pattern(128));
  std::string badSum = good;
  // The checksum is off by one.
  badSum.back() = static_cast<char>(badSum.back() + 1);
  std::string badComplement = good;
  // The complement of block 1 should be 254, so 0xFF fails the check.
  badComplement[2] = '\xFF';
  std::string shortBlock = good;
  // One data byte is dropped, so the real checksum becomes the 128th data byte and nothing follows
  // it.
  shortBlock.erase(50, 1);
  // The checksum byte is read as the last data byte.
  unsigned shortSum = 0;
  // The receiver's sum over the 128 bytes it took as data, bytes 3 to 130 of the shortened frame.
  for (std::size_t i = 3; i < 131; ++i) shortSum += static_cast<unsigned char>(shortBlock[i]);

  struct TCase {
    const char* name;
    std::string broken;
    std::string trace;
  };
  const std::vector<TCase> cases = {
      {"checksum", badSum, "rB: CheckSum<>rCheckSum -> error"},
      {"complement", badComplement, "rB: BlockN<>invBlockN -> error"},
      {"byte missing", shortBlock,
       "rB: CheckSum Timeout -> error, RecvCheckSum=-1 CalcCheckSum=" +
           std::to_string(shortSum % 256)},
      {"no block number", std::string(1, SOH), "rB: BlockN Timeout -> error"},
      {"no complement", good.substr(0, 2), "rB: invBlockN Timeout -> error"},
      {"data cut short", good.substr(0, 40), "rB: 128 block send timeout -> error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t firstTrace = host.Traces().size();
    link.Written.clear();
    Replies({c.broken, good, std::string(1, EOT)});

    EXPECT_EQ(Receive(), 0);
    // A NAK to start, a NAK for the broken block, then ACKs for the good block and for the EOT.
    EXPECT_EQ(link.Written, "\x15\x15\x06\x06");
    EXPECT_EQ(Stored(), good.substr(3, 128));
    EXPECT_EQ(link.BlocksDone, 1);
    const auto& traces = host.Traces();
    // The search only covers traces added by this case, and each failure trace must be followed by
    // the same three recovery traces.
    const auto at =
        std::find(traces.begin() + static_cast<std::ptrdiff_t>(firstTrace), traces.end(), c.trace);
    ASSERT_NE(at, traces.end());
    ASSERT_GE(traces.end() - at, 4);
    EXPECT_EQ(*(at + 1), "XR: Block #1 received");
    EXPECT_EQ(*(at + 2), "XR: Timeout receiving blocks");
    EXPECT_EQ(*(at + 3), "XR: Sending NAK");
  }
}

TEST_F(XModemReceiveTest, GivesUpAfterElevenBrokenBlocksInARow) {
  std::string broken = Frame(1, "data");
  // Each copy fails its checksum.
  broken.back() = static_cast<char>(broken.back() + 1);
  for (const int failures : {10, 11}) {
    SCOPED_TRACE(failures);
    std::vector<std::string> replies(static_cast<std::size_t>(failures), broken);
    replies.push_back(Frame(1, "data"));
    replies.push_back(std::string(1, EOT));
    Replies(replies);
    link.Written.clear();

    if (failures == 10) {
      EXPECT_EQ(Receive(), 0);
      // One starting NAK plus ten for the broken blocks, then the good block and the EOT are
      // acknowledged.
      EXPECT_EQ(link.Written, std::string(11, NAK) + "\x06\x06");
      EXPECT_EQ(Stored(), Padded("data"));
    } else {
      // The good block came too late: it was never read, only drained.
      EXPECT_EQ(Receive(), -1);
      // The eleventh broken block ends the transfer with code -1, after twelve NAKs in all.
      EXPECT_EQ(link.Written, std::string(12, NAK));
      EXPECT_EQ(link.LastMessage, "Timeout waiting for synchronization.");
      EXPECT_EQ(Stored(), "old contents");
    }
    // Restores the old contents for the next pass.
    dir.Write("got.bin", "old contents");
  }
}

TEST_F(XModemReceiveTest, TheFirstAnswerDecidesHowAnUnstartedTransferEnds) {
  struct TCase {
    const char* name;
    std::string answer;
    int code;
    std::string written;
    std::string message;
    std::string detail;
    std::string trace;
    std::int64_t elapsed;  // from the call, on the test clock
  };
  // The 401 ms is the wait for a quiet line alone; the answer comes as soon as the first NAK is
  // written.
  const std::vector<TCase> cases = {
      {"EOT", std::string(1, EOT), -4, "\x15\x06", "Zero file length.", "Zero file length.",
       "XR: EOT received -> error", 401},
      {"CAN", std::string(1, CAN), -5, "\x15", "Transfer canceled.", "Transfer canceled.",
       "XR: CAN received -> error", 401},
      // The quiet line, then 21 NAKs 400 ms apart, each wait one past.
      {"silence", "", -1, std::string(21, NAK), "Timeout waiting for synchronization.",
       "Synchro timeout.", "XR: NAC receiving timeout -> error", 22 * 401},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    link.Written.clear();
    link.DetailText.clear();
    Replies({c.answer});
    const std::int64_t start = TickCount();

    EXPECT_EQ(Receive(), c.code);
    EXPECT_EQ(ElapsedTicks(start), c.elapsed);
    EXPECT_EQ(link.Written, c.written);
    EXPECT_EQ(link.LastMessage, c.message);
    EXPECT_EQ(link.DetailText, c.detail);
    EXPECT_EQ(host.Traces().back(), c.trace);
    EXPECT_EQ(link.BlocksDone, 0);
    EXPECT_FALSE(link.Transferring);
    // A transfer that moved nothing leaves the old file as it was.
    EXPECT_EQ(Stored(), "old contents");
  }
}

TEST_F(XModemReceiveTest, NoBlockStartBetweenBlocksIsAnInvalidSynchronization) {
  struct TCase {
    const char* name;
    std::string after;
  };
  const std::vector<TCase> cases = {{"silence", ""}, {"CAN", std::string(1, CAN)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    link.Written.clear();
    // Block 1 arrives, then silence or CAN where the next block or EOT should be.
    Replies({Frame(1, "a"), c.after});
    EXPECT_EQ(Receive(), -6);
    // Both endings give the same code, trace and message, and the acknowledged block is not
    // stored.
    EXPECT_EQ(link.Written, "\x15\x06");
    EXPECT_EQ(link.LastMessage, "Invalid synchronization character.");
    EXPECT_EQ(link.DetailText, "Synchro invalid.");
    EXPECT_EQ(host.Traces().back(), "XR: CAN Received -> error");
    EXPECT_EQ(Stored(), "old contents");
  }
}

TEST_F(XModemReceiveTest, ASkippedBlockCancelsWithThirtyCans) {
  const std::string data = Pattern(3 * 128);
  const auto frames = Frames(data);
  std::vector<std::int64_t> canTimes;
  // Answers the first NAK with block 1 and the following ACK with block 3, skipping block 2; later
  // writes get silence.
  link.SetResponder([&, step = 0](const std::string& written) mutable -> std::string {
    // Only writes of a single CAN are timed, so thirty entries show the cancel bytes go out one
    // per write.
    if (written == std::string(1, CAN)) canTimes.push_back(TickCount());
    ++step;
    if (step == 1) return frames[0];
    if (step == 2) return frames[2];
    return {};
  });

  EXPECT_EQ(Receive(), -7);
  EXPECT_EQ(link.Written, "\x15\x06" + kCancel);
  EXPECT_EQ(link.LastMessage, "Transfer canceled by user.");
  EXPECT_EQ(link.DetailText, "Sender skipped a block; cancelling transfer.");
  EXPECT_EQ(host.Traces().back(), "XR: Sender skipped a block; cancelling transfer. CAN");
  EXPECT_EQ(Stored(), "old contents");
  // One every 10 ms.
  ASSERT_EQ(canTimes.size(), 30u);
  for (std::size_t i = 1; i < canTimes.size(); ++i) EXPECT_EQ(canTimes[i] - canTimes[i - 1], 10);
}

TEST_F(XModemReceiveTest, ALocalFileThatCannotBeCreatedStopsBeforeTheFirstNak) {
  // One target lies in a directory that does not exist; the other is itself a directory.
  std::filesystem::create_directory(dir.File("folder"));
  for (const std::string& target : {dir.File("missing/got.bin"), dir.File("folder")}) {
    SCOPED_TRACE(target);
    link.Written.clear();
    Replies({Frame(1, "a"), std::string(1, EOT)});
    // The file fails before any NAK, so only the cancel burst is written.
    EXPECT_EQ(link.ReceiveFile("PROG.MAC", target), -8);
    EXPECT_EQ(link.Written, kCancel);
    EXPECT_EQ(link.LastMessage, "File error.");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
  }
  // No temporary is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "got.bin"}));
}

TEST_F(XModemReceiveTest, TheUserCancelsThroughAborted) {
  const auto frames = Frames(Pattern(3 * 128));
  Replies({frames[0], frames[1], frames[2], std::string(1, EOT)});
  // Cancels from inside event dispatch once the first block is counted.
  host.OnProcessEvents([this] {
    if (link.BlocksDone == 1) link.CancelTransfer();
  });
  EXPECT_EQ(Receive(), -7);
  EXPECT_EQ(link.Written, "\x15\x06" + kCancel);
  EXPECT_EQ(link.LastMessage, "Transfer canceled by user.");
  EXPECT_FALSE(link.Transferring);
  // The two blocks already taken are not stored.
  EXPECT_EQ(Stored(), "old contents");
}

TEST_F(XModemReceiveTest, WhatTheControllerSendsAfterwardsIsReadAwayUpTo301Bytes) {
  // A tail of 5 or 301 bytes is read away entirely; 302 leaves 1 pending and 1000 leaves 699.
  for (const std::size_t tail : {5u, 301u, 302u, 1000u}) {
    SCOPED_TRACE(tail);
    Replies({Frame(1, "a"), std::string(1, EOT), std::string(tail, '#')});
    EXPECT_EQ(Receive(), 0);
    EXPECT_EQ(link.Pending(), tail - std::min<std::size_t>(tail, 301));
    // Clears the line for the next size.
    link.Purge();
  }
}

TEST_F(XModemReceiveTest, AnEchoingLineEndsTheWaitForTheFirstBlock) {
  // Every NAK comes straight back: a stray byte that would restart the
  // wait forever, with the user unable to cancel before the first block.
  link.SetResponder([](const std::string& written) { return written; });
  EXPECT_EQ(Receive(), -1);
  EXPECT_EQ(link.LastMessage, "Timeout waiting for synchronization.");
  // More than eight blocks' worth of stray bytes.
  EXPECT_EQ(link.Written, std::string(8 * 132 + 1, NAK));
}

TEST_F(XModemReceiveTest, AControllerThatNeverStopsTalkingCannotHoldTheTransfer) {
  // Noise without end: the quiet line never comes, nor does a block after
  // a broken one. Each wait gives up after several blocks' worth of it.
  std::string broken = Frame(1, "data");
  broken.back() = static_cast<char>(broken.back() + 1);
  // Far more noise than any wait reads before giving up.
  const std::string noise(100000, 'x');
  struct TCase {
    const char* name;
    std::string before;
    std::vector<std::string> replies;
    int code;
  };
  const std::vector<TCase> cases = {
      {"from the start", noise, {}, -1},
      {"after a broken block", "", {broken + noise}, -6},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the noise left by the previous case.
    link.Purge();
    link.Feed(c.before);
    Replies(c.replies);
    EXPECT_EQ(Receive(), c.code);
    // Most of the noise is still unread, so the wait gave up instead of draining it.
    EXPECT_GT(link.Pending(), 90000u);
    EXPECT_EQ(Stored(), "old contents");
  }
}

TEST_F(XModemReceiveTest, AFileThatCannotBeStoredAtTheEndIsCancelledNotAcknowledged) {
  std::filesystem::create_directory(dir.File("sub"));
  Replies({Frame(1, "a"), std::string(1, EOT)});
  host.OnProcessEvents([this] {
    // Removes the target's directory after block 1 is counted, so only storing the file at the end
    // fails.
    if (link.BlocksDone == 1) std::filesystem::remove_all(dir.File("sub"));
  });
  EXPECT_EQ(link.ReceiveFile("PROG.MAC", dir.File("sub/got.bin")), -8);
  // The EOT is answered by the cancel burst, not by an ACK.
  EXPECT_EQ(link.Written, "\x15\x06" + kCancel);
  EXPECT_EQ(link.LastMessage, "File error.");
}

// --- sending: the controller receives ----------------------------------------

class XModemSendTest : public ::testing::Test {
 protected:
  void SetUp() override { link.Open(""); }

  // The controller's side: the answer to each whole block or EOT, in turn;
  // when the answers run out, every block and EOT is acknowledged. An
  // empty answer is silence.
  void Answers(std::vector<std::string> answers) {
    // The script is copied into a member because the responder captures `this` rather than its own
    // queue.
    answers_.assign(answers.begin(), answers.end());
    link.SetResponder([this](const std::string& written) -> std::string {
      // Writes are gathered until a frame is whole: 132 bytes starting with SOH, or an EOT.
      pending_ += written;
      const bool whole = (pending_[0] == SOH && pending_.size() == 132) || pending_[0] == EOT;
      // Anything that starts with another byte, such as a cancel burst, is thrown away unanswered.
      if (pending_[0] != SOH && pending_[0] != EOT) pending_.clear();
      if (!whole) return {};
      pending_.clear();
      // Counts every whole block and EOT answered.
      ++answered;
      if (answers_.empty()) return std::string(1, ACK);
      std::string answer = std::move(answers_.front());
      answers_.pop_front();
      return answer;
    });
  }

  int Send(const std::string& data) {
    // Writes the data to up.bin, then sends it as PROG.MAC.
    dir.Write("up.bin", data);
    return link.SendFile(dir.File("up.bin"), "PROG.MAC");
  }

  test::TTestHost host;
  test::TTempDir dir;
  TXModemLink link;
  int answered = 0;

 private:
  std::deque<std::string> answers_;
  std::string pending_;
};

TEST_F(XModemSendTest, SendsNumberedPaddedBlocksThenEot) {
  struct TCase {
    std::size_t size;
    int blocksDone;  // every read counts, the empty one at a block boundary too
  };
  // A final short read ends the file without another read, but a size that is a whole number of
  // blocks needs one empty read, which counts: 1 byte is 1 read, 256 are 3 (128, 128, 0), 300 are
  // 3 (128, 128, 44), 38400 are 301.
  const std::vector<TCase> cases = {{1, 1}, {256, 3}, {300, 3}, {300 * 128, 301}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.size);
    const std::size_t firstTrace = host.Traces().size();
    const std::string data = Pattern(c.size);
    link.Written.clear();
    // The NAK the receiver sends to ask for the first block.
    link.Feed(std::string(1, NAK));
    Answers({});

    EXPECT_EQ(Send(data), 0);
    // Every byte written matches the frames built independently, followed by a single EOT.
    EXPECT_EQ(link.Written, Joined(Frames(data)) + EOT);
    EXPECT_EQ(link.BlocksDone, c.blocksDone);
    EXPECT_EQ(link.LastMessage, "Transfer successful.");
    EXPECT_EQ(link.DetailText, "OK:  END of file.");
    EXPECT_FALSE(link.Transferring);
    const std::size_t blocks = (c.size + 127) / 128;
    // One trace per block sent, numbered from 1.
    ASSERT_EQ(host.Traces().size() - firstTrace, blocks);
    EXPECT_EQ(host.Traces()[firstTrace], "wBlock 1");
    EXPECT_EQ(host.Traces().back(), "wBlock " + std::to_string(blocks));
  }
}

TEST_F(XModemSendTest, ThreeHundredBytesAreThreeBlocksTheLastPadded) {
  const std::string data = Pattern(300);
  link.Feed(std::string(1, NAK));
  Answers({});
  ASSERT_EQ(Send(data), 0);
  const std::string third = link.Written.substr(2 * 132, 132);
  // Block 3 with complement 252; then 44 data bytes at offsets 3 to 46, padding at 47 to 130, and
  // the checksum at 131.
  EXPECT_EQ(third.substr(0, 3), "\x01\x03\xFC");
  EXPECT_EQ(third.substr(3, 44), data.substr(256));
  EXPECT_EQ(third.substr(47, 84), std::string(84, '\x1A'));
}

TEST_F(XModemSendTest, AnEmptyFileIsAnEotAtOnce) {
  link.Feed(std::string(1, NAK));
  Answers({});
  EXPECT_EQ(Send(""), 0);
  // An empty file sends no block, only an EOT, and no read is counted.
  EXPECT_EQ(link.Written, std::string(1, EOT));
  EXPECT_EQ(link.DetailText, "END of file.");
  EXPECT_EQ(link.LastMessage, "Transfer successful.");
  EXPECT_EQ(link.BlocksDone, 0);
}

TEST_F(XModemSendTest, ANakedOrCancelledBlockGoesOutAgain) {
  const std::string data = Pattern(200);
  const auto frames = Frames(data);
  link.Feed(std::string(1, NAK));
  // NAK and CAN each send block 1 again; the silent third answer ends the transfer, so the ACK is
  // never used.
  Answers({std::string(1, NAK), std::string(1, CAN), "", std::string(1, ACK)});
  // The silent answer: 21 waits of 100 ms give up on the block.
  EXPECT_EQ(Send(data), -1);
  EXPECT_EQ(link.Written, frames[0] + frames[0] + frames[0] + kCancel);
  EXPECT_EQ(link.LastMessage, "Timeout waiting for synchronization.");

  link.Written.clear();
  link.Feed(std::string(1, NAK));
  // After NAK and CAN, every frame and the EOT are acknowledged.
  Answers({std::string(1, NAK), std::string(1, CAN)});
  EXPECT_EQ(Send(data), 0);
  EXPECT_EQ(link.Written, frames[0] + frames[0] + frames[0] + frames[1] + EOT);
}

TEST_F(XModemSendTest, ABlockRefusedTwentyOneTimesEndsTheTransfer) {
  const std::string data = Pattern(128);
  link.Feed(std::string(1, NAK));
  // The last nine NAKs are never reached, because the transfer ends after 21 sends of block 1.
  Answers(std::vector<std::string>(30, std::string(1, NAK)));
  EXPECT_EQ(Send(data), -1);
  EXPECT_EQ(link.Written, Times(21, Frame(1, data)) + kCancel);
  EXPECT_EQ(link.LastMessage, "Timeout waiting for synchronization.");
}

TEST_F(XModemSendTest, TheFirstAnswerDecidesHowAnUnstartedTransferEnds) {
  struct TCase {
    const char* name;
    std::string answer;
    int code;
    std::string message;
    std::string detail;
    std::int64_t elapsed;
  };
  const std::vector<TCase> cases = {
      {"silence", "", -1, "Timeout waiting for synchronization.", "Synchro timeout.", 21 * 401},
      {"CAN", std::string(1, CAN), -6, "Invalid synchronization character.", "<>Nak.", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    link.Written.clear();
    link.Feed(c.answer);
    Answers({});
    const std::int64_t start = TickCount();
    EXPECT_EQ(Send(Pattern(100)), c.code);
    EXPECT_EQ(ElapsedTicks(start), c.elapsed);
    EXPECT_EQ(link.Written, "");
    EXPECT_EQ(link.LastMessage, c.message);
    EXPECT_EQ(link.DetailText, c.detail);
  }
}

TEST_F(XModemSendTest, AnEotThatIsNotAcknowledgedIsAnInvalidSynchronization) {
  const std::string data = Pattern(10);
  for (const std::string& answer : {std::string(1, NAK), std::string()}) {
    link.Written.clear();
    link.Feed(std::string(1, NAK));
    // Block 1 is acknowledged; the EOT then gets a NAK or silence.
    Answers({std::string(1, ACK), answer});
    EXPECT_EQ(Send(data), -6);
    EXPECT_EQ(link.Written, Frame(1, data) + EOT);
    EXPECT_EQ(link.LastMessage, "Invalid synchronization character.");
    EXPECT_EQ(link.DetailText, "<>ACK.");
  }
}

TEST_F(XModemSendTest, AMissingLocalFileIsAFileErrorWithoutWaiting) {
  link.Feed(std::string(1, NAK));
  const std::int64_t start = TickCount();
  // The fed NAK is never read; the missing file ends the transfer first.
  EXPECT_EQ(link.SendFile(dir.File("absent.bin"), "PROG.MAC"), -8);
  EXPECT_EQ(link.Written, kCancel);
  EXPECT_EQ(link.LastMessage, "File error.");
  // Thirty CAN bytes 10 ms apart cost 300 ms.
  EXPECT_EQ(ElapsedTicks(start), 30 * 10);
}

TEST_F(XModemSendTest, TheUserCancelsThroughAborted) {
  const std::string data = Pattern(3 * 128);
  link.Feed(std::string(1, NAK));
  Answers({});
  host.OnProcessEvents([this] {
    // Cancels at the first dispatch after anything is written while the transfer runs.
    if (link.Transferring && !link.Written.empty()) link.CancelTransfer();
  });
  EXPECT_EQ(Send(data), -7);
  // Only block 1 went out before the cancel burst.
  EXPECT_EQ(link.Written, Frame(1, data.substr(0, 128)) + kCancel);
  EXPECT_EQ(link.LastMessage, "Transfer canceled by user.");
  EXPECT_FALSE(link.Transferring);
}

// --- against Debian's lrzsz on a pseudo-terminal -----------------------------

// A peer program with its standard input and output on `fd`, killed when

// lrzsz against us, on the real clock: a peer in another process runs in
// real time.
class XModemLrzszTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sx = FindProgram("sx");
    rx = FindProgram("rx");
    // Both programs must be on the search path, or the test is skipped.
    if (sx.empty() || rx.empty()) GTEST_SKIP() << "lrzsz (sx, rx) is not installed";
  }

  test::TPtyPair pty;
  test::TTempDir dir;
  std::string sx;
  std::string rx;
};

TEST_F(XModemLrzszTest, OurSerialLinkReceivesWhatSxSends) {
  // sx reads and writes the master with plain blocking calls.
  const int flags = ::fcntl(pty.Master(), F_GETFL);
  ::fcntl(pty.Master(), F_SETFL, flags & ~O_NONBLOCK);
  TRS232Connection link;
  // The slave side is opened with a speed appended to its path after a comma.
  ASSERT_TRUE(link.Open(pty.SlavePath() + ",115200"));
  for (const std::size_t size : {1u, 300u, 3u * 128u, 20000u}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size);
    dir.Write("out.bin", data);
    // sx runs in the temporary directory with the master as its line.
    TPeerProcess peer({sx, "--xmodem", "out.bin"}, pty.Master(), dir.Path());
    ASSERT_TRUE(peer.Started());

    EXPECT_EQ(link.ReceiveFile("out.bin", dir.File("in.bin")), 0);
    EXPECT_EQ(link.LastMessage, "Transfer successful.");
    // sx must exit with status 0 within 5000 ms.
    EXPECT_EQ(peer.Wait(5000), 0);
    EXPECT_EQ(dir.Read("in.bin"), Padded(data));
    EXPECT_EQ(link.BlocksDone, static_cast<int>((size + 127) / 128));
  }
}

TEST_F(XModemLrzszTest, RxReceivesWhatWeSend) {
  int ends[2];
  // One end serves as our link, the other as rx's line.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  TSocketLink link(ends[0]);
  for (const std::size_t size : {1u, 300u, 3u * 128u, 20000u}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size);
    dir.Write("out.bin", data);
    // Removes the previous round's copy so each round checks a new file.
    std::filesystem::remove(dir.File("in.bin"));
    // Without -c rx asks for the checksum variant with NAK.
    TPeerProcess peer({rx, "--xmodem", "in.bin"}, ends[1], dir.Path());
    ASSERT_TRUE(peer.Started());

    EXPECT_EQ(link.SendFile(dir.File("out.bin"), "in.bin"), 0);
    EXPECT_EQ(link.LastMessage, "Transfer successful.");
    EXPECT_EQ(link.DetailText, "OK:  END of file.");
    EXPECT_EQ(peer.Wait(5000), 0);
    // rx stores the padding as well, just as our receiver does.
    EXPECT_EQ(dir.Read("in.bin"), Padded(data));
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace rr
