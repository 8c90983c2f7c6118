#pragma once

#include <cstdint>
#include <vector>

#include "common/ByteStream.h"

namespace rr {

enum class TWindowState : std::uint8_t { Normal = 0, Minimized = 1, Maximized = 2 };

// A window's normal bounds and state as the desktop file and every window's
// own record store them: four 32-bit signed integers top, left, height,
// width, then one state byte. 17 bytes.
struct TFormPlacement {
  std::int32_t Top = 0;
  std::int32_t Left = 0;
  std::int32_t Height = 0;
  std::int32_t Width = 0;
  TWindowState State = TWindowState::Normal;

  bool operator==(const TFormPlacement&) const = default;
};

inline constexpr std::size_t kFormPlacementSize = 17;

void WriteFormPlacement(TByteWriter& out, const TFormPlacement& placement);
// A state byte other than 0, 1 or 2 reads as normal.
TFormPlacement ReadFormPlacement(TByteReader& in);

// The client heights a window passes through when it rolls up (to 0) or
// down (to the height it had): steps of 40 pixels, the last one exact.
// From 130 to 0: 90, 50, 10, 0; from 0 to 130: 40, 80, 120, 130.
inline constexpr int kRollStep = 40;
std::vector<int> RollSteps(int from, int to);

}  // namespace rr
