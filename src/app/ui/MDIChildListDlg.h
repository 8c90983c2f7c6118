#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

namespace rr {

// The window picker: which of several windows of one kind a command is for.
class TMDIChildListDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TMDIChildListDlg(QWidget* parent = nullptr);

  // Fills the list with `windows` under `labels` and shows it modally; the
  // result is the row chosen with OK or a double click, or none.
  struct TChoice {
    bool Accepted = false;
    int Row = -1;
  };
  TChoice Pick(const QString& caption, const QStringList& labels);

  QListWidget* ChildListBox() const { return childListBox_; }
  QPushButton* OKBtn() const { return okBtn_; }
  QPushButton* CancelBtn() const { return cancelBtn_; }

 private:
  QListWidget* childListBox_;
  QPushButton* okBtn_;
  QPushButton* cancelBtn_;
};

}  // namespace rr
