#include "app/ui/MDIChildListDlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace rr {

TMDIChildListDlg::TMDIChildListDlg(QWidget* parent)
    : QDialog(parent),
      childListBox_(new QListWidget(this)),
      okBtn_(new QPushButton(QStringLiteral("OK"), this)),
      cancelBtn_(new QPushButton(QStringLiteral("Cancel"), this)) {
  setObjectName(QStringLiteral("MDIChildListDlg"));
  childListBox_->setObjectName(QStringLiteral("ChildListBox"));
  okBtn_->setObjectName(QStringLiteral("OKBtn"));
  cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
  okBtn_->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn_);
  buttons->addWidget(cancelBtn_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(childListBox_, 1);
  layout->addLayout(buttons);

  connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
  connect(childListBox_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  resize(360, 260);
}

TMDIChildListDlg::TChoice TMDIChildListDlg::Pick(const QString& caption,
                                                 const QStringList& labels) {
  setWindowTitle(caption);
  childListBox_->clear();
  childListBox_->addItems(labels);
  childListBox_->setCurrentRow(-1);
  childListBox_->setFocus();
  TChoice choice;
  choice.Accepted = exec() == QDialog::Accepted;
  if (choice.Accepted) {
    const QList<QListWidgetItem*> selected = childListBox_->selectedItems();
    if (!selected.isEmpty()) choice.Row = childListBox_->row(selected.constFirst());
  }
  return choice;
}

}  // namespace rr
