#pragma once

#include <QDialog>
#include <array>
#include <optional>
#include <string>

#include "firmware/FirmwareSet.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rr {

// "Update firmware": which files of a firmware set go to the controller.
// Made once at start-up; each run fills it again from the chosen set.
class TUpdateDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TUpdateDlg(QWidget* parent = nullptr);

  // Shows the dialog for configuration file `configFile`; what the user
  // chose on OK, nothing on Cancel. A configuration file that cannot fill
  // the dialog raises its error before anything shows.
  std::optional<TUpdateSelection> Run(const std::string& configFile);

  // Fills the controls from configuration file `configFile`.
  void Fill(const std::string& configFile);
  // What the controls say now.
  TUpdateSelection Selection() const;

  QLineEdit* ConfigEdit() const { return eCFG_; }
  QCheckBox* FirmwareBox(TFirmwareKind kind) const {
    return firmwareBoxes_[static_cast<std::size_t>(kind)];
  }
  QLabel* FirmwareLabel(TFirmwareKind kind) const {
    return firmwareLabels_[static_cast<std::size_t>(kind)];
  }
  QCheckBox* StationsBox() const { return fSTN_; }
  QCheckBox* MacrosBox() const { return fMAC_; }
  QCheckBox* ScriptBox() const { return fScr_; }
  QCheckBox* OtherBox() const { return fOther_; }
  QLineEdit* StationsEdit() const { return eSTN_; }
  QLineEdit* MacrosEdit() const { return eMAC_; }
  QLineEdit* ScriptEdit() const { return eScr_; }
  QLabel* OtherLabel() const { return lOther_; }
  QPushButton* OkButton() const { return okBtn_; }
  QPushButton* ConfigButton() const { return bCfg_; }

 private:
  void PickConfig();
  void PickFile(QLineEdit* edit, QCheckBox* box, const char* title, const char* filter);
  // A box ticked by hand stays ticked only over an existing file.
  void KeepTickedOnlyWithFile(QCheckBox* box, QLineEdit* edit);

  QLineEdit* eCFG_ = nullptr;
  QPushButton* bCfg_ = nullptr;
  std::array<QCheckBox*, kFirmwareKinds> firmwareBoxes_{};
  std::array<QLabel*, kFirmwareKinds> firmwareLabels_{};
  QCheckBox* fSTN_ = nullptr;
  QCheckBox* fMAC_ = nullptr;
  QCheckBox* fScr_ = nullptr;
  QCheckBox* fOther_ = nullptr;
  QLineEdit* eSTN_ = nullptr;
  QLineEdit* eMAC_ = nullptr;
  QLineEdit* eScr_ = nullptr;
  QLabel* lOther_ = nullptr;
  QPushButton* okBtn_ = nullptr;
  // The set as last filled: its firmware paths and additional files.
  TUpdateSelection filled_;
};

}  // namespace rr
