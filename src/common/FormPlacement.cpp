#include "common/FormPlacement.h"

namespace rr {

void WriteFormPlacement(TByteWriter& out, const TFormPlacement& placement) {
  out.WriteI32(placement.Top);
  out.WriteI32(placement.Left);
  out.WriteI32(placement.Height);
  out.WriteI32(placement.Width);
  out.WriteU8(static_cast<std::uint8_t>(placement.State));
}

TFormPlacement ReadFormPlacement(TByteReader& in) {
  // Checked up front so a truncated record consumes nothing.
  in.CheckCount(1, kFormPlacementSize);
  TFormPlacement placement;
  placement.Top = in.ReadI32();
  placement.Left = in.ReadI32();
  placement.Height = in.ReadI32();
  placement.Width = in.ReadI32();
  switch (in.ReadU8()) {
    case 1:
      placement.State = TWindowState::Minimized;
      break;
    case 2:
      placement.State = TWindowState::Maximized;
      break;
    default:
      // A damaged or unknown state must not leave a window that cannot be
      // seen or restored.
      placement.State = TWindowState::Normal;
      break;
  }
  return placement;
}

std::vector<int> RollSteps(int from, int to) {
  std::vector<int> steps;
  if (from < 0) from = 0;
  if (to < 0) to = 0;
  int h = from;
  while (h != to) {
    h = to < h ? (h - kRollStep < to ? to : h - kRollStep) : (h + kRollStep > to ? to : h + kRollStep);
    steps.push_back(h);
  }
  return steps;
}

}  // namespace rr
