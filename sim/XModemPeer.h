#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The controller's side of an XModem transfer (128-byte blocks, 8-bit
// checksum), as a state machine that never blocks: the server hands it the
// bytes it reads and the time, asks it when it next wants to be woken, and
// sends whatever it produced. Nothing here waits or sleeps, so the same poll
// loop keeps serving the control channel during a transfer, and tests can
// drive it with made-up times.
namespace rr::sim {

// Faults for one transfer. Block numbers count the file's blocks from 1; 0
// means "no such fault".
struct TXModemFaults {
  // The sender's first send of block N carries a checksum one too high, a
  // complement one too high, or lacks one of its data bytes.
  int corruptChecksum = 0;
  int corruptComplement = 0;
  int dropByte = 0;
  // The sender sends block N once more after it was acknowledged, as it
  // would had the acknowledgement been lost.
  int repeatBlock = 0;
  // The sender never sends block N: block N + 1 follows block N - 1.
  int skipBlock = 0;
  // The sender answers the receiver's first NAK with EOT, or with CAN.
  bool eotOnFirstNak = false;
  bool canOnFirstNak = false;
  // The receiver asks for the file, then answers nothing at all.
  bool neverAck = false;
  // The sender sends nothing more after block N was acknowledged; the
  // receiver answers nothing after it acknowledged block N.
  std::optional<int> stallAfter;

  bool Any() const {
    return corruptChecksum || corruptComplement || dropByte || repeatBlock || skipBlock ||
           eotOnFirstNak || canOnFirstNak || neverAck || stallAfter.has_value();
  }
};

class TXModemPeer {
 public:
  using TClock = std::chrono::steady_clock;
  using TTime = TClock::time_point;

  static constexpr char kSOH = 0x01;
  static constexpr char kEOT = 0x04;
  static constexpr char kACK = 0x06;
  static constexpr char kNAK = 0x15;
  static constexpr char kCAN = 0x18;
  static constexpr char kPad = 0x1A;
  static constexpr std::size_t kBlockSize = 128;

  // How a transfer ended.
  enum class TOutcome {
    Running,
    Completed,      // every block and the EOT went through
    Cancelled,      // the host sent CAN
    Interrupted,    // the host went back to commands (a "\r" reached the sender)
    TimedOut,       // the host stopped answering
    TooManyErrors,  // a block failed too often in a row
    OutOfSequence,  // the host's sender skipped a block
    Faulted,        // an injected fault ended it (EOT or CAN on the first NAK)
  };

  // A sender of `content`, waiting for the receiver's first NAK.
  static TXModemPeer Sender(std::string content, TXModemFaults faults, TTime now);
  // A receiver; the NAK that asks for the first block is in TakeOutput at once.
  static TXModemPeer Receiver(TXModemFaults faults, TTime now);

  // Takes bytes from the host and returns how many were its own. Fewer than
  // given only once Done: the rest belong to the command interpreter.
  std::size_t Feed(std::string_view bytes, TTime now);
  // Acts on a time-out that has come due.
  void Tick(TTime now);
  // When Tick next has something to do; none once Done.
  std::optional<TTime> Deadline() const { return deadline_; }
  // The bytes to send to the host since the last call.
  std::string TakeOutput();

  bool Done() const { return state_ == TState::Done; }
  // The outcome is known before Done while a receiver that gave up lets the
  // rest of the sender's block go by unread.
  TOutcome Outcome() const { return outcome_; }
  // Receiver: the data of every block accepted, padding and all.
  const std::string& Content() const { return content_; }
  // Blocks acknowledged so far (sender) or accepted (receiver).
  int Blocks() const { return blocks_; }

  // One word for the control channel: "ok", "cancelled", ...
  static const char* OutcomeWord(TOutcome outcome);

 private:
  enum class TState {
    // Sender
    AwaitStart,
    AwaitAck,
    AwaitEotAck,
    Stalled,
    // Receiver
    Starting,
    AwaitBlock,
    InBlock,
    Purging,
    Draining,
    Done,
  };

  TXModemPeer(bool sender, std::string content, TXModemFaults faults, TTime now);

  bool SenderByte(char c, TTime now);  // false: the byte is not the sender's
  void ReceiverByte(char c, TTime now);
  void SenderTimeOut(TTime now);
  void ReceiverTimeOut(TTime now);

  std::string Frame(int index) const;
  void SendBlock(int index, TTime now);
  void ResendBlock(TTime now);
  void Advance(TTime now);
  void SendEot(TTime now);

  void TakeBlock(TTime now);
  void RejectBlock(TTime now);
  void Abort(TOutcome outcome, TTime now);

  void Say(std::string_view bytes);
  void Finish(TOutcome outcome);

  bool sender_;
  TState state_;
  TOutcome outcome_ = TOutcome::Running;
  TXModemFaults faults_;
  std::optional<TTime> deadline_;
  std::string out_;
  int blocks_ = 0;

  // Sender
  std::string file_;
  int count_ = 0;    // blocks in the file
  int current_ = 0;  // the block on its way, counted from 1
  int sends_ = 0;    // of the current block, or of the EOT
  bool faulted_ = false;

  // Receiver
  std::string content_;
  std::string block_;  // what followed the SOH so far
  unsigned char expected_ = 1;
  int naks_ = 0;
  int errors_ = 0;  // failed blocks in a row
  int muteAfter_ = -1;
  bool mute_ = false;
};

}  // namespace rr::sim
