#include "common/ui/ChildFrame.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "common/FormPlacement.h"
#include "common/ui/Placement.h"

namespace rr {

TChildFrame::TChildFrame(QMdiSubWindow* frame, QWidget* client)
    : QObject(frame), frame_(frame), client_(client) {
  setObjectName(QStringLiteral("ChildFrame"));
  // A rolled-up window keeps only its title bar: the client must be
  // allowed to shrink to nothing.
  client_->setMinimumHeight(0);
  rolledHeight_ = client_->height();
  normalBounds_ = frame_->geometry();
  frame_->installEventFilter(this);
  ApplyMinimumSize();
}

QSize TChildFrame::MinimumFrameSize() const {
  // The frame's own hint counts the client's minimum (its layout's), the
  // borders and the title bar.
  return frame_->minimumSizeHint();
}

void TChildFrame::ApplyMinimumSize() {
  if (frame_->isMinimized() || frame_->isMaximized()) return;
  const QSize minimum = MinimumFrameSize();
  frame_->setMinimumSize(minimum.width(), rolledUp_ || rolling_ ? 0 : minimum.height());
}

void TChildFrame::KeepInsideArea() {
  const QWidget* area = frame_->parentWidget();
  if (area == nullptr || frame_->isMinimized() || frame_->isMaximized()) return;
  const QRect inside = KeepInside(frame_->geometry(), area->rect(), frame_->minimumSize());
  if (inside != frame_->geometry()) frame_->setGeometry(inside);
}

TChildFrame* TChildFrame::Of(const QWidget* client) {
  if (client == nullptr) return nullptr;
  auto* frame = qobject_cast<QMdiSubWindow*>(client->parentWidget());
  return frame == nullptr ? nullptr
                          : frame->findChild<TChildFrame*>(QString(), Qt::FindDirectChildrenOnly);
}

int TChildFrame::ClientHeight() const { return client_->isVisible() ? client_->height() : 0; }

bool TChildFrame::InTitleBar(const QPoint& pos) const {
  return pos.y() >= 0 && pos.y() < client_->geometry().top();
}

void TChildFrame::SetClientHeight(int height) {
  const int decoration = frame_->height() - client_->height();
  frame_->resize(frame_->width(), decoration + height);
}

void TChildFrame::ToggleRollUp() {
  if (rolling_ || frame_->isMinimized() || frame_->isMaximized()) return;
  rolling_ = true;
  // The frame's minimum height would stop the roll half-way.
  ApplyMinimumSize();
  const int height = client_->height();
  int target = 0;
  if (height > 0) {
    rolledHeight_ = height;
  } else {
    target = rolledHeight_;
  }
  for (int step : RollSteps(height, target)) {
    SetClientHeight(step);
    QApplication::processEvents();
  }
  rolledUp_ = target == 0;
  rolling_ = false;
  ApplyMinimumSize();
}

void TChildFrame::Remember() {
  if (frame_->isMinimized() || frame_->isMaximized()) return;
  if (frame_->geometry().top() < 0) return;
  normalBounds_ = frame_->geometry();
}

bool TChildFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == frame_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        Remember();
        break;
      case QEvent::Show:
        // The title bar's height is known once the frame is polished.
        ApplyMinimumSize();
        break;
      case QEvent::WindowStateChange: {
        Remember();
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        if ((before & (Qt::WindowMinimized | Qt::WindowMaximized)) != 0 && !frame_->isMinimized() &&
            !frame_->isMaximized()) {
          // The frame puts back its old bounds once this event is through;
          // the area may have shrunk under them since.
          QTimer::singleShot(0, this, [this] {
            ApplyMinimumSize();
            KeepInsideArea();
            // Scroll bars that come or go with the move change the area
            // once more.
            QTimer::singleShot(0, this, [this] { KeepInsideArea(); });
          });
        }
        break;
      }
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && InTitleBar(mouse->position().toPoint())) {
          ToggleRollUp();
          return true;
        }
        break;
      }
      case QEvent::ContextMenu:
        // The right button on the title bar rolls; it shows no menu.
        if (InTitleBar(static_cast<QContextMenuEvent*>(event)->pos())) return true;
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

TDragStrip::TDragStrip(QWidget* parent, int width) : QWidget(parent) {
  setObjectName(QStringLiteral("Image1"));
  setFixedWidth(width);
  setCursor(Qt::SizeAllCursor);
  setToolTip(QStringLiteral("Drag to move the window"));
}

QWidget* TDragStrip::MovedWindow() const {
  // The MDI frame when there is one, else the top-level window.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (qobject_cast<QMdiSubWindow*>(w) != nullptr) return w;
  }
  return window();
}

void TDragStrip::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QLinearGradient gradient(0, 0, width(), 0);
  gradient.setColorAt(0, QColor(0x30, 0x50, 0x80));
  gradient.setColorAt(1, QColor(0x10, 0x20, 0x40));
  painter.fillRect(rect(), gradient);
  // A column of grip dots in the middle.
  painter.setPen(QColor(0x90, 0xb0, 0xe0));
  for (int y = height() / 2 - 20; y <= height() / 2 + 20; y += 5) painter.drawPoint(width() / 2, y);
}

void TDragStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  grab_ = event->globalPosition().toPoint() - MovedWindow()->pos();
}

void TDragStrip::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  MovedWindow()->move(event->globalPosition().toPoint() - grab_);
}

void TDragStrip::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

}  // namespace rr
