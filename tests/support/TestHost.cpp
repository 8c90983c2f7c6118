/*
 * Implements the recording test host and its virtual clock. Waits on the clock poll a real
 * descriptor only briefly, then move virtual time instead. The host installs itself as the current
 * host for its lifetime, logs every dialog and progress call, and answers from queued scripts.
 */
#include "support/TestHost.h"

#include <algorithm>

namespace rr::test {

bool TTestClock::WaitFd(int fd, short events, int ms) {
  if (ms < 0) ms = 0;
  // Real blocking is capped at realWaitLimit_, and a negative fd skips polling entirely. Only when
  // nothing is ready does virtual time jump by the full ms: an 8000 ms wait with a limit of 2
  // costs at most 2 real ms.
  if (fd >= 0 && PollFd(fd, events, std::min(ms, realWaitLimit_))) return true;
  now_ += ms;
  return false;
}

TTestHost::TTestHost() : previous_(SetHost(this)) {}

TTestHost::~TTestHost() { SetHost(previous_); }

std::vector<std::string> TTestHost::MessageTexts() const {
  std::vector<std::string> texts;
  for (const auto& m : messages_) texts.push_back(m.Text);
  return texts;
}

void TTestHost::ProcessEvents() {
  ++processEventsCount_;
  if (onEvents_) onEvents_();
}

TMsgButton TTestHost::MessageBox(const std::string& text, TMsgIcon icon, TMsgButtons buttons,
                                 const std::string& caption) {
  TMsgButton answer = FirstButton(buttons);
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  messages_.push_back({text, icon, buttons, caption, answer});
  if (onMessage_) {
    // A copy is passed because the handler may call MessageBox again, and that push_back could
    // reallocate messages_ under a reference to back().
    const TRecordedMessage shown = messages_.back();  // the handler may ask again
    onMessage_(shown);
  }
  return answer;
}

std::optional<std::string> TTestHost::InputBox(const std::string& /*caption*/,
                                               const std::string& /*prompt*/,
                                               const std::string& /*value*/) {
  if (inputs_.empty()) return std::nullopt;
  auto value = std::move(inputs_.front());
  inputs_.pop_front();
  return value;
}

void TTestHost::ShowProgress(TTerminal* terminal, int total, const std::string& caption, int mode) {
  progress_.push_back({terminal, total, caption, mode});
  progressVisible_ = true;
  stepsDone_ = 0;
}

void TTestHost::HideProgress() { progressVisible_ = false; }

}  // namespace rr::test
