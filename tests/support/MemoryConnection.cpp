#include "support/MemoryConnection.h"

#include <algorithm>

#include "common/Host.h"
#include "common/Utils.h"

namespace rr::test {

void TMemoryConnection::FeedAfter(std::int64_t delayMs, const std::string& bytes) {
  if (bytes.empty()) return;
  input_.push_back({TickCount() + delayMs, bytes});
}

std::size_t TMemoryConnection::Pending() const {
  std::size_t n = 0;
  for (const auto& c : input_) n += c.bytes.size();
  return n;
}

bool TMemoryConnection::Open(const std::string& preset) {
  OpenedWith.push_back(preset);
  open_ = OpenResult;
  return open_;
}

bool TMemoryConnection::Write(std::string_view text) {
  if (!open_) return false;
  Written.append(text);
  if (responder_) FeedAfter(replyDelayMs_, responder_(std::string(text)));
  return true;
}

std::string TMemoryConnection::Read(bool single) {
  std::string out;
  const std::int64_t now = TickCount();
  while (!input_.empty() && input_.front().at <= now) {
    Chunk& c = input_.front();
    if (single) {
      out = c.bytes.substr(0, 1);
      c.bytes.erase(0, 1);
      if (c.bytes.empty()) input_.pop_front();
      return out;
    }
    out += c.bytes;
    input_.pop_front();
  }
  return out;
}

bool TMemoryConnection::DataAvailable() {
  return !input_.empty() && input_.front().at <= TickCount();
}

void TMemoryConnection::WaitForInput(int ms) {
  if (!input_.empty()) {
    const std::int64_t untilNext = input_.front().at - TickCount();
    if (untilNext < ms) ms = static_cast<int>(std::max<std::int64_t>(untilNext, 0));
  }
  Host().Clock().Sleep(ms);
}

void TMemoryConnection::Purge() {
  ++PurgeCount;
  input_.clear();
}

}  // namespace rr::test
