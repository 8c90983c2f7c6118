#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace rr {

class TAnimatedIndicator;

// The about box; at start-up it also stands in as the splash window.
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QLabel* ProductName() const { return productName_; }
  QLabel* Version() const { return version_; }
  QLabel* Copyright() const { return copyright_; }
  QLabel* Comments() const { return comments_; }
  QPushButton* OKButton() const { return okButton_; }
  // The panel on which the logo's animation plays.
  TAnimatedIndicator* Animation() const { return animation_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QLabel* productName_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* copyright_ = nullptr;
  QLabel* comments_ = nullptr;
  QPushButton* okButton_ = nullptr;
  TAnimatedIndicator* animation_ = nullptr;
};

}  // namespace rr
