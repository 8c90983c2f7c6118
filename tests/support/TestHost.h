#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Host.h"

namespace rr::test {

// A clock that only moves when told to, or when someone sleeps on it: an
// 8-second time-out costs no real time.
class TTestClock final : public TClock {
 public:
  std::int64_t Now() override { return now_; }
  void Sleep(int ms) override {
    if (ms > 0) now_ += ms;
  }
  // Looks at the descriptor for a real moment only (a peer in another
  // process may still be writing), then lets the virtual time pass.
  bool WaitFd(int fd, short events, int ms) override;
  void Advance(std::int64_t ms) { now_ += ms; }
  // Real milliseconds one WaitFd may block; 0 only checks.
  void SetRealWaitLimit(int ms) { realWaitLimit_ = ms; }

 private:
  std::int64_t now_ = 1'000'000;  // far from zero, so a stamp of 0 is never "now"
  int realWaitLimit_ = 2;
};

struct TRecordedMessage {
  std::string Text;
  TMsgIcon Icon = TMsgIcon::None;
  TMsgButtons Buttons = mbNone;
  std::string Caption;
  TMsgButton Answer = mbNone;
};

struct TRecordedProgress {
  TTerminal* Terminal = nullptr;
  int Total = 0;
  std::string Caption;
  int Mode = 0;
};

// Records every message, input box and progress call, and answers from a
// script. An unscripted message box takes the first button it offers; an
// unscripted input box is cancelled. Installs itself on construction and
// puts the previous host back on destruction.
class TTestHost : public THost {
 public:
  TTestHost();
  ~TTestHost() override;
  TTestHost(const TTestHost&) = delete;
  TTestHost& operator=(const TTestHost&) = delete;

  // Script.
  void AnswerNext(TMsgButton button) { answers_.push_back(button); }
  void InputNext(std::optional<std::string> value) { inputs_.push_back(std::move(value)); }
  // Runs on every ProcessEvents, like a timer or a button the user presses
  // while the core waits.
  void OnProcessEvents(std::function<void()> handler) { onEvents_ = std::move(handler); }
  // Runs while a message box is up, before it is answered: what the user
  // (or a timer) does meanwhile.
  void OnMessage(std::function<void(const TRecordedMessage&)> handler) {
    onMessage_ = std::move(handler);
  }

  // What was seen.
  const std::vector<TRecordedMessage>& Messages() const { return messages_; }
  std::vector<std::string> MessageTexts() const;
  const std::vector<TRecordedProgress>& ProgressShown() const { return progress_; }
  // Every caption set on a dialog already shown.
  const std::vector<std::string>& ProgressCaptions() const { return progressCaptions_; }
  // Every trace line offered to the current terminal.
  const std::vector<std::string>& Traces() const { return traces_; }
  bool ProgressVisible() const { return progressVisible_; }
  int ProcessEventsCount() const { return processEventsCount_; }
  void ClearMessages() { messages_.clear(); }

  TTestClock& TestClock() { return clock_; }
  // Real time from here on: for bounds that are about how long a peer in
  // another process keeps a wait going, which virtual time cannot measure.
  void UseRealClock() { realClock_ = true; }
  void SetAppPath(std::string path) { appPath_ = std::move(path); }
  void SetConfiguration(TConfiguration* configuration) { configuration_ = configuration; }

  // THost
  void ProcessEvents() override;
  TMsgButton MessageBox(const std::string& text, TMsgIcon icon, TMsgButtons buttons,
                        const std::string& caption = {}) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& value) override;
  void ShowProgress(TTerminal* terminal, int total, const std::string& caption, int mode) override;
  void HideProgress() override;
  void SetProgressCaption(const std::string& caption) override {
    progressCaptions_.push_back(caption);
  }
  void TraceToCurrentTerminal(const std::string& line) override { traces_.push_back(line); }
  void AddStepsDone(int steps) override { stepsDone_ += steps; }
  int StepsDone() const override { return stepsDone_; }
  std::string AppPath() const override { return appPath_; }
  TConfiguration* Configuration() const override { return configuration_; }
  TClock& Clock() override { return realClock_ ? static_cast<TClock&>(steady_) : clock_; }

 private:
  THost* previous_ = nullptr;
  TTestClock clock_;
  TSteadyClock steady_;
  bool realClock_ = false;
  std::deque<TMsgButton> answers_;
  std::deque<std::optional<std::string>> inputs_;
  std::function<void()> onEvents_;
  std::function<void(const TRecordedMessage&)> onMessage_;
  std::vector<TRecordedMessage> messages_;
  std::vector<TRecordedProgress> progress_;
  std::vector<std::string> progressCaptions_;
  std::vector<std::string> traces_;
  bool progressVisible_ = false;
  int stepsDone_ = 0;
  int processEventsCount_ = 0;
  std::string appPath_;
  TConfiguration* configuration_ = nullptr;
};

}  // namespace rr::test
