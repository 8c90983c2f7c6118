#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace rr {

// The background picture dialog the trajectory sheets share: the picture's
// file and its size in world units. It keeps its texts between uses.
class TBCGDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kPictureFilter =
      "All (*.emf;*.wmf;*.svg)|*.emf;*.wmf;*.svg|Enhanced Metafiles (*.emf)|*.emf|"
      "Metafiles (*.wmf)|*.wmf|Scalable Vector Graphics (*.svg)|*.svg";

  explicit TBCGDialog(QWidget* parent = nullptr);

  // Shows the dialog with the unit labels for `lnDim`; true on OK.
  bool Ask(double lnDim);
  // The unit labels' text for `lnDim`: [1/lnDim"].
  static QString UnitText(double lnDim);

  std::string FileName() const;
  std::string WidthText() const;
  std::string HeightText() const;

  QLineEdit* eFile() const { return eFile_; }
  QLineEdit* eW() const { return eW_; }
  QLineEdit* eH() const { return eH_; }
  QLabel* lWdim() const { return lWdim_; }
  QLabel* lHdim() const { return lHdim_; }
  QPushButton* btFile() const { return btFile_; }
  QPushButton* OKBtn() const { return ok_; }
  QPushButton* CancelBtn() const { return cancel_; }

 private:
  void PickFile();

  QLineEdit* eFile_;
  QLineEdit* eW_;
  QLineEdit* eH_;
  QLabel* lWdim_;
  QLabel* lHdim_;
  QPushButton* btFile_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace rr
