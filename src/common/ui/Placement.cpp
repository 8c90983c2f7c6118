#include "common/ui/Placement.h"

#include <QWidget>

namespace rr {

TFormPlacement CaptureFormPlacement(const QWidget& window, const QRect& normalBounds) {
  TFormPlacement p;
  p.Top = normalBounds.top();
  p.Left = normalBounds.left();
  p.Height = normalBounds.height();
  p.Width = normalBounds.width();
  if (window.isMinimized()) {
    p.State = TWindowState::Minimized;
  } else if (window.isMaximized()) {
    p.State = TWindowState::Maximized;
  }
  return p;
}

bool ApplyFormPlacement(QWidget& window, const TFormPlacement& placement) {
  window.setWindowState(Qt::WindowNoState);
  window.setGeometry(placement.Left, placement.Top, placement.Width, placement.Height);
  switch (placement.State) {
    case TWindowState::Minimized:
      window.setWindowState(Qt::WindowMinimized);
      return false;
    case TWindowState::Maximized:
      return true;
    case TWindowState::Normal:
      break;
  }
  return false;
}

}  // namespace rr
