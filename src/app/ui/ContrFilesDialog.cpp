#include "app/ui/ContrFilesDialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ui/Bytes.h"
#include "document/TextDocument.h"

namespace rr {

TContrFilesDialog::TContrFilesDialog(QWidget* parent)
    : QDialog(parent),
      lbDir_(new QListWidget(this)),
      okBtn_(new QPushButton(QStringLiteral("OK"), this)),
      cancelBtn_(new QPushButton(QStringLiteral("Cancel"), this)) {
  setObjectName(QStringLiteral("ContrFilesDialog"));
  setWindowTitle(QStringLiteral("Controller Files"));
  lbDir_->setObjectName(QStringLiteral("lbDir"));
  // The rows are the controller's listing: columns line up only in a fixed
  // font.
  lbDir_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  okBtn_->setObjectName(QStringLiteral("OKBtn"));
  cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
  okBtn_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn_);
  buttons->addWidget(cancelBtn_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbDir_, 1);
  layout->addLayout(buttons);
  connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
  connect(lbDir_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  resize(460, 340);
}

bool TContrFilesDialog::PickFile(const std::vector<std::string>& listing) {
  pickedFile_.clear();
  lbDir_->clear();
  rows_ = ControllerFileRows(listing);
  if (rows_.empty()) return false;
  for (const std::string& row : rows_) {
    lbDir_->addItem(FromBytes(row));
  }
  lbDir_->setCurrentRow(-1);
  const bool accepted = exec() == QDialog::Accepted;
  const int row = lbDir_->currentRow();
  if (accepted && row >= 0 && !lbDir_->selectedItems().isEmpty()) {
    pickedFile_ = ControllerFileName(rows_[static_cast<std::size_t>(row)]);
  }
  return accepted;
}

}  // namespace rr
