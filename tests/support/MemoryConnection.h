#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/Connection.h"

namespace rr::test {

// A link in memory whose controller is a script. Bytes are delivered at
// chosen times of the Host's clock, so idle time-outs can be shown to the
// millisecond on the test clock without waiting.
class TMemoryConnection : public TConnection {
 public:
  // The controller's answer to each written text; what it returns is
  // delivered at once (after `replyDelayMs`, when set).
  using Responder = std::function<std::string(const std::string& written)>;

  // Bytes available from now on.
  void Feed(const std::string& bytes) { FeedAfter(0, bytes); }
  // Bytes that arrive `delayMs` after now.
  void FeedAfter(std::int64_t delayMs, const std::string& bytes);
  void SetResponder(Responder responder) { responder_ = std::move(responder); }
  void SetReplyDelay(int ms) { replyDelayMs_ = ms; }

  bool OpenResult = true;
  std::vector<std::string> OpenedWith;  // every preset given to Open
  std::string Written;                  // every byte written, in order
  int PurgeCount = 0;
  bool IsOpen() const { return open_; }
  std::size_t Pending() const;  // bytes queued, arrived or not

  bool Open(const std::string& preset) override;
  void Close() override { open_ = false; }
  bool WriteBytes(std::string_view text) override;
  std::string Read(bool single) override;
  bool DataAvailable() override;
  void Purge() override;
  // Lets the clock run only up to the next chunk, so bytes arrive at the
  // very moment they were scheduled for.
  void WaitForInput(int ms) override;

 private:
  struct Chunk {
    std::int64_t at;
    std::string bytes;
    std::size_t taken = 0;  // bytes of `bytes` already read, one at a time
  };
  std::deque<Chunk> input_;
  Responder responder_;
  int replyDelayMs_ = 0;
  bool open_ = false;
};

}  // namespace rr::test
