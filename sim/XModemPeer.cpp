#include "sim/XModemPeer.h"

#include <utility>

namespace rr::sim {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A receiver on a PC asks for the first block within a few seconds; one that
// has not after this long is not coming.
constexpr seconds kStartWait{20};
// The sender's wait for ACK or NAK before it sends the block again.
constexpr seconds kAckWait{5};
// Sends of one block (or of the EOT) before the sender gives up.
constexpr int kMaxSends = 10;
// A stalled sender gives up on its own after this long.
constexpr seconds kStallWait{20};

// The receiver repeats its request for the first block this often, this
// many times.
constexpr seconds kNakInterval{1};
constexpr int kStartNaks = 20;
// Longest gap inside a block, and between blocks.
constexpr seconds kByteWait{1};
constexpr seconds kBlockWait{5};
// A bad block is answered only once the line has been quiet this long, so
// that the NAK does not meet the rest of a block still on its way.
constexpr milliseconds kPurgeQuiet{100};
// After the receiver gave up, the host's sender may still send a block or
// three; they are let go by until the line has been quiet this long, so
// that none of their bytes is taken for a command.
constexpr seconds kDrainQuiet{1};
// Failed blocks in a row the receiver puts up with.
constexpr int kMaxErrors = 10;

// SOH, number, complement, data, checksum.
constexpr std::size_t kFrameSize = TXModemPeer::kBlockSize + 4;

}  // namespace

TXModemPeer TXModemPeer::Sender(std::string content, TXModemFaults faults, TTime now) {
  return TXModemPeer(true, std::move(content), faults, now);
}

TXModemPeer TXModemPeer::Receiver(TXModemFaults faults, TTime now) {
  return TXModemPeer(false, {}, faults, now);
}

TXModemPeer::TXModemPeer(bool sender, std::string content, TXModemFaults faults, TTime now)
    : sender_(sender),
      state_(sender ? TState::AwaitStart : TState::Starting),
      faults_(faults),
      file_(std::move(content)) {
  if (sender_) {
    count_ = static_cast<int>((file_.size() + kBlockSize - 1) / kBlockSize);
    deadline_ = now + kStartWait;
    return;
  }
  muteAfter_ = faults_.neverAck ? 0 : faults_.stallAfter.value_or(-1);
  Say(std::string(1, kNAK));
  naks_ = 1;
  deadline_ = now + kNakInterval;
}

const char* TXModemPeer::OutcomeWord(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Running:
      return "running";
    case TOutcome::Completed:
      return "ok";
    case TOutcome::Cancelled:
      return "cancelled";
    case TOutcome::Interrupted:
      return "interrupted";
    case TOutcome::TimedOut:
      return "timeout";
    case TOutcome::TooManyErrors:
      return "errors";
    case TOutcome::OutOfSequence:
      return "out-of-sequence";
    case TOutcome::Faulted:
      return "faulted";
  }
  return "unknown";
}

std::size_t TXModemPeer::Feed(std::string_view bytes, TTime now) {
  std::size_t used = 0;
  while (used < bytes.size() && !Done()) {
    const char c = bytes[used];
    if (sender_) {
      if (!SenderByte(c, now)) break;
    } else {
      ReceiverByte(c, now);
    }
    ++used;
  }
  return used;
}

void TXModemPeer::Tick(TTime now) {
  if (!deadline_ || now < *deadline_) return;
  if (sender_) {
    SenderTimeOut(now);
  } else {
    ReceiverTimeOut(now);
  }
}

std::string TXModemPeer::TakeOutput() { return std::exchange(out_, {}); }

void TXModemPeer::Say(std::string_view bytes) {
  if (!mute_) out_.append(bytes);
}

void TXModemPeer::Finish(TOutcome outcome) {
  outcome_ = outcome;
  state_ = TState::Done;
  deadline_.reset();
}

// ---- Sender ---------------------------------------------------------------

bool TXModemPeer::SenderByte(char c, TTime now) {
  // A receiver sends nothing but NAK, ACK and CAN. A carriage return means
  // the host has left the transfer and talks to the interpreter again; the
  // line is its, not ours.
  if (c == '\r') {
    Finish(TOutcome::Interrupted);
    return false;
  }
  if (c == kCAN) {
    Finish(TOutcome::Cancelled);
    return true;
  }
  switch (state_) {
    case TState::AwaitStart:
      if (c != kNAK) break;  // e.g. the 'C' of a receiver that would like CRCs
      if (faults_.canOnFirstNak) {
        faulted_ = true;
        Say(std::string(2, kCAN));
        Finish(TOutcome::Faulted);
      } else if (faults_.eotOnFirstNak) {
        faulted_ = true;
        SendEot(now);
      } else if (faults_.stallAfter == 0) {
        state_ = TState::Stalled;
        deadline_ = now + kStallWait;
      } else {
        Advance(now);
      }
      break;
    case TState::AwaitAck:
      if (c == kNAK) {
        ResendBlock(now);
      } else if (c == kACK) {
        blocks_ = current_;
        if (faults_.repeatBlock == current_) {
          faults_.repeatBlock = 0;
          SendBlock(current_, now);
        } else if (faults_.stallAfter == current_) {
          state_ = TState::Stalled;
          deadline_ = now + kStallWait;
        } else {
          Advance(now);
        }
      }
      break;
    case TState::AwaitEotAck:
      if (c == kACK) {
        Finish(faulted_ ? TOutcome::Faulted : TOutcome::Completed);
      } else if (c == kNAK) {
        SendEot(now);
      }
      break;
    default:
      break;  // Stalled: the host's pleas go unanswered
  }
  return true;
}

void TXModemPeer::SenderTimeOut(TTime now) {
  switch (state_) {
    case TState::AwaitAck:
      ResendBlock(now);
      break;
    case TState::AwaitEotAck:
      SendEot(now);
      break;
    default:
      Finish(TOutcome::TimedOut);
      break;
  }
}

std::string TXModemPeer::Frame(int index) const {
  const auto number = static_cast<unsigned char>(index & 0xFF);
  std::string frame;
  frame.reserve(kFrameSize);
  frame.push_back(kSOH);
  frame.push_back(static_cast<char>(number));
  frame.push_back(static_cast<char>(0xFF - number));
  const std::size_t from = static_cast<std::size_t>(index - 1) * kBlockSize;
  std::string data = file_.substr(from, kBlockSize);
  data.resize(kBlockSize, kPad);
  unsigned sum = 0;
  for (const char c : data) sum += static_cast<unsigned char>(c);
  frame += data;
  frame.push_back(static_cast<char>(sum & 0xFF));
  return frame;
}

void TXModemPeer::SendBlock(int index, TTime now) {
  current_ = index;
  sends_ = 0;
  ResendBlock(now);
}

void TXModemPeer::ResendBlock(TTime now) {
  if (sends_ >= kMaxSends) {
    Say(std::string(3, kCAN));
    Finish(TOutcome::TooManyErrors);
    return;
  }
  ++sends_;
  std::string frame = Frame(current_);
  // Each fault spoils one send only, so the block goes through when the
  // receiver asks for it again.
  if (faults_.corruptChecksum == current_) {
    faults_.corruptChecksum = 0;
    frame.back() = static_cast<char>(frame.back() + 1);
  }
  if (faults_.corruptComplement == current_) {
    faults_.corruptComplement = 0;
    frame[2] = static_cast<char>(frame[2] + 1);
  }
  if (faults_.dropByte == current_) {
    faults_.dropByte = 0;
    frame.erase(3 + kBlockSize / 2, 1);
  }
  Say(frame);
  state_ = TState::AwaitAck;
  deadline_ = now + kAckWait;
}

void TXModemPeer::Advance(TTime now) {
  int next = current_ + 1;
  if (next == faults_.skipBlock) {
    faults_.skipBlock = 0;
    ++next;
  }
  if (next > count_) {
    SendEot(now);
  } else {
    SendBlock(next, now);
  }
}

void TXModemPeer::SendEot(TTime now) {
  if (state_ != TState::AwaitEotAck) sends_ = 0;
  if (sends_ >= kMaxSends) {
    Finish(TOutcome::TimedOut);
    return;
  }
  ++sends_;
  Say(std::string(1, kEOT));
  state_ = TState::AwaitEotAck;
  deadline_ = now + kAckWait;
}

// ---- Receiver -------------------------------------------------------------

void TXModemPeer::ReceiverByte(char c, TTime now) {
  switch (state_) {
    case TState::Starting:
    case TState::AwaitBlock:
      if (c == kSOH) {
        if (muteAfter_ == 0) mute_ = true;
        block_.clear();
        state_ = TState::InBlock;
        deadline_ = now + kByteWait;
      } else if (c == kEOT && !mute_) {
        // The end of the file, or an empty file when no block came.
        Say(std::string(1, kACK));
        Finish(TOutcome::Completed);
      } else if (c == kCAN) {
        Finish(TOutcome::Cancelled);
      }
      // Anything else is noise between blocks.
      break;
    case TState::InBlock:
      block_.push_back(c);
      deadline_ = now + kByteWait;
      if (block_.size() == kFrameSize - 1) TakeBlock(now);
      break;
    case TState::Purging:
      deadline_ = now + kPurgeQuiet;
      break;
    case TState::Draining:
      deadline_ = now + kDrainQuiet;
      break;
    default:
      break;
  }
}

void TXModemPeer::ReceiverTimeOut(TTime now) {
  switch (state_) {
    case TState::Starting:
      if (naks_ >= kStartNaks) {
        // Nobody ever sent a byte of the file: there is nothing to cancel.
        Finish(TOutcome::TimedOut);
        return;
      }
      ++naks_;
      Say(std::string(1, kNAK));
      deadline_ = now + kNakInterval;
      break;
    case TState::InBlock:     // the rest of the block never came
    case TState::Purging:     // the rest of a bad block has gone by
    case TState::AwaitBlock:  // the next block never came
      RejectBlock(now);
      break;
    case TState::Draining:
      Finish(outcome_);
      break;
    default:
      break;
  }
}

void TXModemPeer::TakeBlock(TTime now) {
  const auto number = static_cast<unsigned char>(block_[0]);
  const auto complement = static_cast<unsigned char>(block_[1]);
  unsigned sum = 0;
  for (std::size_t i = 2; i < 2 + kBlockSize; ++i) sum += static_cast<unsigned char>(block_[i]);
  const auto checksum = static_cast<unsigned char>(block_.back());
  if (complement != 0xFF - number || checksum != (sum & 0xFF)) {
    state_ = TState::Purging;
    deadline_ = now + kPurgeQuiet;
    return;
  }
  if (number == expected_) {
    content_.append(block_, 2, kBlockSize);
    ++blocks_;
    ++expected_;
    errors_ = 0;
    Say(std::string(1, kACK));
    if (blocks_ == muteAfter_) mute_ = true;
  } else if (number == static_cast<unsigned char>(expected_ - 1)) {
    // Our ACK was lost and the block came again: it is acknowledged once
    // more, its data is not taken twice.
    Say(std::string(1, kACK));
  } else {
    Abort(TOutcome::OutOfSequence, now);
    return;
  }
  state_ = TState::AwaitBlock;
  deadline_ = now + kBlockWait;
}

void TXModemPeer::RejectBlock(TTime now) {
  if (++errors_ > kMaxErrors) {
    Abort(TOutcome::TooManyErrors, now);
    return;
  }
  Say(std::string(1, kNAK));
  state_ = TState::AwaitBlock;
  deadline_ = now + kBlockWait;
}

void TXModemPeer::Abort(TOutcome outcome, TTime now) {
  Say(std::string(3, kCAN));
  outcome_ = outcome;
  state_ = TState::Draining;
  deadline_ = now + kDrainQuiet;
}

}  // namespace rr::sim
