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

 private:
  QLineEdit* eAddress_;
  QLineEdit* ePort_;
  QComboBox* cbProtocol_;
};

}  // namespace rr
