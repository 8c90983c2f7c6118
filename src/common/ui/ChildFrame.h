#pragma once

#include <QObject>
#include <QRect>
#include <QWidget>

class QMdiSubWindow;

namespace rr {

// What every MDI child of the main window does with its frame, whatever it
// shows: remembers its bounds in the normal state (what the desktop file
// stores), rolls up to its title bar and down again on a right click on the
// title bar, never lets the frame shrink below what its content needs, and
// brings it back into the area when it is restored to a place outside.
class TChildFrame : public QObject {
  Q_OBJECT

 public:
  // Watches `frame`, whose client widget is `client`. Owned by the frame.
  TChildFrame(QMdiSubWindow* frame, QWidget* client);

  // Top, left, height and width in the normal state.
  QRect NormalBounds() const { return normalBounds_; }
  void SetNormalBounds(const QRect& bounds) { normalBounds_ = bounds; }
  // The client height to unroll to.
  int RolledHeight() const { return rolledHeight_; }
  void SetRolledHeight(int height) { rolledHeight_ = height; }

  int ClientHeight() const;
  // Rolls up when the client has a height, else down to RolledHeight, in
  // steps of 40 pixels with window events served after each.
  void ToggleRollUp();
  bool RolledUp() const { return rolledUp_; }

  // The least size at which the client's controls all show, with the
  // frame's title bar and borders.
  QSize MinimumFrameSize() const;

  // The frame a client widget sits in, or nullptr.
  static TChildFrame* Of(const QWidget* client);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool InTitleBar(const QPoint& pos) const;
  void SetClientHeight(int height);
  void Remember();
  // The frame may not shrink below MinimumFrameSize, except in height while
  // it is rolled up.
  void ApplyMinimumSize();
  void KeepInsideArea();

  QMdiSubWindow* frame_;
  QWidget* client_;
  QRect normalBounds_;
  int rolledHeight_ = 0;
  bool rolling_ = false;
  bool rolledUp_ = false;
};

// The strip along a window's left edge: dragging it with the left button
// moves the window.
class TDragStrip : public QWidget {
  Q_OBJECT

 public:
  explicit TDragStrip(QWidget* parent = nullptr, int width = 10);
  QSize sizeHint() const override { return {width(), 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* MovedWindow() const;
  QPoint grab_;
  bool dragging_ = false;
};

}  // namespace rr
