/*
 * Builds a modal dialog for picking one row: a list above a right-aligned OK and Cancel row, where
 * OK, the default button and a double click on a row all accept. Run clears any earlier selection,
 * preselects a valid initial row, runs the event loop and reports the first selected row only when
 * the dialog was accepted.
 */
#include "common/ui/ListPickDialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace rr {

TListPickDialog::TListPickDialog(const char* listName, QWidget* parent)
    : QDialog(parent),
      list_(new QListWidget(this)),
      okBtn_(new QPushButton(QStringLiteral("OK"), this)),
      cancelBtn_(new QPushButton(QStringLiteral("Cancel"), this)) {
  list_->setObjectName(QString::fromLatin1(listName));
  okBtn_->setObjectName(QStringLiteral("OKBtn"));
  cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
  okBtn_->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn_);
  buttons->addWidget(cancelBtn_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);

  connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

bool TListPickDialog::Run(int& row, int initial) {
  // Clearing both the current row and the selection first means a row picked in an earlier Run is
  // not reported again.
  list_->setCurrentRow(-1);
  list_->clearSelection();
  // An initial row outside 0 to count-1, such as 5 in a list of 3, leaves nothing selected.
  if (initial >= 0 && initial < list_->count()) list_->setCurrentRow(initial);
  list_->setFocus();
  const bool accepted = exec() == QDialog::Accepted;
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  // The selection is read rather than the current row, so an accepted dialog with nothing selected
  // returns true with row -1.
  row = accepted && !selected.isEmpty() ? list_->row(selected.constFirst()) : -1;
  return accepted;
}

}  // namespace rr
