#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/Host.h"

// A link is the byte pipe between one terminal and one controller. Every kind
// offers the same operations, so the command transaction, the file transfers
// and the firmware tools never know which kind they talk through. A link
// knows its descriptor and nothing of the terminal above it.
namespace rr {

class TConnection {
 public:
  TConnection();
  virtual ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Parses the preset and opens the channel; true when open.
  virtual bool Open(const std::string& preset);
  // Closes the channel; safe when already closed.
  virtual void Close();
  // Sends all bytes of `text`. While a transfer holds the link nothing is
  // sent and the result is false: only the transfer itself writes then,
  // through its TTransferLock. Nor is anything sent while a ReadUntil
  // reads a reply on this link.
  bool Write(std::string_view text);
  // Collects bytes up to and including a prompt character ("#", ">", "?").
  // `timeoutMs` (0 means 8000) is an idle time-out that restarts with every
  // byte; when it runs out the result is empty, even if bytes had come.
  // A reply is bounded besides: more than kMaxReplyBytes from the line, or
  // a total time beyond ReplyTimeLimit, ends it as a time-out too (empty
  // result, the reason in ReadLimitNote); zero bytes, which the reply does
  // not keep, count all the same. StopWait ends it early with what was
  // collected. With `pumpMessages` window events are dispatched between
  // bytes; without, they are once the read has lasted kQuietReadMs, so no
  // window freezes for longer. While it runs, Write sends nothing and a
  // nested ReadUntil returns nothing: the reply being read is the
  // caller's. Never spins: with nothing queued it blocks on the link's
  // descriptor. While a transfer holds the link it returns nothing at
  // once: the bytes on the line are the transfer's.
  virtual std::string ReadUntil(int timeoutMs, bool pumpMessages);
  // The longest a reply may take in all once `bytes` came, given its idle
  // time-out: the idle time twice (once for the controller thinking before
  // its first byte, once for all its pauses within the reply together),
  // twice the time the bytes need at the line's speed, and one second for
  // the host's own delays. A controller that keeps sending without ever
  // giving a prompt cannot stretch a read beyond this.
  std::int64_t ReplyTimeLimit(std::int64_t idleMs, std::uint64_t bytes) const;
  // Milliseconds `bytes` take on the line at its speed.
  std::int64_t LineTimeMs(std::uint64_t bytes) const;
  // Why `text` cannot go out on this link in one piece, so that nothing of
  // it is sent; empty when it can. A link whose unit of sending is bounded
  // says so here before a caller puts half a command on the line.
  virtual std::string WriteRefusal(std::string_view /*text*/) const { return {}; }
  // Bytes a second the line carries; links that know their speed say so.
  // The default is the slowest rate a controller dialogue runs at behind
  // any converter, so a limit based on it is generous for faster links.
  virtual int LineBytesPerSecond() const { return kDefaultLineBytesPerSecond; }
  // Every byte taken from the line so far, those dropped included.
  virtual std::uint64_t InputCount() const { return bytesIn_; }
  // A ReadUntil is on the stack.
  bool ReadingReply() const { return readingReply_; }
  // What has arrived, without waiting; with `single`, at most one byte.
  virtual std::string Read(bool single);
  // Whole-file transfers; 0 on success, negative on failure with the text
  // in LastMessage.
  virtual int SendFile(const std::string& localFile, const std::string& remoteName);
  virtual int ReceiveFile(const std::string& remoteName, const std::string& localFile);
  virtual int BlockCount() const;
  // True when at least one byte can be read without waiting.
  virtual bool DataAvailable();
  // Asks a running transfer to stop.
  virtual void CancelTransfer();
  // Throws away everything queued in both directions.
  virtual void Purge();

  // Ends a pending ReadUntil at its next poll.
  void StopWait() { StopRequested = true; }

  // The link's own claim of a file transfer, from the command that starts
  // it to its last byte. Events are dispatched all through a transfer, so a
  // timer, a key or a menu item can reach the link meanwhile; one stray
  // byte (a carriage return where the end of the file belongs) spoils the
  // transfer, so nothing but the holder writes while a lock is held. Locks
  // nest: the terminal holds one around the start command and the
  // transfer, the transfer takes its own.
  class TTransferLock {
   public:
    explicit TTransferLock(TConnection& link) : link_(link) { ++link_.transferLocks_; }
    ~TTransferLock() { --link_.transferLocks_; }
    TTransferLock(const TTransferLock&) = delete;
    TTransferLock& operator=(const TTransferLock&) = delete;
    // The holder's writes.
    bool Write(std::string_view text) { return link_.WriteBytes(text); }

   private:
    TConnection& link_;
  };
  // True while a transfer holds the link.
  bool TransferRunning() const { return transferLocks_ > 0; }

  // Descriptor that a wait for input blocks on; -1 when there is none (or
  // when it would report ready forever, as after the peer hung up).
  virtual int WaitHandle() const { return -1; }

  // Blocks until input may have arrived or `ms` milliseconds have passed,
  // never longer. Every wait for input goes through here (ReadUntil, the
  // transfers); a link without a descriptor overrides it.
  virtual void WaitForInput(int ms) { Host().Clock().WaitFd(WaitHandle(), POLLIN, ms); }

  static constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{1} << 20;
  static constexpr int kDefaultLineBytesPerSecond = 960;
  static constexpr std::int64_t kQuietReadMs = 1000;

  // Why the last ReadUntil ended as a time-out although bytes kept coming;
  // empty when it did not.
  std::string ReadLimitNote;
  bool Aborted = false;         // set by CancelTransfer during a transfer
  std::string DetailText;       // protocol-level note of the last transfer
  std::int32_t BlocksDone = 0;  // 128-byte blocks moved by the last transfer
  bool Transferring = false;    // a block loop runs
  bool StopRequested = false;   // ends a running ReadUntil
  std::string LastMessage;      // result text of the last file transfer

 protected:
  // What the kind does to send all bytes of `text`; every write of the
  // program reaches it through Write or a transfer's lock.
  virtual bool WriteBytes(std::string_view text);
  // Kinds that read from a descriptor count what they take here.
  void CountInput(std::size_t n) { bytesIn_ += n; }

  // XModem (128-byte blocks, 8-bit checksum), written once on Read and
  // Write so every link kind can move controller files with it. Waits block
  // on the link's descriptor and dispatch window events, so the progress
  // dialog stays alive and its Cancel reaches CancelTransfer.

  // The next byte (0..255), or -1 when none came within `timeoutMs`.
  int ReadByte(int timeoutMs);
  // Writes `send` (when given) and reads, again and again, until a byte of
  // `accepted` arrives (returned) or more than `tries` reads in a row timed
  // out (-1). Another byte restarts the count, but a line that keeps
  // sending such bytes gives -1 too. Throws EXModemException(-7) once
  // Aborted is set.
  int WaitForByte(std::optional<std::uint8_t> send, std::string_view accepted, int timeoutMs,
                  int tries);
  // The longest an XModem wait that allows `silenceMs` of silence may last
  // once `bytes` other bytes came.
  std::int64_t WaitLimit(std::int64_t silenceMs, std::size_t bytes) const;
  // Reads away what the line sends until it is silent for `timeoutMs`,
  // within the same bounds as WaitForByte.
  void DiscardStrays(int timeoutMs);
  // One block on the line: SOH, n, 255 - n, the 128 bytes, their checksum.
  void SendBlock(int n, std::string_view block);
  // Reads the rest of a block after its SOH into `block` (128 bytes).
  // Returns its number, or -1 (a byte missing), -2 (checksum), -3
  // (complement of the number).
  int ReceiveBlock(std::string& block);
  // The two directions; each returns its result code.
  int XModemSend(const std::string& localFile);
  int XModemReceive(const std::string& localFile);

 private:
  // What SendFile and ReceiveFile do after either direction: drain what the
  // controller still sends and set LastMessage. Returns `code`.
  int EndXModem(int code);
  // Tells the controller to stop a transfer that ends with an error.
  void SendCancelBytes();

  int transferLocks_ = 0;
  bool readingReply_ = false;
  std::uint64_t bytesIn_ = 0;
};

// The prompt characters that end a reply.
inline bool IsReplyPrompt(char c) { return c == '#' || c == '>' || c == '?'; }

// The link class a preset's first field selects: "TCP/IP", "TCP/IP/FTP",
// "SECSI", otherwise serial ("AUTO" too: the terminal searches the ports).
// Exact, case-sensitive comparison.
std::unique_ptr<TConnection> CreateConnection(std::string_view firstField);

}  // namespace rr
