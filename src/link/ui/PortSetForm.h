#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "link/ui/SerialPortSettForm.h"
#include "link/ui/TCPIPSettForm.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace rr {

class TConfiguration;

// "Connection Settings": the name of a terminal and its connection preset,
// chosen from the list or composed in the serial or TCP/IP settings dialog.
// The preset list is built once, here; presets added to the configuration
// later show up after a restart.
class TPortSetForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kSerialType = "Serial Port";
  static constexpr const char* kTcpType = "TCP/IP Network";

  // `serialPorts` is what EnumSerialPorts lists; the configuration supplies
  // the presets and DefPort. The configuration may be null (no presets).
  TPortSetForm(const TConfiguration* configuration, const std::vector<std::string>& serialPorts,
               QWidget* parent = nullptr);

  // What OK hands to the caller.
  std::string Name() const;
  std::string PresetText() const;

  // Proposes a free terminal name for a new connection.
  void PrepareNewConnection(const std::vector<std::string>& openNames);

  // The settings of an existing terminal: its name and its own preset,
  // selected when the list holds it and shown as typed text otherwise, with
  // the connection type and the properties that preset stands for.
  void ShowConnection(const std::string& name, const std::string& preset);
  // Shows the terminal's connection and runs the dialog. Cancel leaves the
  // dialog as it was before, so a later new connection offers the choice
  // made last with OK, not the terminal's.
  int EditConnection(const std::string& name, const std::string& preset);
  // Cancel puts back what the dialog held when it opened.
  int exec() override;

  // The dialog's record in the desktop file. Reading restores the name and
  // the selection; an index outside the list selects nothing.
  void WriteDialogState(TByteWriter& out) const;
  void ReadDialogState(TByteReader& in);

  // Tells the controller at `address` to start its firmware (one UDP
  // datagram to port 2345). False when it could not be sent.
  bool SendStartFirmware(const std::string& address) const;

  QLineEdit* NameEdit() const { return eTName_; }
  QComboBox* PresetBox() const { return cbPort_; }
  QComboBox* ConnectionType() const { return cbConType_; }
  QPushButton* PropertiesButton() const { return button3_; }
  TSerialPortSettForm* SerialDialog() const { return serialForm_; }
  TTCPIPSettForm* TcpDialog() const { return tcpForm_; }

 private:
  // Everything a Cancel puts back.
  struct TState {
    QString Name;
    int Index = -1;
    QString PresetText;
    int ConnectionType = 0;
    TSerialPortSettForm::TSettings Serial;
    TTCPIPSettForm::TSettings Tcp;
  };
  TState State() const;
  void Restore(const TState& state);
  // Runs the dialog; on Cancel, `before` comes back.
  int Run(const TState& before);
  void ShowProperties();

  QLineEdit* eTName_;
  QComboBox* cbPort_;
  QComboBox* cbConType_;
  QPushButton* button3_;
  QPushButton* button1_;
  QPushButton* button2_;
  TSerialPortSettForm* serialForm_;
  TTCPIPSettForm* tcpForm_;
};

}  // namespace rr
