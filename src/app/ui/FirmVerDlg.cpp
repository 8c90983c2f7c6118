/*
 * Shows the version names of the configuration's firmware index and returns the version pointer of
 * the picked entry. The list is filled once, in index order, so row i corresponds to the key
 * "FirmVer<i+1>". At OK the dialog reads that key again from the configuration and keeps the text
 * before its first comma.
 */
#include "app/ui/FirmVerDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "config/Configuration.h"

namespace rr {

namespace {

// The first ","-separated field of an index entry, as the file holds it.
std::string FirstField(const std::string& entry) { return entry.substr(0, entry.find(',')); }

}  // namespace

// The configuration is held by reference, so it must outlive the dialog.
TFirmVerDlg::TFirmVerDlg(const TConfiguration& configuration, QWidget* parent)
    : QDialog(parent), configuration_(configuration) {
  setObjectName(QStringLiteral("FirmVerDlg"));
  setWindowTitle(QStringLiteral("Create New Stations"));

  auto* label = new QLabel(QStringLiteral("Select robot model"), this);
  label->setObjectName(QStringLiteral("Label1"));
  listBox_ = new QListWidget(this);
  listBox_->setObjectName(QStringLiteral("ListBox"));
  listBox_->setSelectionMode(QAbstractItemView::SingleSelection);
  label->setBuddy(listBox_);

  okBtn_ = new QPushButton(QStringLiteral("OK"), this);
  okBtn_->setObjectName(QStringLiteral("OKBtn"));
  okBtn_->setDefault(true);
  cancelBtn_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn_);
  buttons->addWidget(cancelBtn_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(listBox_, 1);
  layout->addLayout(buttons);

  // Row i stands for FirmVer<i+1>; the names stay as they were read here.
  for (const TFirmwareIndexEntry& entry : configuration_.FirmwareIndex()) {
    listBox_->addItem(QString::fromStdString(entry.VersionName));
  }

  connect(okBtn_, &QPushButton::clicked, this, &TFirmVerDlg::OKBtnClick);
  connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
  // A double click runs the same path as pressing OK, including reading the pointer.
  connect(listBox_, &QListWidget::itemDoubleClicked, this, [this] { okBtn_->click(); });
  resize(300, 320);
}

void TFirmVerDlg::showEvent(QShowEvent* event) {
  // A show that ends in Cancel must not hand back the previous run's pointer, so the pointer is
  // cleared on every show.
  versionPointer_.clear();
  QDialog::showEvent(event);
}

void TFirmVerDlg::OKBtnClick() {
  const int row = listBox_->currentRow();
  // A current row can exist with nothing selected; both are required, otherwise OK gives an empty
  // pointer.
  if (row >= 0 && listBox_->item(row)->isSelected()) {
    // Read again: an entry edited since start-up counts here.
    const std::string key = "FirmVer" + std::to_string(row + 1);
    // FirstField turns "abc,def" into "abc". Text without a comma comes back whole, because find
    // gives npos and substr(0, npos) keeps everything.
    versionPointer_ = FirstField(configuration_.ReadCommon(key));
  }
  accept();
}

}  // namespace rr
