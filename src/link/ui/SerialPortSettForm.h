#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace rr {

// "Serial port settings": port, baud rate, auto connect and protocol of a
// serial preset composed by hand.
class TSerialPortSettForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSerialPortSettForm(QWidget* parent = nullptr);

  QComboBox* Port() const { return cbPort_; }
  QComboBox* Baud() const { return cbBaud_; }
  QCheckBox* Auto() const { return chAuto_; }
  QComboBox* Protocol() const { return cbProtocol_; }

  // The preset the controls describe.
  std::string Preset() const;

 private:
  void AutoChanged();

  QComboBox* cbPort_;
  QComboBox* cbBaud_;
  QCheckBox* chAuto_;
  QComboBox* cbProtocol_;
};

}  // namespace rr
