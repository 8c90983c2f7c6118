#pragma once

#include "common/Host.h"
#include "common/Utils.h"
#include "terminal/Terminal.h"

namespace rr {

// Hides the progress dialog however the scope ends.
class THideProgress {
 public:
  THideProgress() = default;
  ~THideProgress() { Host().HideProgress(); }
  THideProgress(const THideProgress&) = delete;
  THideProgress& operator=(const THideProgress&) = delete;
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
