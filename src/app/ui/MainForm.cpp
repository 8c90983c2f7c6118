#include "app/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

#include "common/Constants.h"

namespace rr {

TMainForm::TMainForm(std::string appPath, std::unique_ptr<TConfiguration> configuration,
                     QWidget* parent)
    : QMainWindow(parent), appPath_(std::move(appPath)), configuration_(std::move(configuration)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromLatin1(kAppTitle));
  mdiArea_ = new QMdiArea(this);
  mdiArea_->setObjectName(QStringLiteral("MdiArea"));
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdiArea_);

  // One simple panel that shows the current hint.
  hintLabel_ = new QLabel(this);
  statusBar()->addWidget(hintLabel_, 1);
  connect(statusBar(), &QStatusBar::messageChanged, hintLabel_, &QLabel::setText);

  CreateMenus();
  resize(1024, 720);
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  QAction* exitItem = file->addAction(QStringLiteral("E&xit"));
  exitItem->setObjectName(QStringLiteral("FileExitItem"));
  exitItem->setStatusTip(QStringLiteral("Exit the program"));
  connect(exitItem, &QAction::triggered, this, &QWidget::close);
}

}  // namespace rr
