#pragma once

#include <QDialog>
#include <string>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace rr {

class TConfiguration;

// The profile picker: lists the version names of the firmware index and
// hands back the version pointer of the row picked. The list is filled once,
// when the dialog is made; the pointer is read from the file again at OK.
class TFirmVerDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TFirmVerDlg(const TConfiguration& configuration, QWidget* parent = nullptr);

  // The version pointer picked at the last OK; empty when nothing was
  // picked. Cleared each time the dialog is shown.
  const std::string& VersionPointer() const { return versionPointer_; }

  QListWidget* ListBox() const { return listBox_; }
  QPushButton* OKBtn() const { return okBtn_; }
  QPushButton* CancelBtn() const { return cancelBtn_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OKBtnClick();

  const TConfiguration& configuration_;
  std::string versionPointer_;
  QListWidget* listBox_ = nullptr;
  QPushButton* okBtn_ = nullptr;
  QPushButton* cancelBtn_ = nullptr;
};

}  // namespace rr
