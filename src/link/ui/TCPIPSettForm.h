#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QLineEdit;

namespace rr {

// "TCP/IP Settings": controller address, port and protocol of a TCP/IP
// preset composed by hand.
class TTCPIPSettForm : public QDialog {
  Q_OBJECT

 public:
  explicit TTCPIPSettForm(QWidget* parent = nullptr);

  QLineEdit* Address() const { return eAddress_; }
  QLineEdit* Port() const { return ePort_; }
  QComboBox* Protocol() const { return cbProtocol_; }

  // The preset the controls describe.
  std::string Preset() const;

  // What the controls hold.
  struct TSettings {
    std::string Address;
    std::string Port;
    bool Secsi = false;
  };
  TSettings Settings() const;
  void ShowSettings(const TSettings& settings);

  // Cancel puts the controls back as they were: a cancelled choice is not
  // offered again next time.
  int exec() override;

 private:
  QLineEdit* eAddress_;
  QLineEdit* ePort_;
  QComboBox* cbProtocol_;
};

}  // namespace rr
