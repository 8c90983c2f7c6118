#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

namespace rr {

// A list to pick one row from, with OK (default) and Cancel; a double
// click on a row is OK. The pickers of windows and controller files.
class TListPickDialog : public QDialog {
  Q_OBJECT

 public:
  // `listName` is the list's object name.
  TListPickDialog(const char* listName, QWidget* parent = nullptr);

  QListWidget* List() const { return list_; }
  QPushButton* OKBtn() const { return okBtn_; }
  QPushButton* CancelBtn() const { return cancelBtn_; }

  // Shows the dialog modally with row `initial` selected (-1: none). True
  // on OK; `row` is the selected row then, or -1.
  bool Run(int& row, int initial = -1);

 private:
  QListWidget* list_;
  QPushButton* okBtn_;
  QPushButton* cancelBtn_;
};

}  // namespace rr
