#include "link/SECSIConnection.h"

#include <algorithm>
#include <utility>

#include "common/Host.h"
#include "common/Utils.h"
#include "link/RS232Connection.h"
#include "link/TCPConnection.h"

namespace rr {

namespace {

// Every protocol wait: EOT after ENQ, the length byte, ACK or NAK.
constexpr int kProtocolWaitMs = 10000;
// Between the bytes of a block coming in.
constexpr int kInterByteMs = 500;
constexpr int kMaxAttempts = 3;
// Longest wait between two event dispatches while a byte is awaited.
constexpr std::int64_t kEventSliceMs = 10;
// InnerWaitForByte gave up because the transfer was cancelled.
constexpr int kWaitCancelled = -2;

// Sets the flag for the lifetime of the guard.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TSECSIConnection::TSECSIConnection() = default;

TSECSIConnection::~TSECSIConnection() { Close(); }

bool TSECSIConnection::Open(const std::string& preset) {
  Close();
  // There is no port search inside a SECS-I link: "AUTO" goes to the serial
  // link, which refuses it.
  if (preset.starts_with("TCP")) {
    UseInner(std::make_unique<TTCPConnection>());
  } else {
    UseInner(std::make_unique<TRS232Connection>());
  }
  bool open = false;
  {
    TFlagGuard opening(innerOpening_);
    closeRequested_ = false;
    open = Inner->Open(preset);
  }
  if (closeRequested_) {
    Inner.reset();
    return false;
  }
  Inner->Purge();
  return open;
}

void TSECSIConnection::UseInner(std::unique_ptr<TConnection> inner) {
  Inner = std::move(inner);
  innerDropsZeros_ = dynamic_cast<TTCPConnection*>(Inner.get()) != nullptr;
  RxPos = 0;
  RxSize = 0;
}

void TSECSIConnection::SetInnerLink(std::unique_ptr<TConnection> inner) {
  Close();
  UseInner(std::move(inner));
}

void TSECSIConnection::Close() {
  // Unread data of the old line must not turn up after the next Open.
  RxPos = 0;
  RxSize = 0;
  if (!Inner) return;
  Inner->Close();
  if (innerOpening_) {
    closeRequested_ = true;
    return;
  }
  Inner.reset();
}

std::string TSECSIConnection::WriteRefusal(std::string_view text) const {
  if (text.size() <= kMaxBlockData) return {};
  return "Command not sent: " + std::to_string(text.size()) +
         " bytes do not fit one SECS-I block (at most " + std::to_string(kMaxBlockData) + ").";
}

bool TSECSIConnection::WriteBytes(std::string_view text) {
  // Part of a command would leave the controller with a line that never
  // ends: nothing of a text that does not fit one block goes out.
  if (!WriteRefusal(text).empty()) return false;
  return SendSecsBlock(text) == 0;
}

std::string TSECSIConnection::Read(bool /*single*/) {
  if (exchanging_) return {};
  if (RxPos >= 0 && RxPos < RxSize && RxSize <= static_cast<std::int32_t>(RxData.size())) {
    return std::string(1, static_cast<char>(RxData[static_cast<std::size_t>(RxPos++)]));
  }
  if (!Inner || !Inner->DataAvailable()) return {};
  if (ReceiveSecsBlock() != 0) return {};
  RxPos = 1;
  return std::string(1, static_cast<char>(RxData[0]));
}

bool TSECSIConnection::DataAvailable() {
  if (exchanging_) return false;
  if (RxPos < RxSize) return true;
  // A cancelled transfer takes no more blocks: what the line holds waits
  // for the reads after it.
  return !Cancelled() && Inner && Inner->DataAvailable();
}

void TSECSIConnection::Purge() {
  RxPos = 0;
  RxSize = 0;
  if (Inner) Inner->Purge();
}

int TSECSIConnection::LineBytesPerSecond() const {
  return Inner ? Inner->LineBytesPerSecond() : TConnection::LineBytesPerSecond();
}

std::uint64_t TSECSIConnection::InputCount() const { return Inner ? Inner->InputCount() : 0; }

int TSECSIConnection::WaitHandle() const { return Inner ? Inner->WaitHandle() : -1; }

void TSECSIConnection::WaitForInput(int ms) {
  // Read gives nothing while an exchange runs, whatever the line holds, so
  // a wait from an event handler meanwhile must not return at once.
  if (exchanging_) {
    Host().Clock().Sleep(ms);
    return;
  }
  if (RxPos < RxSize) return;
  if (Inner && !Cancelled()) {
    Inner->WaitForInput(ms);
  } else {
    Host().Clock().Sleep(ms);
  }
}

int TSECSIConnection::TakeInnerByte() {
  if (!Inner) return -1;
  if (innerDropsZeros_) {
    if (!Inner->DataAvailable()) return -1;
    const std::string got = Inner->Read(true);
    return got.empty() ? 0 : static_cast<std::uint8_t>(got.front());
  }
  const std::string got = Inner->Read(true);
  return got.empty() ? -1 : static_cast<std::uint8_t>(got.front());
}

bool TSECSIConnection::InnerWrite(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  return Inner && Inner->Write(std::string_view(&c, 1));
}

int TSECSIConnection::InnerReadByte(int timeoutMs) {
  const std::int64_t stamp = TickCount();
  for (;;) {
    const int byte = TakeInnerByte();
    const std::int64_t elapsed = ElapsedTicks(stamp);
    // An event handler may have closed the link (nothing more can come) or
    // cancelled the transfer (nothing more is waited for, except the rest of
    // a block under way: the controller expects its ACK or NAK).
    if (byte >= 0 || elapsed > timeoutMs || !Inner || (Cancelled() && !blockUnderWay_)) {
      Host().ProcessEvents();
      return byte;
    }
    // One past the limit, so the next pass sees the time-out.
    Inner->WaitForInput(static_cast<int>(std::min(kEventSliceMs, timeoutMs - elapsed + 1)));
    Host().ProcessEvents();
  }
}

int TSECSIConnection::InnerWaitForByte(int send, std::initializer_list<int> accepted, int timeoutMs,
                                       int tries) {
  const std::int64_t stamp = TickCount();
  const std::int64_t limit = static_cast<std::int64_t>(timeoutMs) * (tries + 1);
  int misses = 0;
  for (;;) {
    if (send >= 0 && send <= 0xFF) InnerWrite(static_cast<std::uint8_t>(send));
    const int byte = InnerReadByte(timeoutMs);
    // An answer that came is taken even after a cancel: the controller acts
    // on it.
    if (byte >= 0 && std::find(accepted.begin(), accepted.end(), byte) != accepted.end()) {
      return byte;
    }
    if (Cancelled()) return kWaitCancelled;
    misses = byte < 0 ? misses + 1 : 1;
    if (misses > tries || !Inner) return -1;
    // A line that keeps sending stray bytes must not hold the wait open for
    // ever: they may stretch it no further than silence would.
    if (ElapsedTicks(stamp) >= limit) return -1;
  }
}

void TSECSIConnection::DiscardInput() {
  // A line that never falls silent is left alone after one protocol wait.
  const std::int64_t stamp = TickCount();
  while (InnerReadByte(kInterByteMs) >= 0 && ElapsedTicks(stamp) < kProtocolWaitMs) {
  }
}

int TSECSIConnection::SendSecsBlock(std::string_view data) {
  if (exchanging_ || !Inner) return -1;
  // What a cancelled transfer still sends (its CAN bytes) would only start
  // handshakes that end at once.
  if (Cancelled()) return kCancelled;
  TFlagGuard busy(exchanging_);
  data = data.substr(0, kMaxBlockData);
  // The message is numbered when its block first goes out; the repeats of
  // that block keep the number.
  bool numbered = false;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    Attempt = attempt;
    // A carrier that cannot send makes waiting for an answer pointless.
    if (!InnerWrite(kENQ)) return -1;
    const int reply = InnerWaitForByte(-1, {kEOT, kENQ}, kProtocolWaitMs, 1);
    if (reply == kWaitCancelled) return kCancelled;
    // The controller's own block is taken by the next Read.
    if (reply == kENQ) return kContention;
    if (reply != kEOT) continue;

    if (!numbered) {
      TxHeader[8] = static_cast<std::uint8_t>(SystemCounter >> 8);
      TxHeader[9] = static_cast<std::uint8_t>(SystemCounter & 0xFF);
      // 0 is never used again once the counter has wrapped.
      if (++SystemCounter == 0) SystemCounter = 1;
      numbered = true;
    }

    std::string block;
    block += static_cast<char>(data.size() + kHeaderSize);
    block.append(TxHeader.begin(), TxHeader.end());
    block.append(data);
    std::uint16_t sum = 0;
    for (std::size_t i = 1; i < block.size(); ++i) {
      sum = static_cast<std::uint16_t>(sum + static_cast<std::uint8_t>(block[i]));
    }
    block += static_cast<char>(sum >> 8);
    block += static_cast<char>(sum & 0xFF);
    for (const char c : block) {
      if (!InnerWrite(static_cast<std::uint8_t>(c))) return -1;
    }

    const int answer = InnerWaitForByte(-1, {kACK, kNAK}, kProtocolWaitMs, 2);
    if (answer == kWaitCancelled) return kCancelled;
    if (answer == kACK) return 0;
  }
  return -1;
}

int TSECSIConnection::ReceiveSecsBlock() {
  if (exchanging_ || !Inner) return -1;
  // The controller's ENQ stays in the line for the reads after the
  // transfer; taking it now would leave the controller waiting for an EOT.
  if (Cancelled()) return kCancelled;
  TFlagGuard busy(exchanging_);
  // Nothing of an earlier block may be handed out once a new one is under
  // way, least of all when the new one is refused.
  RxPos = 0;
  RxSize = 0;

  const int enq = InnerWaitForByte(-1, {kENQ}, kProtocolWaitMs, 1);
  if (enq == kWaitCancelled) return kCancelled;
  if (enq != kENQ) {
    InnerWrite(kNAK);
    return -1;
  }
  InnerWrite(kEOT);
  TFlagGuard underWay(blockUnderWay_);

  const int length = InnerReadByte(kProtocolWaitMs);
  if (length <= kHeaderSize || length > kMaxBlockLength) {
    DiscardInput();
    InnerWrite(kNAK);
    return -2;
  }
  std::array<std::uint8_t, kMaxBlockLength> block{};
  std::uint16_t sum = 0;
  for (int i = 0; i < length; ++i) {
    const int byte = InnerReadByte(kInterByteMs);
    if (byte < 0) {
      InnerWrite(kNAK);
      return -3;
    }
    block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte);
    sum = static_cast<std::uint16_t>(sum + byte);
  }
  const int high = InnerReadByte(kInterByteMs);
  const int low = InnerReadByte(kInterByteMs);
  if (high < 0 || low < 0 || ((high << 8) | low) != sum) {
    InnerWrite(kNAK);
    return -4;
  }

  std::copy_n(block.begin(), kHeaderSize, RxHeader.begin());
  std::copy(block.begin() + kHeaderSize, block.begin() + length, RxData.begin());
  RxSize = length - kHeaderSize;
  InnerWrite(kACK);
  return 0;
}

}  // namespace rr
