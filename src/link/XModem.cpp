// XModem in its classic form: 128-byte blocks, a one-byte block number and
// its complement, an 8-bit arithmetic checksum, ACK/NAK handshakes. It runs
// on the link's byte operations only, so the serial and SECS-I links share
// one implementation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "link/Connection.h"
#include "link/XModemException.h"

namespace rr {

namespace {

constexpr std::uint8_t kSOH = 0x01;
constexpr std::uint8_t kEOT = 0x04;
constexpr std::uint8_t kACK = 0x06;
constexpr std::uint8_t kNAK = 0x15;
constexpr std::uint8_t kCAN = 0x18;
constexpr char kPadding = 0x1A;

constexpr std::size_t kBlockSize = 128;

constexpr std::string_view kNakOrCan = "\x15\x18";
constexpr std::string_view kAckNakOrCan = "\x06\x15\x18";
constexpr std::string_view kBlockStart = "\x01\x04\x18";  // SOH, EOT, CAN

// Codes a transfer ends with.
constexpr int kSynchroTimeout = -1;
constexpr int kZeroLength = -4;
constexpr int kCanceled = -5;
constexpr int kInvalidSynchro = -6;
constexpr int kCanceledByUser = -7;
constexpr int kFileError = -8;

// The controller stops a transfer when it sees CAN; one alone may be lost
// in noise, thirty cannot all be.
constexpr int kCancelBytes = 30;
constexpr int kCancelIntervalMs = 10;

// What the controller still sends after a transfer is read away, but a
// controller that keeps talking must not keep the caller here.
constexpr int kMaxDrainReads = 301;

// Host delays a wait may meet besides the line.
constexpr std::int64_t kXModemSlackMs = 500;

// Longest single block on the descriptor before events are dispatched.
constexpr std::int64_t kWaitSliceMs = 10;

// A stray byte restarts a wait so that line noise does not end a transfer.
// A line that never stops sending stray bytes is no XModem peer: a
// controller that echoes answers every NAK with a NAK, and the wait would
// write and read forever before the user could even cancel. After this many
// stray bytes, more than several whole blocks, a wait or a discard gives up.
constexpr int kMaxStrayBytes = 8 * static_cast<int>(kBlockSize + 4);

void XModemTrace(const std::string& text) { Host().TraceToCurrentTerminal(text); }

std::string ByteText(std::uint8_t byte) { return std::string(1, static_cast<char>(byte)); }

[[noreturn]] void Raise(int code) { throw EXModemException(code); }

// True when a new file can take the place of `path`: it is no folder or
// device, and its folder accepts new files. The received data goes there
// only once the transfer succeeded, but an unusable target has to stop the
// transfer before the controller starts sending.
bool CanReplaceFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  // The same kind of temporary that the final atomic write creates.
  std::string probe = path + ".XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

std::string XModemResultText(int code) {
  static constexpr const char* kTexts[] = {
      "Transfer successful.",
      "Timeout waiting for synchronization.",
      "Checksum mismatch.",
      "Bad complement block number.",
      "Zero file length.",
      "Transfer canceled.",
      "Invalid synchronization character.",
      "Transfer canceled by user.",
      "File error.",
  };
  const int index = std::abs(code);
  if (index >= static_cast<int>(std::size(kTexts))) return {};
  return kTexts[index];
}

std::int64_t TConnection::WaitLimit(std::int64_t silenceMs, std::size_t bytes) const {
  // Silence as the protocol allows it, the bytes' own time on the line
  // twice over, and a little for the host.
  return silenceMs + 2 * LineTimeMs(bytes) + kXModemSlackMs;
}

int TConnection::ReadByte(int timeoutMs) {
  const std::int64_t start = TickCount();
  int result = -1;
  for (;;) {
    const std::string got = Read(true);
    if (!got.empty()) {
      result = static_cast<std::uint8_t>(got.front());
      break;
    }
    const std::int64_t elapsed = ElapsedTicks(start);
    if (elapsed > timeoutMs) break;
    // One past the limit, so that the next pass sees the time-out.
    WaitForInput(static_cast<int>(std::min(kWaitSliceMs, timeoutMs - elapsed + 1)));
    Host().ProcessEvents();
  }
  Host().ProcessEvents();
  return result;
}

void TConnection::DiscardStrays(int timeoutMs) {
  // Until the line falls silent for `timeoutMs`, but a line that never does
  // is left after a bounded count and time.
  const std::int64_t start = TickCount();
  for (int strays = 0; strays < kMaxStrayBytes && ReadByte(timeoutMs) >= 0; ++strays) {
    if (ElapsedTicks(start) > WaitLimit(timeoutMs, strays)) {
      return;
    }
  }
}

int TConnection::WaitForByte(std::optional<std::uint8_t> send, std::string_view accepted,
                             int timeoutMs, int tries) {
  int misses = 0;
  int strays = 0;
  // Stray bytes restart the count of misses, but cannot stretch the wait
  // beyond what silence would take plus their own time on the line: a
  // sender that dribbles a byte now and then is no transfer going on.
  const std::int64_t start = TickCount();
  const std::int64_t silence = static_cast<std::int64_t>(tries + 1) * timeoutMs;
  for (;;) {
    if (send) WriteBytes(ByteText(*send));
    const int got = ReadByte(timeoutMs);
    if (Aborted) Raise(kCanceledByUser);
    if (got >= 0 && accepted.find(static_cast<char>(got)) != std::string_view::npos) return got;
    if (got < 0) {
      ++misses;
    } else {
      misses = 1;
      if (++strays > kMaxStrayBytes) return -1;
    }
    if (misses > tries) return -1;
    if (ElapsedTicks(start) > WaitLimit(silence, strays)) {
      XModemTrace("XM: no awaited byte within the wait's time -> error");
      return -1;
    }
  }
}

void TConnection::SendBlock(int n, std::string_view block) {
  const auto number = static_cast<std::uint8_t>(n % 256);
  WriteBytes(ByteText(kSOH));
  WriteBytes(ByteText(number));
  WriteBytes(ByteText(static_cast<std::uint8_t>(255 - number)));
  std::uint8_t sum = 0;
  for (const char c : block) {
    WriteBytes(std::string_view(&c, 1));
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  }
  WriteBytes(ByteText(sum));
}

int TConnection::ReceiveBlock(std::string& block) {
  const int n = ReadByte(100);
  if (n < 0) {
    XModemTrace("rB: BlockN Timeout -> error");
    return -1;
  }
  const int m = ReadByte(100);
  if (m < 0) {
    XModemTrace("rB: invBlockN Timeout -> error");
    return -1;
  }
  block.resize(kBlockSize);
  int sum = 0;
  // Each byte may take its time, but the whole block no longer than one
  // wait and the block's time on the line: a sender that trickles bytes
  // just inside the wait would hold the transfer for ever.
  const std::int64_t start = TickCount();
  const std::int64_t limit = WaitLimit(400, kBlockSize + 4);
  for (char& c : block) {
    const int b = ElapsedTicks(start) > limit ? -1 : ReadByte(400);
    if (b < 0) {
      XModemTrace("rB: 128 block send timeout -> error");
      return -1;
    }
    c = static_cast<char>(b);
    sum = (sum + b) % 256;
  }
  const int s = ReadByte(400);
  if (s < 0) {
    XModemTrace("rB: CheckSum Timeout -> error, RecvCheckSum=" + std::to_string(s) +
                " CalcCheckSum=" + std::to_string(sum));
    return -1;
  }
  if (s != sum) {
    XModemTrace("rB: CheckSum<>rCheckSum -> error");
    return -2;
  }
  if (255 - m != n) {
    XModemTrace("rB: BlockN<>invBlockN -> error");
    return -3;
  }
  return n;
}

int TConnection::XModemReceive(const std::string& localFile) {
  XModemTrace("XR: Start XmodemReceive");
  int result = kSynchroTimeout;
  Aborted = false;
  LastMessage.clear();
  try {
    // Whatever the controller said before the transfer (the echo of the
    // command that started it) must not be taken for a block.
    DiscardStrays(400);
    BlocksDone = 0;
    // The blocks are collected and written in one atomic step at the end,
    // so a failed or cancelled transfer leaves the previous file as it was.
    if (!CanReplaceFile(localFile)) Raise(kFileError);
    std::string received;
    XModemTrace("XR: TFileStream created");
    XModemTrace("XR: Sending NAK and waiting for SOH");
    int r = WaitForByte(kNAK, kBlockStart, 400, 20);
    if (r == kEOT) {
      XModemTrace("XR: EOT received -> error");
      WriteBytes(ByteText(kACK));
      DetailText = "Zero file length.";
      result = kZeroLength;
    } else if (r == kCAN) {
      XModemTrace("XR: CAN received -> error");
      DetailText = "Transfer canceled.";
      result = kCanceled;
    } else if (r != kSOH) {
      XModemTrace("XR: NAC receiving timeout -> error");
      DetailText = "Synchro timeout.";
      result = kSynchroTimeout;
    } else {
      XModemTrace("XR: SOH received");
      Transferring = true;
      int expected = 1;
      int errors = 0;
      std::string block;
      do {
        XModemTrace("XR: Receiving block #" + std::to_string(expected));
        const int b = ReceiveBlock(block);
        XModemTrace("XR: Block #" + std::to_string(expected) + " received");
        // The block before the expected one is a repeat whose ACK got lost,
        // also across the wrap from 255 to 0, where it is the larger number.
        const bool repeated = b >= 0 && b == (expected + 255) % 256;
        if (b == expected) {
          errors = 0;
          received.append(block);
          ++BlocksDone;
          XModemTrace("XR: Sending ACK");
          WriteBytes(ByteText(kACK));
          expected = (expected + 1) % 256;
        } else if (b < 0) {
          XModemTrace("XR: Timeout receiving blocks");
          // The rest of a broken block must not be read as the next one.
          DiscardStrays(100);
          XModemTrace("XR: Sending NAK");
          WriteBytes(ByteText(kNAK));
        } else if (b > expected && !repeated) {
          XModemTrace("XR: Sender skipped a block; cancelling transfer. CAN");
          DetailText = "Sender skipped a block; cancelling transfer.";
          Raise(kCanceledByUser);
        } else {
          XModemTrace("XR: Sending ACK");
          WriteBytes(ByteText(kACK));
        }
        ++errors;
        XModemTrace("XR: Waiting [SOH,CAN,EOT]");
        r = WaitForByte(std::nullopt, kBlockStart, 20, 20);
      } while (r == kSOH && errors <= 10);

      if (r == kEOT) {
        XModemTrace("XR: Success EOT. Sending ACK");
        // Stored before the ACK: a file that cannot be written is a failed
        // transfer, and the controller should hear so by CAN.
        try {
          WriteFileAtomically(localFile, received);
        } catch (const EFileError&) {
          Raise(kFileError);
        }
        WriteBytes(ByteText(kACK));
        DetailText = "EOT Successful.";
        result = 0;
      } else if (r != kSOH) {
        DetailText = "Synchro invalid.";
        XModemTrace("XR: CAN Received -> error");
        result = kInvalidSynchro;
      }
    }
  } catch (const EXModemException& e) {
    result = e.Code;
    SendCancelBytes();
  } catch (...) {
    Transferring = false;
    throw;
  }
  return result;
}

int TConnection::XModemSend(const std::string& localFile) {
  int result = 0;
  Aborted = false;
  LastMessage.clear();
  BlocksDone = 0;
  try {
    std::string data;
    if (!ReadWholeFile(localFile, data)) Raise(kFileError);
    const int start = WaitForByte(std::nullopt, kNakOrCan, 400, 20);
    if (start < 0) {
      DetailText = "Synchro timeout.";
      result = kSynchroTimeout;
    } else if (start == kCAN) {
      DetailText = "<>Nak.";
      result = kInvalidSynchro;
    } else if (data.empty()) {
      WriteBytes(ByteText(kEOT));
      WaitForByte(std::nullopt, kNakOrCan, 100, 20);
      DetailText = "END of file.";
      result = 0;
    } else {
      Transferring = true;
      int n = 0;
      std::size_t offset = 0;
      std::size_t taken = 0;
      int r = -1;
      int tries = 0;
      do {
        // Counted once per read, so a length that is a multiple of the
        // block size counts the final empty read too.
        ++BlocksDone;
        ++n;
        taken = std::min(kBlockSize, data.size() - offset);
        if (taken == 0) break;
        std::string block = data.substr(offset, taken);
        offset += taken;
        block.resize(kBlockSize, kPadding);
        tries = 0;
        do {
          XModemTrace("wBlock " + std::to_string(n));
          Delay(10);
          SendBlock(n, block);
          r = WaitForByte(std::nullopt, kAckNakOrCan, 100, 20);
          ++tries;
        } while (r != kACK && r >= 0 && tries <= 20);
      } while (taken == kBlockSize && r >= 0 && tries <= 20);
      if (r < 0 || tries > 20) Raise(kSynchroTimeout);

      WriteBytes(ByteText(kEOT));
      if (WaitForByte(std::nullopt, kAckNakOrCan, 100, 20) == kACK) {
        DetailText = "OK:  END of file.";
        result = 0;
      } else {
        DetailText = "<>ACK.";
        result = kInvalidSynchro;
      }
    }
  } catch (const EXModemException& e) {
    result = e.Code;
    SendCancelBytes();
  } catch (...) {
    Transferring = false;
    throw;
  }
  return result;
}

// Paced so that a slow controller sees every CAN, and keeps the windows
// alive meanwhile.
void TConnection::SendCancelBytes() {
  for (int i = 0; i < kCancelBytes; ++i) {
    // A line that takes no byte takes no more: each further write would only
    // wait out its own stall time.
    if (!WriteBytes(ByteText(kCAN))) break;
    Delay(kCancelIntervalMs);
  }
}

int TConnection::EndXModem(int code) {
  Transferring = false;
  for (int i = 0; i < kMaxDrainReads; ++i) {
    if (Read(true).empty()) break;
  }
  LastMessage = XModemResultText(code);
  return code;
}

}  // namespace rr
