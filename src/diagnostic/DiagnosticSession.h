#pragma once

#include <memory>
#include <string>

#include "diagnostic/InfoObject.h"
#include "terminal/Terminal.h"

// The diagnostic window's dialogue with its terminal, without the widgets:
// binding (which description the robot has), the status poll and the
// output buttons.
namespace rr {

inline constexpr const char* kNoDiagnosticSupport = "Controller doesn't support diagnostic.";

// What the display shows right now, and the line that says so.
enum class TDiagnosticLiveness {
  Waiting,   // bound, no status yet
  Live,      // the last poll was answered
  Paused,    // an operation runs on the terminal; polls wait for it
  NoReply,   // the last poll got no answer, or the terminal is offline
  BadReply,  // the last answer was no status
};

class TDiagnosticSession {
 public:
  static constexpr int kPollIntervalMs = 600;
  static constexpr int kPollTimeoutMs = 2000;

  enum class TBindResult {
    Bound,
    NotBound,     // no terminal, or an offline one: nothing happened
    Unsupported,  // the warning was shown; the window closes (deferred)
  };

  // "NAM" first; when the controller refuses it and still answers, the
  // profile's "InfoNAM" + model entry. Any failure to get a usable
  // description shows kNoDiagnosticSupport.
  TBindResult Bind(TTerminal* terminal);

  // The 600 ms poll: ".ASK" with TrySendCommand, skipped while an operation
  // runs or a poll is in progress. Polling is cleared however the poll
  // ends. True when the display changed.
  bool Poll();
  bool Polling() const { return polling_; }

  // The output button `index` (from 0): ".OUT name=1" or "=0" by what the
  // last poll showed. Refused (false, nothing sent) while the terminal is
  // offline or an operation runs on it, whose busy flag must not be taken
  // away from it. `sent` gets the command.
  bool ToggleOutput(int index, std::string* sent = nullptr);

  TTerminal* Terminal() const { return terminal_.Get(); }
  const TInfoObject* Info() const { return info_.get(); }
  TDiagnosticLiveness Liveness() const { return liveness_; }
  // Empty while live; otherwise the line the window shows above the values.
  std::string LivenessText() const;

 private:
  TTerminalRef terminal_;
  std::unique_ptr<TInfoObject> info_;
  bool polling_ = false;
  TDiagnosticLiveness liveness_ = TDiagnosticLiveness::Waiting;
};

}  // namespace rr
