/*
 * Shows a plain-text label that looks like a tool tip over an anchor widget and hides it on any
 * sign the anchor has changed. ShowHint sizes the label, keeps it on the anchor's screen, installs
 * event filters on the anchor and its parents up to the window, and starts a single-shot timer.
 * Dismiss stops the timer, removes those filters and hides the label. Focus leaving the anchor,
 * the program becoming inactive, and a click on the hint also dismiss it.
 */
#include "common/ui/HintPopup.h"

#include <QApplication>
#include <QScreen>
#include <QStyleOption>
#include <QStylePainter>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

namespace rr {

THintPopup::THintPopup(QWidget* anchor)
    : QLabel(anchor, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget),
      anchor_(anchor),
      timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("HintPopup"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setTextFormat(Qt::PlainText);
  // Looks like every other tool tip of the desktop.
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  setPalette(QToolTip::palette());
  setFont(QToolTip::font());
  ensurePolished();
  // The margin follows the style's tool tip frame width, read after polishing so that the style is
  // in place.
  setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
  setFrameStyle(QFrame::NoFrame);
  setIndent(1);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &THintPopup::Dismiss);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* /*old*/, QWidget* now) {
    // Focus moving to the anchor or to a widget inside it keeps the hint up.
    if (isVisible() && (now == nullptr || (now != anchor_ && !anchor_->isAncestorOf(now)))) {
      Dismiss();
    }
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) Dismiss();
          });
}

void THintPopup::ShowHint(const QString& text, const QPoint& bottomLeft, int timeoutMs) {
  setText(text);
  adjustSize();
  // height() is read after adjustSize, so the hint's bottom edge lands on bottomLeft.
  QPoint topLeft = anchor_->mapToGlobal(bottomLeft) - QPoint(0, height());
  if (const QScreen* screen = anchor_->screen()) {
    const QRect room = screen->availableGeometry();
    // The max keeps the clamp range valid when the hint is wider than the available room; the hint
    // then sits at the left edge.
    topLeft.setX(
        std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
    topLeft.setY(
        std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() + 1 - height())));
  }
  move(topLeft);
  Watch();
  show();
  timer_->start(timeoutMs);
}

void THintPopup::Dismiss() {
  timer_->stop();
  Unwatch();
  hide();
}

void THintPopup::Watch() {
  // Unwatch comes first, so a repeated ShowHint never installs a filter twice.
  Unwatch();
  // The anchor and every widget around it up to its window: any of them
  // moving or going away leaves the hint pointing at nothing.
  for (QWidget* w = anchor_; w != nullptr; w = w->parentWidget()) {
    w->installEventFilter(this);
    watched_.emplace_back(w);
    if (w->isWindow()) break;
  }
}

void THintPopup::Unwatch() {
  // QPointer becomes null when a watched widget is deleted, so a deleted widget is skipped.
  for (const QPointer<QWidget>& w : watched_) {
    if (w != nullptr) w->removeEventFilter(this);
  }
  watched_.clear();
}

bool THintPopup::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowStateChange:
    case QEvent::WindowDeactivate:
    case QEvent::ParentChange:
      Dismiss();
      break;
    default:
      break;
  }
  // The event is only observed here; it still goes on to its target.
  return QLabel::eventFilter(watched, event);
}

void THintPopup::paintEvent(QPaintEvent* event) {
  QStylePainter painter(this);
  QStyleOptionFrame panel;
  panel.initFrom(this);
  painter.drawPrimitive(QStyle::PE_PanelTipLabel, panel);
  painter.end();
  QLabel::paintEvent(event);
}

void THintPopup::mousePressEvent(QMouseEvent* /*event*/) { Dismiss(); }

}  // namespace rr
