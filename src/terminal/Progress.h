#pragma once

#include <optional>
#include <string>

namespace rr {

class TTerminalRef;

// What one 100 ms tick of the progress dialog shows. Fields left empty keep
// what the dialog showed before.
struct TProgressTick {
  std::optional<int> Bar;  // 0 to 100
  std::optional<std::string> Label1;
  std::optional<std::string> Label2;
  bool EnableCancel = false;
};

// The progress dialog's arithmetic for `mode` (0 file of known size, -2 of
// unknown size, 1 step-counted; other modes show no figures). `blockCount`
// is the link's count of 128-byte blocks moved. Percentages are rounded to
// the nearest integer, a half to the even neighbour, and never pass 100.
TProgressTick ComputeProgressTick(int mode, int total, int stepsDone, int blockCount);

// The dialog's Cancel: asks "Cancel current operation. Are you sure?" and on
// Yes cancels the terminal's running operation (none, or gone while the
// question was up: nothing to cancel).
void ConfirmCancel(const TTerminalRef& terminal);

}  // namespace rr
