#include "common/ui/AnimatedIndicator.h"

#include <QEnterEvent>
#include <QMovie>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/AppPath.h"
#include "common/Host.h"
#include "common/ui/AppIcons.h"

namespace rr {

namespace {

// About 30 pictures a second: smooth enough, and cheap.
constexpr int kFrameMs = 33;

// Where the logo's parts turn, in its own coordinates (see REZedad.svg).
const QPointF kWaferCentre(38.0, 25.0);
const QPointF kShoulder(14.0, 51.0);
const QPointF kElbow(22.0, 36.0);
// How far the arm folds to clear the wafer.
constexpr double kShoulderTurn = -22.0;
constexpr double kElbowTurn = 128.0;
// The run: lift the fork (0 to kLift), turn the wafer, set down (kSet to 1).
constexpr double kLift = 0.22;
constexpr double kSet = 0.78;

double Smooth(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

struct TPose {
  double Fold = 0.0;   // 0 reaching into the wafer, 1 folded clear of it
  double Wafer = 0.0;  // degrees
};

TPose PoseAt(double phase) {
  TPose pose;
  if (phase < kLift) {
    pose.Fold = Smooth(phase / kLift);
  } else if (phase < kSet) {
    pose.Fold = 1.0;
    pose.Wafer = 360.0 * Smooth((phase - kLift) / (kSet - kLift));
  } else {
    pose.Fold = 1.0 - Smooth((phase - kSet) / (1.0 - kSet));
  }
  return pose;
}

void TurnAbout(QPainter& painter, const QPointF& centre, double degrees) {
  painter.translate(centre);
  painter.rotate(degrees);
  painter.translate(-centre);
}

}  // namespace

TAnimatedIndicator::TAnimatedIndicator(QWidget* parent, int side)
    : QWidget(parent),
      side_(side),
      logo_(new QSvgRenderer(BundledIconPath("REZedad"), this)),
      timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("Animate1"));
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  timer_->setInterval(kFrameMs);
  connect(timer_, &QTimer::timeout, this, &TAnimatedIndicator::Advance);
}

QSize TAnimatedIndicator::sizeHint() const { return {side_, side_}; }

bool TAnimatedIndicator::LoadMovie(const QString& path) {
  auto* movie = new QMovie(path, QByteArray(), this);
  // A file it cannot decode down to its first picture is no movie here.
  if (!movie->isValid() || !movie->jumpToFrame(0)) {
    delete movie;
    return false;
  }
  Stop();
  delete movie_;
  movie_ = movie;
  connect(movie_, &QMovie::frameChanged, this, [this] { update(); });
  connect(movie_, &QMovie::finished, this, [this] {
    // A file that plays once still runs for as long as a wait lasts.
    if (mode_ == TPlayMode::WhileShown && isVisible()) movie_->start();
  });
  update();
  if (mode_ == TPlayMode::WhileShown) Play();
  return true;
}

void TAnimatedIndicator::LoadMovieWhenShown(const std::string& name) { pendingMovie_ = name; }

void TAnimatedIndicator::ResolvePendingMovie() {
  if (pendingMovie_.empty()) return;
  // The splash shows before the host knows the program's folder.
  std::string appPath = Host().AppPath();
  if (appPath.empty()) appPath = ResolveAppPath();
  const std::string found = FindDataFile(appPath, pendingMovie_);
  pendingMovie_.clear();
  if (!found.empty()) LoadMovie(QString::fromStdString(found));
}

void TAnimatedIndicator::Play() {
  // Nothing runs for a panel nobody sees; showing it plays it.
  if (!isVisible()) return;
  if (movie_ != nullptr) {
    if (movie_->state() != QMovie::Running) movie_->start();
    return;
  }
  // A run already under way goes on; the mouse moving over the panel does
  // not restart it at every step.
  if (timer_->isActive()) return;
  clock_.start();
  timer_->start();
}

void TAnimatedIndicator::Stop() {
  timer_->stop();
  phase_ = 0.0;
  if (movie_ != nullptr) {
    movie_->stop();
    movie_->jumpToFrame(0);
  }
  update();
}

bool TAnimatedIndicator::IsPlaying() const {
  return movie_ != nullptr ? movie_->state() == QMovie::Running : timer_->isActive();
}

void TAnimatedIndicator::Advance() {
  const qint64 elapsed = clock_.elapsed();
  if (mode_ == TPlayMode::OncePerTrigger && elapsed >= kCycleMs) {
    Stop();
    return;
  }
  phase_ = static_cast<double>(elapsed % kCycleMs) / kCycleMs;
  update();
}

void TAnimatedIndicator::PaintLogo(QPainter& painter, const QRectF& target, double phase) const {
  const QRectF view = logo_->viewBoxF();
  if (view.isEmpty()) return;
  const TPose pose = PoseAt(phase);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.translate(target.topLeft());
  painter.scale(target.width() / view.width(), target.height() / view.height());
  painter.translate(-view.topLeft());
  const QTransform logo = painter.transform();
  // Each part is drawn in the logo's coordinates, moved as a whole.
  const auto draw = [this, &painter](const char* part) {
    const QString id = QString::fromLatin1(part);
    logo_->render(&painter, id, logo_->boundsOnElement(id));
  };
  draw("plate");
  TurnAbout(painter, kWaferCentre, pose.Wafer);
  draw("wafer");
  painter.setTransform(logo);
  TurnAbout(painter, kShoulder, kShoulderTurn * pose.Fold);
  draw("upper");
  TurnAbout(painter, kElbow, kElbowTurn * pose.Fold);
  draw("fore");
  painter.setTransform(logo);
  draw("base");
  painter.restore();
}

QPixmap TAnimatedIndicator::LogoFrame(double phase, int side) const {
  QPixmap frame(side, side);
  frame.fill(Qt::transparent);
  QPainter painter(&frame);
  PaintLogo(painter, QRectF(0, 0, side, side), phase);
  return frame;
}

QPixmap TAnimatedIndicator::CurrentFrame() const {
  if (movie_ != nullptr) return movie_->currentPixmap();
  return LogoFrame(phase_, std::min(width(), height()) > 0 ? std::min(width(), height()) : side_);
}

void TAnimatedIndicator::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRectF area = rect();
  if (movie_ != nullptr) {
    const QPixmap frame = movie_->currentPixmap();
    if (frame.isNull()) return;
    // The movie keeps its proportions and is never blown up past its size.
    QSizeF size = frame.deviceIndependentSize();
    if (size.width() > area.width() || size.height() > area.height()) {
      size.scale(area.size(), Qt::KeepAspectRatio);
    }
    QRectF placed(QPointF(), size);
    placed.moveCenter(area.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(placed, frame, frame.rect());
    return;
  }
  const double side = std::min(area.width(), area.height());
  QRectF square(0, 0, side, side);
  square.moveCenter(area.center());
  PaintLogo(painter, square, phase_);
}

void TAnimatedIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ResolvePendingMovie();
  Play();
}

void TAnimatedIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  Stop();
}

void TAnimatedIndicator::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (mode_ == TPlayMode::OncePerTrigger) Play();
}

void TAnimatedIndicator::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (mode_ == TPlayMode::OncePerTrigger) Play();
}

void TAnimatedIndicator::FollowVisibilityOf(QWidget* other) {
  if (followed_ != nullptr) followed_->removeEventFilter(this);
  followed_ = other;
  if (other == nullptr) return;
  other->installEventFilter(this);
  setVisible(!other->isHidden());
}

bool TAnimatedIndicator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == followed_) {
    if (event->type() == QEvent::ShowToParent) setVisible(true);
    if (event->type() == QEvent::HideToParent) setVisible(false);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace rr
