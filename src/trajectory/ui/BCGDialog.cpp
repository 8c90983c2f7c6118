/*
 * Builds the background picture dialog: a file field with a browse button, width and height fields
 * with unit labels, and OK and Cancel. Ask fills both unit labels from the length dimension, runs
 * the dialog modally and reports whether OK closed it; the caller then reads FileName, WidthText
 * and HeightText. The fields are never reset, so the last texts appear again on the next Ask.
 */
#include "trajectory/ui/BCGDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ui/Bytes.h"
#include "common/ui/FileDialogs.h"

namespace rr {

TBCGDialog::TBCGDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("BCGDialog"));
  setWindowTitle(QStringLiteral("Background"));
  eFile_ = new QLineEdit(this);
  eFile_->setObjectName(QStringLiteral("eFile"));
  // The field is wide enough for 40 'x' characters, so most of a path stays visible.
  eFile_->setMinimumWidth(eFile_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
  btFile_ = new QPushButton(QStringLiteral("..."), this);
  btFile_->setObjectName(QStringLiteral("btFile"));
  btFile_->setFixedWidth(btFile_->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
  eW_ = new QLineEdit(QStringLiteral("147767"), this);
  eW_->setObjectName(QStringLiteral("eW"));
  eH_ = new QLineEdit(QStringLiteral("108082"), this);
  eH_->setObjectName(QStringLiteral("eH"));
  lWdim_ = new QLabel(this);
  lWdim_->setObjectName(QStringLiteral("lWdim"));
  lHdim_ = new QLabel(this);
  lHdim_->setObjectName(QStringLiteral("lHdim"));
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OKBtn"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CancelBtn"));

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("File"), this), 0, 0);
  grid->addWidget(eFile_, 0, 1, 1, 2);
  grid->addWidget(btFile_, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Width"), this), 1, 0);
  grid->addWidget(eW_, 1, 1);
  grid->addWidget(lWdim_, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Height"), this), 2, 0);
  grid->addWidget(eH_, 2, 1);
  grid->addWidget(lHdim_, 2, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btFile_, &QPushButton::clicked, this, &TBCGDialog::PickFile);
}

QString TBCGDialog::UnitText(double lnDim) {
  // A zero lnDim shows 1 instead of dividing by zero; lnDim 0.1, for example, gives [10"].
  return QStringLiteral("[") + QString::asprintf("%g", lnDim != 0 ? 1 / lnDim : 1.0) +
         QStringLiteral("\"]");
}

bool TBCGDialog::Ask(double lnDim) {
  lWdim_->setText(UnitText(lnDim));
  lHdim_->setText(UnitText(lnDim));
  // exec runs a nested event loop and returns only once OK or Cancel has closed the dialog.
  return exec() == QDialog::Accepted;
}

void TBCGDialog::PickFile() {
  TFileDialogRequest request;
  request.Kind = TFileDialogRequest::TKind::Open;
  request.Title = QStringLiteral("Open");
  request.Filter = QString::fromLatin1(kPictureFilter);
  // The field's current text seeds the file dialog, and a cancelled choice leaves the field as it
  // was.
  request.FileName = eFile_->text();
  const std::optional<std::string> chosen = AskFileName(this, request);
  if (chosen) eFile_->setText(QString::fromStdString(*chosen));
}

// The file name goes out through toStdString (UTF-8), while the two size texts go through ToBytes.
std::string TBCGDialog::FileName() const { return eFile_->text().toStdString(); }
std::string TBCGDialog::WidthText() const { return ToBytes(eW_->text()); }
std::string TBCGDialog::HeightText() const { return ToBytes(eH_->text()); }

}  // namespace rr
