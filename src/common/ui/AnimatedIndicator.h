#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <string>

class QMovie;
class QSvgRenderer;
class QTimer;

namespace rr {

// A panel that plays an animation: a movie file when this system can decode
// it, otherwise the program's logo brought to life (the arm lifts its fork
// off the wafer, the wafer turns once, the arm sets down again). At rest it
// shows the logo. Its timer runs only while it plays and it is visible.
class TAnimatedIndicator : public QWidget {
  Q_OBJECT

 public:
  enum class TPlayMode {
    // One run for each Play(); showing the panel and moving the mouse over
    // it play it too.
    OncePerTrigger,
    // Plays for as long as the panel is visible.
    WhileShown,
  };

  // One run of the built-in animation.
  static constexpr int kCycleMs = 2600;

  explicit TAnimatedIndicator(QWidget* parent = nullptr, int side = 64);

  void SetPlayMode(TPlayMode mode) { mode_ = mode; }
  TPlayMode PlayMode() const { return mode_; }

  // Plays `path` instead of the built-in animation when it is a movie this
  // system can read; false, and the built-in animation stays, otherwise.
  bool LoadMovie(const QString& path);
  // The movie named `name` (for example "Logo.avi"), looked up beside the
  // program and then in the installed data folder the first time the panel
  // shows, when the program's folder is known.
  void LoadMovieWhenShown(const std::string& name);
  bool UsesMovie() const { return movie_ != nullptr; }

  void Play();
  // Stops at the resting picture.
  void Stop();
  bool IsPlaying() const;

  // The picture shown now.
  QPixmap CurrentFrame() const;
  // The built-in animation at `phase` (0 to 1 over one run) in a square of
  // `side` pixels.
  QPixmap LogoFrame(double phase, int side) const;
  double Phase() const { return phase_; }

  // Shows and hides this panel with `other` whenever that is shown or hidden
  // on purpose (not merely with its window).
  void FollowVisibilityOf(QWidget* other);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Advance();
  void PaintLogo(QPainter& painter, const QRectF& target, double phase) const;
  void ResolvePendingMovie();

  int side_;
  TPlayMode mode_ = TPlayMode::OncePerTrigger;
  QSvgRenderer* logo_;
  QMovie* movie_ = nullptr;
  QTimer* timer_;
  QElapsedTimer clock_;
  double phase_ = 0.0;
  std::string pendingMovie_;
  QPointer<QWidget> followed_;
};

}  // namespace rr
