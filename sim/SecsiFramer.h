#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// The controller's end of a SECS-I line: the command dialogue travels as the
// data of blocks, each offered with ENQ, taken with EOT, sent as a length
// byte, a 10-byte header, the data and a 16-bit checksum, and answered with
// ACK or NAK. Like the XModem peer it is a state machine fed with bytes and
// times, so the server's poll loop never blocks on it.
//
// The controller is the equipment: when both sides offer a block at once it
// keeps waiting for its EOT and the host yields. The host's headers are not
// interpreted; every accepted block's data is simply the next piece of the
// byte stream.
namespace rr::sim {

class TSecsiFramer {
 public:
  using TClock = std::chrono::steady_clock;
  using TTime = TClock::time_point;

  static constexpr char kEOT = 0x04;
  static constexpr char kENQ = 0x05;
  static constexpr char kACK = 0x06;
  static constexpr char kNAK = 0x15;
  static constexpr std::size_t kHeaderSize = 10;
  // A length byte counts header and data and goes up to 254.
  static constexpr std::size_t kMaxData = 254 - kHeaderSize;

  // Queues `data` as one message to the host: as many blocks as it needs,
  // numbered from 1, the last one with its E-bit set.
  void Send(std::string_view data, TTime now);
  // Takes line bytes from the host; returns the data of the blocks accepted
  // among them, in order.
  std::string Feed(std::string_view bytes, TTime now);
  // Acts on a time-out that has come due.
  void Tick(TTime now);
  std::optional<TTime> Deadline() const { return deadline_; }
  // The line bytes to send since the last call.
  std::string TakeOutput();
  // Forgets blocks and state: a new host is on the line.
  void Reset();

  // Faults, each for one block: the next block sent goes out with a wrong
  // checksum the first time; the next block received is neither
  // acknowledged nor taken; the host's next ENQ is answered with an ENQ of
  // our own, offering a block that carries `data`.
  void SpoilNextChecksum() { spoilChecksum_ = true; }
  void WithholdNextAck() { withholdAck_ = true; }
  void ContendNextEnq(std::string data) { contention_ = std::move(data); }
  // The next block received is taken and its data handed on, but its ACK
  // is lost on the line. The controller's own output waits until the host
  // has sent again (the repeat of that block, as the host sees no ACK),
  // as when an answer takes longer than the host waits for the ACK.
  void LoseNextAck() { loseAck_ = true; }
  // Duplicate detection: a block whose header equals that of the block
  // taken just before it is the host's repeat of a block whose ACK it
  // missed; it is acknowledged and its data not handed on again.
  void SetDeduplicate(bool on) { deduplicate_ = on; }

  std::uint64_t BlocksReceived() const { return blocksReceived_; }
  std::uint64_t BlocksSent() const { return blocksSent_; }
  // Blocks that came with the header of the block before them.
  std::uint64_t Repeats() const { return repeats_; }

 private:
  enum class TState { Idle, AwaitEot, AwaitAck, AwaitLength, InBlock, Purging };

  struct TBlock {
    std::string bytes;  // length byte to checksum, as it goes on the line
    bool last = false;  // of its message
  };

  void Queue(std::string_view data);
  void StartNext(TTime now);
  void Offer(TTime now);
  void Transmit(TTime now);
  void Retry(TTime now);
  void DropMessage();
  std::string TakeBlock();

  TState state_ = TState::Idle;
  std::deque<TBlock> queue_;
  std::optional<TTime> deadline_;
  std::string out_;
  int enqs_ = 0;      // ENQs sent for the block at the head of the queue
  int attempts_ = 0;  // sends of that block
  std::string in_;    // the block being received, after its length byte
  std::size_t need_ = 0;
  std::uint32_t systemBytes_ = 0;

  bool spoilChecksum_ = false;
  bool withholdAck_ = false;
  bool loseAck_ = false;
  // A block's ACK was lost: nothing of ours is offered until the host's
  // next block.
  bool holdOutput_ = false;
  bool deduplicate_ = false;
  std::optional<std::string> contention_;
  // The header of the last block taken.
  std::optional<std::string> lastHeader_;

  std::uint64_t blocksReceived_ = 0;
  std::uint64_t blocksSent_ = 0;
  std::uint64_t repeats_ = 0;
};

}  // namespace rr::sim
