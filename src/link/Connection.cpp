#include "link/Connection.h"

#include <algorithm>
#include <cstdint>

#include "common/Utils.h"
#include "link/RS232Connection.h"
#include "link/SECSIConnection.h"
#include "link/TCPConnection.h"
#include "link/TCPIPFTPConnection.h"

namespace rr {

namespace {

constexpr std::int64_t kDefaultReadTimeoutMs = 8000;
// Longest wait between two event dispatches while ReadUntil pumps messages.
constexpr std::int64_t kPumpSliceMs = 10;
// Host delays a reply may meet besides the line: scheduling, a busy window.
constexpr std::int64_t kReplySlackMs = 1000;
// Bytes of a burst taken before the clock is read again.
constexpr int kBytesBetweenChecks = 64;

}  // namespace

TConnection::TConnection() = default;

TConnection::~TConnection() = default;

bool TConnection::Open(const std::string& /*preset*/) { return false; }

void TConnection::Close() {}

bool TConnection::Write(std::string_view text) {
  if (TransferRunning() || readingReply_) return false;
  return WriteBytes(text);
}

bool TConnection::WriteBytes(std::string_view /*text*/) { return false; }

std::int64_t TConnection::LineTimeMs(std::uint64_t bytes) const {
  const auto rate = static_cast<std::uint64_t>(std::max(1, LineBytesPerSecond()));
  return static_cast<std::int64_t>(std::min(bytes, kMaxReplyBytes) * 1000 / rate);
}

std::int64_t TConnection::ReplyTimeLimit(std::int64_t idleMs, std::uint64_t bytes) const {
  return 2 * idleMs + 2 * LineTimeMs(bytes) + kReplySlackMs;
}

std::string TConnection::ReadUntil(int timeoutMs, bool pumpMessages) {
  StopRequested = false;
  if (TransferRunning() || readingReply_) return {};
  ReadLimitNote.clear();
  struct TReadingScope {
    bool& flag;
    ~TReadingScope() { flag = false; }
  } reading{readingReply_};
  readingReply_ = true;

  std::string collected;
  const std::int64_t start = TickCount();
  std::int64_t stamp = start;
  const std::uint64_t countBefore = InputCount();
  std::uint64_t handedOut = 0;  // bytes Read gave, zero bytes included
  // A byte restarts the idle time. The clock is read when the input runs
  // dry, or after a run of bytes, rather than for every byte of a burst.
  bool restamp = false;
  int sinceCheck = 0;
  bool dispatch = pumpMessages;
  const std::int64_t timeout = timeoutMs <= 0 ? kDefaultReadTimeoutMs : timeoutMs;
  // Which bound ended the read, as the terminal shows it.
  const auto cut = [this](std::string note) {
    ReadLimitNote = std::move(note);
    return std::string();
  };
  for (;;) {
    const std::string got = Read(true);
    if (!got.empty()) {
      handedOut += got.size();
      // A zero byte is padding: it counts against the bounds below but
      // neither restarts the idle time nor becomes part of the reply.
      for (const char c : got) {
        if (c != '\0') {
          collected += c;
          restamp = true;
        }
      }
    }
    // A link that changed its carrier meanwhile restarts its count.
    const std::uint64_t count = InputCount();
    const std::uint64_t taken = std::max(handedOut, count >= countBefore ? count - countBefore : 0);
    if (taken > kMaxReplyBytes) {
      return cut("Reply time-out: more than " + std::to_string(kMaxReplyBytes >> 20) +
                 " MiB without a prompt.");
    }
    if (dispatch) Host().ProcessEvents();
    if (StopRequested) return collected;
    if (!got.empty()) {
      if (IsReplyPrompt(got.back())) return collected;
      if (++sinceCheck < kBytesBetweenChecks) continue;
    }
    sinceCheck = 0;
    if (restamp) {
      stamp = TickCount();
      restamp = false;
    }
    const std::int64_t total = ElapsedTicks(start);
    // A read that lasts serves the windows from here on, whether asked to
    // or not; the guard above keeps their writes off the line meanwhile.
    dispatch = dispatch || total >= kQuietReadMs;
    const std::int64_t limit = ReplyTimeLimit(timeout, taken);
    if (total > limit) {
      return cut("Reply time-out: no prompt after " + std::to_string(total / 1000) +
                 " s of incoming bytes.");
    }
    if (!got.empty()) continue;
    const std::int64_t elapsed = ElapsedTicks(stamp);
    if (elapsed > timeout) return {};
    // One past the limit, so the next pass sees the time-out; without
    // events to serve the wait lasts until events are due.
    const std::int64_t remaining = std::min(timeout - elapsed, limit - total) + 1;
    const std::int64_t untilDispatch = dispatch ? kPumpSliceMs : kQuietReadMs - total + 1;
    WaitForInput(static_cast<int>(std::max<std::int64_t>(1, std::min(untilDispatch, remaining))));
  }
}

std::string TConnection::Read(bool /*single*/) { return {}; }

int TConnection::SendFile(const std::string& localFile, const std::string& /*remoteName*/) {
  // The command that named the file on the controller went out before;
  // XModem itself carries no name.
  const TTransferLock lock(*this);
  BlocksDone = 0;
  return EndXModem(XModemSend(localFile));
}

int TConnection::ReceiveFile(const std::string& /*remoteName*/, const std::string& localFile) {
  const TTransferLock lock(*this);
  BlocksDone = 0;
  return EndXModem(XModemReceive(localFile));
}

int TConnection::BlockCount() const { return BlocksDone; }

bool TConnection::DataAvailable() { return false; }

void TConnection::CancelTransfer() {
  if (Transferring) Aborted = true;
}

void TConnection::Purge() {}

std::unique_ptr<TConnection> CreateConnection(std::string_view firstField) {
  if (firstField == "TCP/IP") return std::make_unique<TTCPConnection>();
  if (firstField == "TCP/IP/FTP") return std::make_unique<TTCPIPFTPConnection>();
  if (firstField == "SECSI") return std::make_unique<TSECSIConnection>();
  return std::make_unique<TRS232Connection>();
}

}  // namespace rr
