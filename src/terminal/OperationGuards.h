#pragma once

#include "common/Host.h"
#include "common/Utils.h"
#include "terminal/Terminal.h"

namespace rr {

// Hides the progress dialog however the scope ends (when `hide` is set:
// operations whose caller hides it pass false).
class THideProgress {
 public:
  explicit THideProgress(bool hide = true) : hide_(hide) {}
  ~THideProgress() {
    if (hide_) Host().HideProgress();
  }
  THideProgress(const THideProgress&) = delete;
  THideProgress& operator=(const THideProgress&) = delete;

 private:
  bool hide_;
};

// The busy handshake of a long transfer with an open diagnostic window,
// undone at the end of the operation: the window skips its polling while
// the transfer runs.
class TBusyHandshake {
 public:
  static constexpr int kDelayMs = 100;

  TBusyHandshake(TTerminal& terminal, bool diagnosticOpen) : terminal_(terminal) {
    if (!diagnosticOpen) return;
    terminal_.OperationBusy = true;
    terminal_.PostCommand("\r");
    Delay(kDelayMs);
  }
  ~TBusyHandshake() { terminal_.OperationBusy = false; }
  TBusyHandshake(const TBusyHandshake&) = delete;
  TBusyHandshake& operator=(const TBusyHandshake&) = delete;

 private:
  TTerminal& terminal_;
};

}  // namespace rr
