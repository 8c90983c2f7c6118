#pragma once

// What the fuzz targets share with each other and with the corpus generator:
// the check that stops a run, the default configuration held in memory, a
// clock that costs no real time, and a controller that answers from a script.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/Constants.h"
#include "common/Host.h"
#include "config/Configuration.h"
#include "link/Connection.h"

namespace rr::fuzz {

// A broken invariant ends the run at once, with the input that broke it.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The configuration a fresh installation writes, parsed once. It lives in
// memory, so a lookup never touches the disk.
inline TConfiguration& DefaultConfiguration() {
  static const std::unique_ptr<TConfiguration> configuration =
      TConfiguration::FromText(DefaultConfigText() + "\r\n");
  return *configuration;
}

// Time that moves only when someone waits: every time-out is reached at
// once, and two runs over the same input take the same path.
class TVirtualClock final : public TClock {
 public:
  std::int64_t Now() override { return now_; }
  void Sleep(int ms) override { now_ += std::max(ms, 1); }
  bool WaitFd(int /*fd*/, short /*events*/, int ms) override {
    Sleep(ms);
    return false;
  }

 private:
  std::int64_t now_ = 1'000'000;
};

// A user who takes the first button of every box, on the virtual clock, with
// the default configuration open.
class TScriptHost final : public THeadlessHost {
 public:
  TMsgButton MessageBox(const std::string& /*text*/, TMsgIcon /*icon*/, TMsgButtons buttons,
                        const std::string& /*caption*/) override {
    return FirstButton(buttons);
  }
  TClock& Clock() override { return clock_; }
  TConfiguration* Configuration() const override { return &DefaultConfiguration(); }

 private:
  TVirtualClock clock_;
};

// Installs one script host for the whole process.
inline TScriptHost& InstallScriptHost() {
  static TScriptHost host;
  static const bool installed = (SetHost(&host), true);
  (void)installed;
  return host;
}

// A controller script is what the controller says, in answers separated by
// this mark: the first answer is on the line from the start, and each
// further one comes once the program has written something and then looks
// for input. A real controller answers what it was sent; one that sent
// everything at once would have its blocks discarded as line noise before
// any transfer began.
inline constexpr std::string_view kAnswerMark = "\xFE\x1E\xFF\x1F";

// The link side of a controller script. Subclasses say where answers come
// from: the fuzz input, or a simulated controller whose answers are
// recorded.
class TScriptedLink : public TConnection {
 public:
  bool Open(const std::string& /*preset*/) override { return true; }

  std::string Read(bool single) override {
    Deliver();
    const std::size_t n = std::min(Pending(), single ? std::size_t{1} : Pending());
    std::string out = pending_.substr(taken_, n);
    taken_ += n;
    return out;
  }
  bool DataAvailable() override {
    Deliver();
    return Pending() > 0;
  }
  void WaitForInput(int ms) override {
    Deliver();
    if (Pending() > 0) return;
    // Nothing can arrive before the program writes again, so any wait ends
    // in its time-out; leaping there spares thousands of idle passes.
    Host().Clock().Sleep(std::max(ms, kIdleLeapMs));
  }

 protected:
  static constexpr int kIdleLeapMs = 1000;

  bool WriteBytes(std::string_view text) override {
    wrote_ = true;
    Heard(text);
    return true;
  }
  // What the program wrote, for a subclass that answers it.
  virtual void Heard(std::string_view /*text*/) {}
  // The next answer, or nothing once the script is over.
  virtual std::optional<std::string> NextAnswer() = 0;

  // The first answer, on the line before anything was written.
  void Say(std::string_view answer) {
    pending_.assign(answer);
    taken_ = 0;
  }

 private:
  std::size_t Pending() const { return pending_.size() - taken_; }
  void Deliver() {
    if (Pending() > 0 || !wrote_) return;
    wrote_ = false;
    if (std::optional<std::string> answer = NextAnswer()) Say(*answer);
  }

  std::string pending_;
  std::size_t taken_ = 0;
  bool wrote_ = false;
};

// A controller that says what the fuzz input scripts.
class TInputScriptLink final : public TScriptedLink {
 public:
  explicit TInputScriptLink(std::string_view script) : rest_(script) {
    if (std::optional<std::string> first = NextAnswer()) Say(*first);
  }

 protected:
  std::optional<std::string> NextAnswer() override {
    if (done_) return std::nullopt;
    const std::size_t mark = rest_.find(kAnswerMark);
    std::string answer(rest_.substr(0, mark));
    if (mark == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(mark + kAnswerMark.size());
    }
    return answer;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

}  // namespace rr::fuzz
