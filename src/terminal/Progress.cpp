/*
 * Turns the link's block count or a step count into the progress dialog's bar and labels, and
 * routes the dialog's Cancel through a confirmation to the terminal, reached through a watched
 * reference because the terminal may be destroyed while the question is open.
 */
#include "terminal/Progress.h"

#include <algorithm>
#include <cmath>

#include "common/Host.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

int Percent(double done, double total) {
  // nearbyint rounds a half to the even neighbour in the default mode.
  return static_cast<int>(std::clamp(std::nearbyint(done / total * 100.0), 0.0, 100.0));
}

}  // namespace

TProgressTick ComputeProgressTick(int mode, int total, int stepsDone, int blockCount) {
  TProgressTick tick;
  // A zero total returns an empty tick, so the dialog keeps its figures and no division by zero
  // happens.
  if (total == 0) return tick;
  // Widened before multiplying; for example 10 blocks give 1280 bytes, which against a total of
  // 2560 is 50%.
  const long long bytes = static_cast<long long>(blockCount) * 128;
  switch (mode) {
    case -2:
      tick.Label2 = std::to_string(bytes) + " bytes ...";
      // Cancel is offered only after more than one block has moved.
      tick.EnableCancel = blockCount > 1;
      break;
    case 0: {
      const int percent = Percent(static_cast<double>(bytes), total);
      tick.Bar = percent;
      tick.Label1 = std::to_string(percent) + "% of file.";
      tick.Label2 = std::to_string(bytes) + " bytes ...";
      tick.EnableCancel = blockCount > 1;
      break;
    }
    case 1: {
      const int percent = Percent(stepsDone, total);
      tick.Bar = percent;
      tick.Label1 = std::to_string(percent) + "%";
      // Step mode blanks the second label instead of leaving it unset.
      tick.Label2 = std::string();
      break;
    }
    default:
      break;
  }
  return tick;
}

void ConfirmCancel(const TTerminalRef& terminal) {
  if (Host().MessageBox("Cancel current operation. Are you sure?", TMsgIcon::Warning,
                        mbYes | mbNo) != mbYes) {
    return;
  }
  // Checked after the answer, since the terminal may have been destroyed while the box was up.
  if (TTerminal* t = terminal.Get()) t->CancelOperation();
}

}  // namespace rr
