#pragma once

#include <QRect>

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

}  // namespace rr
