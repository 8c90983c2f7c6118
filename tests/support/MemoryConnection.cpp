/*
 * Serves a link held in memory whose controller is a script. Written text is recorded, and when a
 * responder is set its reply is queued as a timed chunk. Reads hand out only chunks whose time on
 * the Host clock has come, and waits sleep just until the next one is due.
 */
#include "support/MemoryConnection.h"

#include <algorithm>

#include "common/Host.h"
#include "common/Utils.h"

namespace rr::test {

void TMemoryConnection::FeedAfter(std::int64_t delayMs, const std::string& bytes) {
  if (bytes.empty()) return;
  // The due time is stored as an absolute tick: fed 30 ms after tick 1000, the chunk is due at
  // 1030. Empty text queues nothing.
  input_.push_back({TickCount() + delayMs, bytes});
}

std::size_t TMemoryConnection::Pending() const {
  std::size_t n = 0;
  // Counts the unread bytes of every chunk, including those not yet due and the rest of a partly
  // read one.
  for (const auto& c : input_) n += c.bytes.size() - c.taken;
  return n;
}

bool TMemoryConnection::Open(const std::string& preset) {
  OpenedWith.push_back(preset);
  open_ = OpenResult;
  return open_;
}

bool TMemoryConnection::WriteBytes(std::string_view text) {
  if (!open_) return false;
  Written.append(text);
  if (responder_) FeedAfter(replyDelayMs_, responder_(std::string(text)));
  return true;
}

std::string TMemoryConnection::Read(bool single) {
  std::string out;
  const std::int64_t now = TickCount();
  // Chunks come out in the order they were fed, not by due time, so a front chunk that is not yet
  // due holds back everything behind it.
  while (!input_.empty() && input_.front().at <= now) {
    Chunk& c = input_.front();
    if (single) {
      // Taken from the front without moving the rest: a reply of megabytes
      // read a byte at a time stays linear.
      out = c.bytes.substr(c.taken, 1);
      if (++c.taken == c.bytes.size()) input_.pop_front();
      return out;
    }
    // A chunk that was partly read one byte at a time gives only its unread tail.
    out += c.bytes.substr(c.taken);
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
    // Shortens the sleep to the next due time, or to zero when that time has passed: asked for 100
    // ms with a chunk due in 30, it sleeps 30.
    if (untilNext < ms) ms = static_cast<int>(std::max<std::int64_t>(untilNext, 0));
  }
  Host().Clock().Sleep(ms);
}

void TMemoryConnection::Purge() {
  ++PurgeCount;
  input_.clear();
}

}  // namespace rr::test
