#include "sim/SecsiFramer.h"

#include <utility>

namespace rr::sim {

namespace {

using std::chrono::milliseconds;

// Longest gap between the bytes of a block being received.
constexpr milliseconds kByteWait{500};
// After our ENQ: how long we wait for EOT before offering again, and how
// often. The host only answers when it next reads, and after losing a
// contention it waits for an ENQ it already swallowed: offering again soon
// is what lets it take our block.
constexpr milliseconds kEnqInterval{1000};
constexpr int kMaxEnqs = 10;
// After a block: the wait for ACK or NAK, and the sends of one block.
constexpr milliseconds kAckWait{2000};
constexpr int kMaxAttempts = 3;
// After our EOT: the wait for the length byte.
constexpr milliseconds kLengthWait{2000};

// Header of the controller's messages: reverse bit set (equipment to host)
// with device 1234, stream 97 without the wait bit, function 53.
constexpr unsigned char kHeaderStart[4] = {0x84, 0xD2, 0x61, 0x35};

}  // namespace

void TSecsiFramer::Send(std::string_view data, TTime now) {
  if (data.empty()) return;
  Queue(data);
  StartNext(now);
}

void TSecsiFramer::Queue(std::string_view data) {
  ++systemBytes_;
  std::size_t blockNumber = 1;
  for (std::size_t at = 0; at < data.size(); at += kMaxData, ++blockNumber) {
    const std::string_view part = data.substr(at, kMaxData);
    const bool last = at + part.size() >= data.size();
    std::string bytes;
    bytes.push_back(static_cast<char>(kHeaderSize + part.size()));
    for (const unsigned char c : kHeaderStart) bytes.push_back(static_cast<char>(c));
    bytes.push_back(static_cast<char>((last ? 0x80 : 0) | ((blockNumber >> 8) & 0x7F)));
    bytes.push_back(static_cast<char>(blockNumber & 0xFF));
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<char>((systemBytes_ >> shift) & 0xFF));
    }
    bytes.append(part);
    unsigned sum = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i) sum += static_cast<unsigned char>(bytes[i]);
    bytes.push_back(static_cast<char>((sum >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(sum & 0xFF));
    queue_.push_back({std::move(bytes), last});
  }
}

std::string TSecsiFramer::TakeOutput() { return std::exchange(out_, {}); }

void TSecsiFramer::Reset() {
  state_ = TState::Idle;
  queue_.clear();
  deadline_.reset();
  out_.clear();
  in_.clear();
  enqs_ = 0;
  attempts_ = 0;
  holdOutput_ = false;
  lastHeader_.reset();
}

void TSecsiFramer::StartNext(TTime now) {
  if (state_ != TState::Idle) return;
  deadline_.reset();
  if (queue_.empty() || holdOutput_) return;
  enqs_ = 0;
  attempts_ = 0;
  Offer(now);
}

void TSecsiFramer::Offer(TTime now) {
  ++enqs_;
  out_.push_back(kENQ);
  state_ = TState::AwaitEot;
  deadline_ = now + kEnqInterval;
}

void TSecsiFramer::Transmit(TTime now) {
  ++attempts_;
  std::string bytes = queue_.front().bytes;
  if (spoilChecksum_) {
    spoilChecksum_ = false;
    bytes.back() = static_cast<char>(bytes.back() + 1);
  }
  out_ += bytes;
  state_ = TState::AwaitAck;
  deadline_ = now + kAckWait;
}

void TSecsiFramer::Retry(TTime now) {
  if (attempts_ >= kMaxAttempts) {
    DropMessage();
    state_ = TState::Idle;
    StartNext(now);
    return;
  }
  enqs_ = 0;
  Offer(now);
}

void TSecsiFramer::DropMessage() {
  // The host will never get this message; the blocks after the failed one
  // would only make a torso of it.
  while (!queue_.empty()) {
    const bool last = queue_.front().last;
    queue_.pop_front();
    if (last) break;
  }
}

std::string TSecsiFramer::Feed(std::string_view bytes, TTime now) {
  std::string data;
  for (const char c : bytes) {
    switch (state_) {
      case TState::Idle:
        if (c != kENQ) break;  // line noise between blocks
        if (contention_) {
          // Both sides want to send at the same moment: ours is the ENQ
          // the host meets instead of its EOT.
          Queue(*std::exchange(contention_, std::nullopt));
          enqs_ = 0;
          attempts_ = 0;
          Offer(now);
        } else {
          out_.push_back(kEOT);
          state_ = TState::AwaitLength;
          deadline_ = now + kLengthWait;
        }
        break;
      case TState::AwaitEot:
        // The host's own ENQ is a contention the controller wins: it goes on
        // waiting for its EOT.
        if (c == kEOT) Transmit(now);
        break;
      case TState::AwaitAck:
        if (c == kACK) {
          ++blocksSent_;
          queue_.pop_front();
          state_ = TState::Idle;
          StartNext(now);
        } else if (c == kNAK) {
          Retry(now);
        }
        break;
      case TState::AwaitLength: {
        const auto length = static_cast<unsigned char>(c);
        if (length < kHeaderSize || length > kHeaderSize + kMaxData) {
          state_ = TState::Purging;
          deadline_ = now + kByteWait;
        } else {
          in_.clear();
          need_ = length + 2u;
          state_ = TState::InBlock;
          deadline_ = now + kByteWait;
        }
        break;
      }
      case TState::InBlock:
        in_.push_back(c);
        deadline_ = now + kByteWait;
        if (in_.size() == need_) data += TakeBlock();
        if (state_ == TState::Idle) StartNext(now);
        break;
      case TState::Purging:
        deadline_ = now + kByteWait;
        break;
    }
  }
  return data;
}

std::string TSecsiFramer::TakeBlock() {
  state_ = TState::Idle;
  deadline_.reset();
  const std::size_t length = need_ - 2;
  unsigned sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(in_[i]);
  const unsigned sent = static_cast<unsigned>(static_cast<unsigned char>(in_[length])) << 8 |
                        static_cast<unsigned char>(in_[length + 1]);
  if ((sum & 0xFFFF) != sent) {
    out_.push_back(kNAK);
    return {};
  }
  if (withholdAck_) {
    // As if the block never arrived whole: no ACK and no data, so the
    // host's second attempt is not a second command.
    withholdAck_ = false;
    return {};
  }
  // Whatever the host sends after a lost ACK ends the wait for it.
  holdOutput_ = false;
  const std::string header = in_.substr(0, kHeaderSize);
  const bool repeat = lastHeader_ == header;
  lastHeader_ = header;
  if (repeat) ++repeats_;
  if (std::exchange(loseAck_, false)) {
    holdOutput_ = true;
  } else {
    out_.push_back(kACK);
  }
  if (repeat && deduplicate_) return {};
  ++blocksReceived_;
  return in_.substr(kHeaderSize, length - kHeaderSize);
}

void TSecsiFramer::Tick(TTime now) {
  if (!deadline_ || now < *deadline_) return;
  switch (state_) {
    case TState::AwaitEot:
      if (enqs_ >= kMaxEnqs) {
        DropMessage();
        state_ = TState::Idle;
        StartNext(now);
      } else {
        Offer(now);
      }
      break;
    case TState::AwaitAck:
      Retry(now);
      break;
    case TState::AwaitLength:
    case TState::InBlock:
    case TState::Purging:
      // The block never came whole, or a bad one has gone by.
      out_.push_back(kNAK);
      state_ = TState::Idle;
      StartNext(now);
      break;
    case TState::Idle:
      deadline_.reset();
      break;
  }
}

}  // namespace rr::sim
