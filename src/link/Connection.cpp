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

}  // namespace

TConnection::TConnection() = default;

TConnection::~TConnection() = default;

bool TConnection::Open(const std::string& /*preset*/) { return false; }

void TConnection::Close() {}

bool TConnection::Write(std::string_view text) {
  if (TransferRunning()) return false;
  return WriteBytes(text);
}

bool TConnection::WriteBytes(std::string_view /*text*/) { return false; }

std::string TConnection::ReadUntil(int timeoutMs, bool pumpMessages) {
  StopRequested = false;
  if (TransferRunning()) return {};
  std::string collected;
  std::int64_t stamp = TickCount();
  // A byte restarts the idle time. The clock is read when the input runs
  // dry rather than for every byte of a burst: the same moment to within
  // microseconds, and a reply costs two clock reads instead of one a byte.
  bool restamp = false;
  const std::int64_t timeout = timeoutMs <= 0 ? kDefaultReadTimeoutMs : timeoutMs;
  for (;;) {
    const std::string got = Read(true);
    if (!got.empty()) {
      collected += got;
      restamp = true;
    }
    if (pumpMessages) Host().ProcessEvents();
    if (StopRequested) return collected;
    if (!got.empty()) {
      if (IsReplyPrompt(got.back())) return collected;
      continue;
    }
    if (restamp) {
      stamp = TickCount();
      restamp = false;
    }
    const std::int64_t elapsed = ElapsedTicks(stamp);
    if (elapsed > timeout) return {};
    // One past the limit, so the next pass sees the time-out; without
    // events to serve the whole idle time is one blocking wait.
    const std::int64_t remaining = timeout - elapsed + 1;
    WaitForInput(static_cast<int>(pumpMessages ? std::min(kPumpSliceMs, remaining) : remaining));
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
