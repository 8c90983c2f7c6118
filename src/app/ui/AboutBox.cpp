#include "app/ui/AboutBox.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Version.h"

namespace rr {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About VE Roro Dav"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  productName_ = new QLabel(QString::fromUtf8(kProductName), this);
  productName_->setObjectName(QStringLiteral("ProductName"));
  QFont nameFont = productName_->font();
  nameFont.setBold(true);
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

  // The panel beside the texts; it stays plain when there is no animation.
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("ProgramIcon"));
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setFixedSize(72, 72);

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
  top->addWidget(panel, 0, Qt::AlignTop);
  top->addLayout(texts, 1);

  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setObjectName(QStringLiteral("OKButton"));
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
  setMinimumWidth(460);
}

}  // namespace rr
