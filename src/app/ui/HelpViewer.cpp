#include "app/ui/HelpViewer.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace rr {

THelpViewer::THelpViewer(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("HelpViewer"));
  setWindowTitle(QStringLiteral("VE Roro Dav Help"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  browser_->setObjectName(QStringLiteral("HelpBrowser"));
  // Links between the help files open here; anything else stays closed.
  browser_->setOpenExternalLinks(false);
  browser_->setOpenLinks(true);
  // The text keeps off the window's edges.
  browser_->document()->setDocumentMargin(12);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(720, 600);
}

bool THelpViewer::Open(const std::string& file, const std::string& keyword) {
  const QFileInfo info(QString::fromStdString(file));
  // Only a regular file (a FIFO would block the reader) of a size a help
  // file can have.
  constexpr qint64 kMaxHelpBytes = qint64{16} << 20;
  if (!info.isFile() || !info.isReadable() || info.size() > kMaxHelpBytes) return false;
  file_ = file;
  QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  if (!keyword.empty()) url.setFragment(QString::fromStdString(keyword));
  // The files are HTML whatever their extension says.
  browser_->setSource(url, QTextDocument::HtmlResource);
  show();
  raise();
  activateWindow();
  return true;
}

}  // namespace rr
