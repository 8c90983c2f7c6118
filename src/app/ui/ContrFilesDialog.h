#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace rr {

// "Controller Files": picks one file from a controller's listing.
class TContrFilesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TContrFilesDialog(QWidget* parent = nullptr);

  // Lists the file rows of `listing`; false without showing anything when
  // there are none. True when closed with OK; PickedFile() is then the
  // chosen file's name, or empty when no row was selected.
  bool PickFile(const std::vector<std::string>& listing);
  const std::string& PickedFile() const { return pickedFile_; }

  QListWidget* DirList() const { return lbDir_; }
  QPushButton* OKBtn() const { return okBtn_; }
  QPushButton* CancelBtn() const { return cancelBtn_; }

 private:
  QListWidget* lbDir_;
  QPushButton* okBtn_;
  QPushButton* cancelBtn_;
  std::vector<std::string> rows_;
  std::string pickedFile_;
};

}  // namespace rr
