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

  // What the controls hold. An empty port or baud rate in ShowSettings
  // leaves that control as it is (an "AUTO" preset names neither); one that
  // is not in its list is added to it, so a terminal's own port shows.
  struct TSettings {
    std::string Port;
    std::string Baud;
    bool AutoConnect = false;
    bool Secsi = false;
  };
  TSettings Settings() const;
  void ShowSettings(const TSettings& settings);

  // Cancel puts the controls back as they were: a cancelled choice is not
  // offered again next time.
  int exec() override;

 private:
  void AutoChanged();

  QComboBox* cbPort_;
  QComboBox* cbBaud_;
  QCheckBox* chAuto_;
  QComboBox* cbProtocol_;
};

}  // namespace rr
