/*
 * Builds the about box: four labels filled from the program's version constants, a logo panel
 * beside them and a centred OK button that accepts the dialog. The label and button pointers are
 * kept so the header's getters can hand them out. Two event handlers finish the job. The show
 * handler centres a box that has no parent on its screen, and the change handler replays the logo
 * each time the box becomes the active window.
 */
#include "app/ui/AboutBox.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Version.h"
#include "common/ui/AnimatedIndicator.h"

namespace rr {

namespace {
// The side length the logo panel is made with; the panel takes this size rather than one from the
// layout.
constexpr int kLogoSide = 96;
}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About VE Roro Dav"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  productName_ = new QLabel(QString::fromUtf8(kProductName), this);
  productName_->setObjectName(QStringLiteral("ProductName"));
  QFont nameFont = productName_->font();
  nameFont.setBold(true);
  // The product name is drawn bold at one and a half times the dialog's font size, so it stands
  // above the other labels.
  nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
  productName_->setFont(nameFont);

  version_ = new QLabel(QStringLiteral("Version ") + QString::fromUtf8(kFileVersion), this);
  version_->setObjectName(QStringLiteral("Version"));
  copyright_ = new QLabel(QString::fromUtf8(kLegalNotice), this);
  copyright_->setObjectName(QStringLiteral("Copyright"));
  copyright_->setWordWrap(true);
  comments_ = new QLabel(QStringLiteral("Operate and configure robot controllers."), this);
  comments_->setObjectName(QStringLiteral("Comments"));
  comments_->setWordWrap(true);

  // The panel beside the texts: the logo, which comes to life each time the
  // box shows, is activated or the mouse passes over it. "Logo.avi" beside
  // the program plays instead when this system can decode it.
  animation_ = new TAnimatedIndicator(this, kLogoSide);
  // With OncePerTrigger the logo runs through once per Play() call instead of looping, so each
  // activation gives one run.
  animation_->SetPlayMode(TAnimatedIndicator::TPlayMode::OncePerTrigger);
  animation_->LoadMovieWhenShown("Logo.avi");
  // Only a layout alias: the logo panel is the animation widget itself.
  auto* panel = animation_;

  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  texts->addWidget(productName_);
  texts->addWidget(version_);
  texts->addSpacing(8);
  texts->addWidget(copyright_);
  texts->addSpacing(8);
  texts->addWidget(comments_);
  texts->addStretch(1);

  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  // Aligned to the top so the logo stays beside the product name however tall the wrapped texts
  // grow.
  top->addWidget(panel, 0, Qt::AlignTop);
  top->addLayout(texts, 1);

  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setObjectName(QStringLiteral("OKButton"));
  // Being the default button, Enter closes the box through accept().
  okButton_->setDefault(true);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okButton_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(12);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  // Sets a floor on the width; the notice and comment labels word-wrap within it instead of
  // stretching the box.
  setMinimumWidth(460);
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Over its owner Qt centres it already; the splash has none.
  if (parentWidget() == nullptr && screen() != nullptr) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TAboutBox::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Only the change that makes this box active replays the logo, not the one that deactivates it.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) animation_->Play();
}

}  // namespace rr
