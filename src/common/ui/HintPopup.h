#pragma once

#include <QLabel>
#include <QPointer>
#include <vector>

class QTimer;

namespace rr {

// A hint that pops up over a widget, as a tool tip does, but belongs to that
// widget: it goes away as soon as the widget or any window it sits in moves,
// is resized, hidden, minimised, deactivated or closed, when the focus leaves
// the widget, when the program stops being the active one, and on its own
// after a while. Its text is always plain text.
class THintPopup : public QLabel {
  Q_OBJECT

 public:
  // Owned by `anchor`.
  explicit THintPopup(QWidget* anchor);

  // Shows `text` with the popup's bottom-left corner at `bottomLeft` in the
  // anchor's coordinates (kept on the anchor's screen), for `timeoutMs`.
  void ShowHint(const QString& text, const QPoint& bottomLeft, int timeoutMs);
  void Dismiss();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Watch();
  void Unwatch();

  QWidget* anchor_;
  QTimer* timer_;
  std::vector<QPointer<QWidget>> watched_;
};

}  // namespace rr
