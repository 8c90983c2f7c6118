#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The Host seam: the one way the core reaches the user and the event loop.
// The program installs a Qt host at start; tests install a recording host
// with a test clock; a core-only program (the simulator, a benchmark) runs on
// the headless host that is in place when nothing else was installed.
namespace rr {

class TTerminal;
class TConfiguration;

enum class TMsgIcon { None, Information, Warning, Error, Question };

// Buttons of a message box; a set is a bitwise OR of them.
enum TMsgButton : unsigned {
  mbNone = 0,
  mbOK = 1u << 0,
  mbCancel = 1u << 1,
  mbYes = 1u << 2,
  mbNo = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
};
using TMsgButtons = unsigned;

// The buttons as a user reads them left to right: "OK", "Yes", ...
const char* ButtonName(TMsgButton button);

// Milliseconds on a monotonic clock, and a pause on it. The real clock
// sleeps; the test clock only moves its time on.
class TClock {
 public:
  virtual ~TClock() = default;
  virtual std::int64_t Now() = 0;
  virtual void Sleep(int ms) = 0;
  // Blocks until descriptor `fd` is ready for `events` (POLLIN, POLLOUT) or
  // `ms` milliseconds have passed; true when it is ready. A negative `fd`
  // just sleeps. Every wait for a link goes through here, so a test clock
  // can make long time-outs cost no real time.
  virtual bool WaitFd(int fd, short events, int ms) = 0;
};

class TSteadyClock final : public TClock {
 public:
  std::int64_t Now() override;
  void Sleep(int ms) override;
  bool WaitFd(int fd, short events, int ms) override;
};

// One poll(2) on `fd` for `ms` milliseconds (negative `fd`: a plain sleep).
// True when the descriptor reported any of `events` or a hang-up or error.
bool PollFd(int fd, short events, int ms);

class THost {
 public:
  virtual ~THost() = default;

  // Dispatches pending window events once and returns.
  virtual void ProcessEvents() = 0;

  // A modal message box; returns the button chosen (one of `buttons`).
  // `caption` empty means the usual caption for the icon.
  virtual TMsgButton MessageBox(const std::string& text, TMsgIcon icon, TMsgButtons buttons,
                                const std::string& caption = {}) = 0;

  // An input box; returns the text entered, or nothing on Cancel.
  virtual std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& value) = 0;

  // The shared progress dialog. `mode`: 1 step-counted (callers add to
  // StepsDone), 0 byte-counted, -1 a message without Cancel, -2 unknown
  // length. `terminal` may be null.
  virtual void ShowProgress(TTerminal* terminal, int total, const std::string& caption,
                            int mode) = 0;
  virtual void HideProgress() = 0;
  // A new caption for the dialog while it shows ("Testing port: ...").
  virtual void SetProgressCaption(const std::string& caption) = 0;
  virtual void AddStepsDone(int steps) = 0;
  virtual int StepsDone() const = 0;

  // Adds `line` to the view of the current terminal when its Trace box is
  // checked; nothing otherwise (the transfer protocols' traces).
  virtual void TraceToCurrentTerminal(const std::string& line) = 0;

  // Main window state that the core reads.
  virtual std::string AppPath() const = 0;            // with trailing "/"
  virtual TConfiguration* Configuration() const = 0;  // null before it is open

  virtual TClock& Clock() = 0;

  // Shortcuts for the two boxes almost every message is.
  void Warning(const std::string& text) { MessageBox(text, TMsgIcon::Warning, mbOK); }
  void Information(const std::string& text) { MessageBox(text, TMsgIcon::Information, mbOK); }
};

// The installed host; the headless host when none is installed.
THost& Host();
// Installs `host` (not owned) and returns the one it replaces; null restores
// the headless host.
THost* SetHost(THost* host);

// A host without a display: messages go to standard error and take the
// first button offered, input boxes are cancelled, progress is remembered
// but not shown, the clock is the steady clock.
class THeadlessHost : public THost {
 public:
  void ProcessEvents() override {}
  TMsgButton MessageBox(const std::string& text, TMsgIcon icon, TMsgButtons buttons,
                        const std::string& caption = {}) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& value) override;
  void ShowProgress(TTerminal* terminal, int total, const std::string& caption, int mode) override;
  void HideProgress() override;
  void SetProgressCaption(const std::string& /*caption*/) override {}
  void TraceToCurrentTerminal(const std::string& /*line*/) override {}
  void AddStepsDone(int steps) override { stepsDone_ += steps; }
  int StepsDone() const override { return stepsDone_; }
  std::string AppPath() const override { return appPath_; }
  TConfiguration* Configuration() const override { return configuration_; }
  TClock& Clock() override { return clock_; }

  void SetAppPath(std::string path) { appPath_ = std::move(path); }
  void SetConfiguration(TConfiguration* configuration) { configuration_ = configuration; }

 private:
  TSteadyClock clock_;
  int stepsDone_ = 0;
  std::string appPath_;
  TConfiguration* configuration_ = nullptr;
};

// The first button of `buttons` in the order OK, Yes, No, Cancel, Abort,
// Retry, Ignore, All, NoToAll, YesToAll; mbNone for an empty set.
TMsgButton FirstButton(TMsgButtons buttons);

}  // namespace rr
