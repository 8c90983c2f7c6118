#pragma once

#include <QDialog>
#include <string>

class QTextBrowser;

namespace rr {

// The help files are HTML; this window shows one, at its contents or at the
// anchor of a keyword. One viewer serves the whole program.
class THelpViewer : public QDialog {
  Q_OBJECT

 public:
  explicit THelpViewer(QWidget* parent = nullptr);

  // Shows `file` scrolled to the anchor `keyword` (the top when empty or
  // unknown). False, with nothing shown, when the file cannot be read.
  bool Open(const std::string& file, const std::string& keyword);

  QTextBrowser* Browser() const { return browser_; }
  const std::string& File() const { return file_; }

 private:
  QTextBrowser* browser_;
  std::string file_;
};

}  // namespace rr
