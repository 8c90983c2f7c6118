#include "terminal/ui/ProgForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "common/ui/AnimatedIndicator.h"
#include "link/Connection.h"
#include "terminal/Progress.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {
constexpr int kAnimationSide = 48;
}  // namespace

TProgForm::TProgForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("ProgForm"));
  setWindowTitle(QStringLiteral("Upload/Download"));
  setModal(false);

  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("ProgressBar"));
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);

  label1_ = new QLabel(this);
  label1_->setObjectName(QStringLiteral("Label1"));
  label2_ = new QLabel(this);
  label2_->setObjectName(QStringLiteral("Label2"));
  label2_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // Message-only operations (opening a port, searching for a controller)
  // show what they do in the dialog itself and a bar that says "busy".
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("Message"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setTextFormat(Qt::PlainText);
  QFont messageFont = message_->font();
  messageFont.setPointSizeF(messageFont.pointSizeF() * 1.15);
  message_->setFont(messageFont);
  busyBar_ = new QProgressBar(this);
  busyBar_->setObjectName(QStringLiteral("BusyBar"));
  busyBar_->setRange(0, 0);
  busyBar_->setTextVisible(false);
  busyBar_->setMaximumHeight(10);

  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setObjectName(QStringLiteral("bCancel"));
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &TProgForm::Cancel);

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &TProgForm::Tick);

  // While a message-only operation (a connection) runs, an animation plays
  // beside its message: "connect.avi" when this system can decode it, else
  // the logo at work. It comes and goes with the busy bar.
  auto* animation = new TAnimatedIndicator(this, kAnimationSide);
  animation->SetPlayMode(TAnimatedIndicator::TPlayMode::WhileShown);
  animation->LoadMovieWhenShown("connect.avi");
  animation->FollowVisibilityOf(busyBar_);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* messageColumn = new QVBoxLayout;
  messageColumn->setSpacing(10);
  messageColumn->addWidget(message_);
  messageColumn->addWidget(busyBar_);
  auto* messageRow = new QHBoxLayout;
  messageRow->setSpacing(14);
  messageRow->addWidget(animation, 0, Qt::AlignVCenter);
  messageRow->addLayout(messageColumn, 1);

  auto* labels = new QHBoxLayout;
  labels->addWidget(label1_);
  labels->addStretch(1);
  labels->addWidget(label2_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancelButton_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(10);
  layout->addLayout(messageRow);
  layout->addWidget(progressBar_);
  layout->addLayout(labels);
  layout->addStretch(1);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  // At least this wide; a longer message widens the dialog instead of
  // being cut off (a minimum set on the dialog itself would hold it).
  constexpr int kMinimumWidth = 380;
  const QMargins margins = layout->contentsMargins();
  layout->addItem(new QSpacerItem(kMinimumWidth - margins.left() - margins.right(), 0,
                                  QSizePolicy::Minimum, QSizePolicy::Fixed));
  message_->setVisible(false);
  busyBar_->setVisible(false);
  setFixedHeight(sizeHint().height());
}

void TProgForm::ShowProgress(TTerminal* terminal, int total, const std::string& caption, int mode) {
  mode_ = mode;
  progressBar_->setVisible(true);
  label1_->setVisible(true);
  label2_->setVisible(true);
  cancelButton_->setEnabled(mode == 1 || mode == 2);
  const bool messageOnly = mode == -1 || mode == 2;
  message_->setVisible(messageOnly);
  busyBar_->setVisible(messageOnly);
  message_->setText(QString::fromLatin1(caption));
  if (messageOnly) {
    progressBar_->setVisible(false);
    label1_->setVisible(false);
    label2_->setVisible(false);
  } else if (mode == -2) {
    progressBar_->setVisible(false);
    label1_->setVisible(false);
  }
  label1_->clear();
  label2_->clear();

  total_ = total;
  stepsDone_ = 0;
  progressBar_->setValue(0);
  setWindowTitle(QString::fromLatin1(caption));
  progressTerminal_ = terminal;

  // The rows shown depend on the mode; the dialog fits them.
  layout()->activate();
  setFixedHeight(sizeHint().height());

  timer_->start();
  const bool wasVisible = isVisible();
  show();
  if (!wasVisible) CentreOnScreen();
  emit Shown();
  QCoreApplication::processEvents();
}

void TProgForm::HideProgress() {
  timer_->stop();
  progressTerminal_ = {};
  hide();
  emit Hidden();
}

void TProgForm::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromLatin1(caption));
  message_->setText(QString::fromLatin1(caption));
}

void TProgForm::Tick() {
  if (progressTerminal_.Gone()) {
    HideProgress();
    return;
  }
  const TTerminal* terminal = progressTerminal_.Get();
  TConnection* link = terminal != nullptr ? terminal->Link() : nullptr;
  const TProgressTick tick =
      ComputeProgressTick(mode_, total_, stepsDone_, link != nullptr ? link->BlockCount() : 0);
  if (tick.Bar) progressBar_->setValue(*tick.Bar);
  if (tick.Label1) label1_->setText(QString::fromStdString(*tick.Label1));
  if (tick.Label2) label2_->setText(QString::fromStdString(*tick.Label2));
  if (tick.EnableCancel) cancelButton_->setEnabled(true);
}

void TProgForm::Cancel() {
  // The question is modal: the terminal may close, or its operation end,
  // before it is answered. The one shown when Cancel was pressed is
  // cancelled if it is still there.
  const TTerminalRef shown = progressTerminal_;
  ConfirmCancel(shown);
  if (progressTerminal_.Gone()) HideProgress();
}

void TProgForm::closeEvent(QCloseEvent* event) { event->ignore(); }

void TProgForm::CentreOnScreen() {
  const QScreen* shownOn = screen();
  if (shownOn == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(shownOn->availableGeometry().center());
  move(frame.topLeft());
}

}  // namespace rr
