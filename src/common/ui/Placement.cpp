/*
 * Converts between a window and its stored placement record, and computes window layouts.
 * CaptureFormPlacement records the normal bounds and any minimised or maximised state, and
 * ApplyFormPlacement restores them. TileRects divides an area into a grid of cells, and KeepInside
 * pulls a rectangle back into an area. The functions share no state and work on Qt geometry values
 * only.
 */
#include "common/ui/Placement.h"

#include <QWidget>
#include <algorithm>

namespace rr {

TFormPlacement CaptureFormPlacement(const QWidget& window, const QRect& normalBounds) {
  TFormPlacement p;
  p.Top = normalBounds.top();
  p.Left = normalBounds.left();
  p.Height = normalBounds.height();
  p.Width = normalBounds.width();
  // Minimised is tested before maximised; a window that is neither keeps the State of a
  // default-made record.
  if (window.isMinimized()) {
    p.State = TWindowState::Minimized;
  } else if (window.isMaximized()) {
    p.State = TWindowState::Maximized;
  }
  return p;
}

bool ApplyFormPlacement(QWidget& window, const TFormPlacement& placement) {
  // The state is cleared before the geometry is set, so the stored bounds become the window's
  // normal bounds.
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

std::vector<QRect> TileRects(const QSize& area, int count, const QSize& minimum) {
  std::vector<QRect> cells;
  if (count <= 0) return cells;
  const int minWidth = std::max(1, minimum.width());
  const int minHeight = std::max(1, minimum.height());
  int columns = count;
  while (columns > 1 && area.width() / columns < minWidth) --columns;
  const int rows = (count + columns - 1) / columns;
  // When the rows do not fit, the height stays at the minimum and the cells reach below the area.
  const int height = std::max(area.height() / rows, minHeight);
  for (int row = 0; row < rows; ++row) {
    const int inRow = std::min(columns, count - row * columns);
    // The last row spreads its fewer windows over the full width: 1000/2=500 each in the example
    // above.
    const int width = std::max(area.width() / inRow, minWidth);
    const int y = row * height;
    // The last row and column take what division left over, when the
    // cells fit at all.
    const int h = row == rows - 1 && height * rows <= area.height() ? area.height() - y : height;
    for (int column = 0; column < inRow; ++column) {
      const int x = column * width;
      const int w = column == inRow - 1 && width * inRow <= area.width() ? area.width() - x : width;
      cells.emplace_back(x, y, w, h);
    }
  }
  return cells;
}

QRect KeepInside(const QRect& bounds, const QRect& area, const QSize& minimum) {
  // An empty area gives no bound to keep to, so the bounds come back unchanged.
  if (area.isEmpty() || area.contains(bounds)) return bounds;
  // The size is capped at the area's size first and then raised to the minimum, so a minimum
  // larger than the area wins.
  const QSize size = bounds.size().boundedTo(area.size()).expandedTo(minimum);
  const int x =
      std::clamp(bounds.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
  const int y =
      std::clamp(bounds.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
  return {QPoint(x, y), size};
}

}  // namespace rr
