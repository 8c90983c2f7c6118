#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "link/Connection.h"

namespace rr {

// The command dialogue wrapped in SECS-I blocks (SEMI E4). Every Write goes
// out as one single-block message S97F53 whose data is the text; the data of
// every block received is handed out byte by byte, so the terminal above sees
// the same byte dialogue as on any other link. The blocks travel over an inner
// link, serial or TCP, which this link owns. Preset: the inner link's own,
// "COM1,9600,8,1" or "TCP/IP,<address>,<port>".
class TSECSIConnection : public TConnection {
 public:
  // Handshake characters.
  static constexpr std::uint8_t kENQ = 0x05;
  static constexpr std::uint8_t kEOT = 0x04;
  static constexpr std::uint8_t kACK = 0x06;
  static constexpr std::uint8_t kNAK = 0x15;

  static constexpr int kHeaderSize = 10;
  // The length byte counts header and data and tops out at 254.
  static constexpr int kMaxBlockLength = 254;
  static constexpr std::size_t kMaxBlockData = kMaxBlockLength - kHeaderSize;

  // Results of SendSecsBlock besides 0 (acknowledged) and -1 (three failed
  // attempts).
  static constexpr int kContention = -101;  // the controller wants to send itself
  static constexpr int kCancelled = -7;     // the running transfer was cancelled

  TSECSIConnection();
  ~TSECSIConnection() override;

  bool Open(const std::string& preset) override;
  void Close() override;
  std::string Read(bool single) override;
  bool DataAvailable() override;
  void Purge() override;
  int WaitHandle() const override;
  void WaitForInput(int ms) override;
  // A text longer than one block: a command cut short would never end its
  // line on the controller, so it is refused whole.
  std::string WriteRefusal(std::string_view text) const override;
  // The carrier's: its bytes are what a reply's bounds weigh.
  int LineBytesPerSecond() const override;
  std::uint64_t InputCount() const override;

  // Takes `inner`, already opened by the caller, as the carrier (tests, and
  // carriers that are not made from a preset).
  void SetInnerLink(std::unique_ptr<TConnection> inner);

  // Sends `data` (at most kMaxBlockData bytes are taken) as one block, in up
  // to three attempts: 0 when acknowledged, kContention when the controller
  // answered the ENQ with its own, or -1. Every attempt carries the same
  // header: a controller that took the block but whose ACK was lost knows
  // the repeat by its system bytes and does not run the command twice; the
  // counter moves on once per message. Once the running transfer is
  // cancelled nothing more is sent and its waits end: kCancelled.
  int SendSecsBlock(std::string_view data);
  // Receives one block the controller offers into RxHeader and RxData: 0 and
  // ACK on success; on failure NAK and -1 (no ENQ), -2 (bad length byte), -3
  // (block cut short) or -4 (bad checksum). A refused block leaves nothing
  // to read. Once the running transfer is cancelled no block is begun
  // (kCancelled); one under way is still read to its end.
  int ReceiveSecsBlock();
  // One byte from the inner link (0 to 255), or -1 when none came within
  // more than `timeoutMs`; after a cancel, -1 at once unless a block is
  // under way. Window events are dispatched while it waits and once before
  // it returns.
  int InnerReadByte(int timeoutMs);
  // Writes `send` first when it is 0 to 255, then reads until a byte of
  // `accepted` comes. A time-out counts one miss, any other byte sets the
  // count back to 1; more than `tries` misses give -1. Stray bytes cannot
  // hold the wait open longer than (tries + 1) time-outs in all. A cancel
  // ends it with kCancelled, unless the awaited byte has come.
  int InnerWaitForByte(int send, std::initializer_list<int> accepted, int timeoutMs, int tries);

  std::array<std::uint8_t, 256> RxData{};            // data of the last block received
  std::int32_t RxPos = 0;                            // next byte of RxData to hand out
  std::int32_t RxSize = 0;                           // data bytes in RxData
  std::array<std::uint8_t, kHeaderSize> RxHeader{};  // kept, not interpreted
  // R-bit and device 1234, S97F53, E-bit and block 1, system bytes 0x00 0x01
  // and the counter (the last two, filled for each block).
  std::array<std::uint8_t, kHeaderSize> TxHeader{0x84, 0xD2, 0x61, 0x35, 0x80,
                                                 0x01, 0x00, 0x01, 0x00, 0x00};
  std::uint16_t SystemCounter = 0;
  std::unique_ptr<TConnection> Inner;  // the carrier; none until Open
  std::int32_t Attempt = 0;            // 1 to 3 while a block goes out

 protected:
  bool WriteBytes(std::string_view text) override;

 private:
  // One byte from the inner link without waiting.
  int TakeInnerByte();
  bool InnerWrite(std::uint8_t byte);
  // Drops what the line still sends until it falls silent.
  void DiscardInput();
  // The user cancelled the transfer this exchange is part of.
  bool Cancelled() const { return Aborted && Transferring; }
  void UseInner(std::unique_ptr<TConnection> inner);

  // A block exchange is on the stack; window events dispatched meanwhile
  // must not start another one on the same line.
  bool exchanging_ = false;
  // The controller is sending a block after our EOT.
  bool blockUnderWay_ = false;
  // The inner link's Open is on the stack (it dispatches events while it
  // connects): a Close from there must not free it under its own feet.
  bool innerOpening_ = false;
  bool closeRequested_ = false;
  // The TCP link drops zero bytes from what it hands out, which SECS-I
  // blocks are full of; a zero is recognised as a byte announced as
  // available that Read then did not hand out.
  bool innerDropsZeros_ = false;
};

}  // namespace rr
