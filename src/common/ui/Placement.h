#pragma once

#include <QRect>
#include <QSize>
#include <vector>

#include "common/FormPlacement.h"

class QWidget;

namespace rr {

// The placement record of a window: `normalBounds` are its bounds in the
// normal state (a maximised or minimised window remembers them apart).
TFormPlacement CaptureFormPlacement(const QWidget& window, const QRect& normalBounds);

// Puts a window at the stored bounds in the normal state, then applies a
// stored normal or minimised state. A stored maximised state leaves the
// window normal and returns true: the caller maximises it once the whole
// desktop is loaded.
bool ApplyFormPlacement(QWidget& window, const TFormPlacement& placement);

// Where Window, Tile puts `count` windows in an area of `area`: side by side,
// each the full height, while every column keeps at least the width of
// `minimum`; otherwise in rows of as many columns as keep that width, the
// last row shared by the windows left. No window gets less than `minimum`:
// when even that grid does not fit, the cells keep the minimum and reach
// past the area (which then scrolls). In reading order.
std::vector<QRect> TileRects(const QSize& area, int count, const QSize& minimum);

// `bounds` moved (and shrunk, down to `minimum`) so that it lies inside
// `area` where it can; unchanged when it already does.
QRect KeepInside(const QRect& bounds, const QRect& area, const QSize& minimum);

}  // namespace rr
