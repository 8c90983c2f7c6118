/*
 * Builds a modal dialog in which the user names a terminal and picks, types or composes a
 * connection preset. The preset list is built from the serial ports and the configuration's
 * presets, and the Properties button composes a new preset through the serial or TCP settings
 * sub-dialog. Every way of running the dialog first snapshots all fields with State, and Run puts
 * that snapshot back unless the dialog is accepted. Only the name and the list index are written
 * to and read from a byte stream.
 */
#include "link/ui/PortSetForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Utils.h"
#include "common/ui/Bytes.h"
#include "config/Configuration.h"
#include "link/PortSettings.h"

namespace rr {

TPortSetForm::TPortSetForm(const TConfiguration* configuration,
                           const std::vector<std::string>& serialPorts, QWidget* parent)
    : QDialog(parent),
      eTName_(new QLineEdit(QStringLiteral("Terminal1"), this)),
      cbPort_(new QComboBox(this)),
      cbConType_(new QComboBox(this)),
      button3_(new QPushButton(QStringLiteral("Properties"), this)),
      button1_(new QPushButton(QStringLiteral("OK"), this)),
      button2_(new QPushButton(QStringLiteral("Cancel"), this)),
      serialForm_(new TSerialPortSettForm(this)),
      tcpForm_(new TTCPIPSettForm(this)) {
  setObjectName(QStringLiteral("PortSetForm"));
  setWindowTitle(QStringLiteral("Connection Settings"));

  eTName_->setObjectName(QStringLiteral("eTName"));
  cbPort_->setObjectName(QStringLiteral("cbPort"));
  // Editable so a preset can be typed or composed, while NoInsert keeps such text out of the list;
  // PresetText reads it from currentText either way.
  cbPort_->setEditable(true);
  cbPort_->setInsertPolicy(QComboBox::NoInsert);
  cbPort_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbPort_->setMinimumContentsLength(28);
  cbConType_->setObjectName(QStringLiteral("cbConType"));
  cbConType_->addItems({QString::fromLatin1(kSerialType), QString::fromLatin1(kTcpType)});
  cbConType_->setCurrentIndex(0);
  button3_->setObjectName(QStringLiteral("Button3"));
  button1_->setObjectName(QStringLiteral("Button1"));
  button2_->setObjectName(QStringLiteral("Button2"));
  button1_->setDefault(true);
  button3_->setAutoDefault(false);
  button2_->setAutoDefault(false);

  std::vector<std::string> presets;
  std::string defPort;
  // Without a configuration the list is built from the serial ports and an empty preset list, and
  // the default port is empty.
  if (configuration != nullptr) {
    presets = configuration->Presets();
    defPort = configuration->ReadCommon("DefPort");
  }
  const std::vector<std::string> list = BuildPresetList(serialPorts, presets);
  for (const std::string& entry : list) cbPort_->addItem(FromBytes(entry));
  cbPort_->setCurrentIndex(DefaultPresetIndex(defPort, list.size()));

  auto* typeRow = new QHBoxLayout;
  typeRow->addWidget(cbConType_, 1);
  typeRow->addWidget(button3_);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(QStringLiteral("Terminal &name:"), eTName_);
  form->addRow(QStringLiteral("&Connection:"), cbPort_);
  auto* typeLabel = new QLabel(QStringLiteral("Connection &type:"), this);
  typeLabel->setBuddy(cbConType_);
  form->addRow(typeLabel, typeRow);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(button1_);
  buttons->addWidget(button2_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addSpacing(12);
  layout->addLayout(buttons);
  // Wide enough for a preset of a serial path or a TCP address with both
  // ports; the height is what the rows need.
  setMinimumWidth(460);
  // The dialog cannot shrink below what its rows need, while setMinimumWidth fixes only the width.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  connect(button1_, &QPushButton::clicked, this, &QDialog::accept);
  connect(button2_, &QPushButton::clicked, this, &QDialog::reject);
  // Properties opens a settings sub-dialog instead of closing this one.
  connect(button3_, &QPushButton::clicked, this, &TPortSetForm::ShowProperties);
}

std::string TPortSetForm::Name() const { return ToBytes(eTName_->text()); }

std::string TPortSetForm::PresetText() const { return ToBytes(cbPort_->currentText()); }

void TPortSetForm::PrepareNewConnection(const std::vector<std::string>& openNames) {
  eTName_->setText(FromBytes(ProposeTerminalName(openNames)));
}

TPortSetForm::TState TPortSetForm::State() const {
  // The values go in the field order of TState, which Restore reads back one by one.
  return {eTName_->text(),         cbPort_->currentIndex(),
          cbPort_->currentText(),  cbConType_->currentIndex(),
          serialForm_->Settings(), tcpForm_->Settings()};
}

void TPortSetForm::Restore(const TState& state) {
  eTName_->setText(state.Name);
  // The index is set first because it replaces the edit text, which is then overridden where it
  // differs.
  cbPort_->setCurrentIndex(state.Index);
  // A composed or typed preset is no entry of the list.
  if (cbPort_->currentText() != state.PresetText) cbPort_->setEditText(state.PresetText);
  cbConType_->setCurrentIndex(state.ConnectionType);
  serialForm_->ShowSettings(state.Serial);
  tcpForm_->ShowSettings(state.Tcp);
}

// A rejected run undoes everything done while the dialog was open, including a preset composed
// through Properties.
int TPortSetForm::Run(const TState& before) {
  const int result = QDialog::exec();
  if (result != QDialog::Accepted) Restore(before);
  return result;
}

// Plain exec takes its snapshot right before showing, so cancelling keeps the form as it was.
int TPortSetForm::exec() { return Run(State()); }

int TPortSetForm::EditConnection(const std::string& name, const std::string& preset) {
  // The snapshot comes before ShowConnection, so cancelling also drops the connection shown for
  // editing.
  const TState before = State();
  ShowConnection(name, preset);
  return Run(before);
}

void TPortSetForm::ShowConnection(const std::string& name, const std::string& preset) {
  eTName_->setText(FromBytes(name));
  // An exact, case-sensitive match only; with none, index -1 clears the selection and the preset
  // is shown as edit text.
  const int index = cbPort_->findText(FromBytes(preset), Qt::MatchExactly | Qt::MatchCaseSensitive);
  cbPort_->setCurrentIndex(index);
  if (index < 0) cbPort_->setEditText(FromBytes(preset));

  // "SECSI," frames the link that the rest of the preset names.
  const bool secsi = ExtractField(preset, ",", 1) == "SECSI";
  const std::string link = secsi ? ExtractField(preset, ",", -2) : preset;
  // Tests whether the link starts with "TCP/IP". For "TCP/IP,host,23", the TCP form gets "host"
  // and "23" as fields 2 and 3; a fourth field is not read.
  if (link.rfind("TCP/IP", 0) == 0) {
    cbConType_->setCurrentText(QString::fromLatin1(kTcpType));
    tcpForm_->ShowSettings({ExtractField(link, ",", 2), ExtractField(link, ",", 3), secsi});
  } else {
    cbConType_->setCurrentText(QString::fromLatin1(kSerialType));
    TSerialPortSettForm::TSettings serial;
    // With "AUTO" in field 1, port and baud keep the values a default TSettings has.
    serial.AutoConnect = ExtractField(link, ",", 1) == "AUTO";
    if (!serial.AutoConnect) {
      serial.Port = ExtractField(link, ",", 1);
      serial.Baud = ExtractField(link, ",", 2);
    }
    serial.Secsi = secsi;
    serialForm_->ShowSettings(serial);
  }
}

void TPortSetForm::WriteDialogState(TByteWriter& out) const {
  rr::WriteDialogState(out, Name(), cbPort_->currentIndex());
}

void TPortSetForm::ReadDialogState(TByteReader& in) {
  const TPortDialogState state = rr::ReadDialogState(in);
  eTName_->setText(FromBytes(state.Name));
  // An index that no longer fits the list, because the list changed since it was saved, leaves
  // nothing selected.
  const bool inList = state.SelectedIndex >= 0 && state.SelectedIndex < cbPort_->count();
  cbPort_->setCurrentIndex(inList ? state.SelectedIndex : -1);
}

bool TPortSetForm::SendStartFirmware(const std::string& address) const {
  return rr::SendStartFirmware(address);
}

void TPortSetForm::ShowProperties() {
  std::string preset;
  if (cbConType_->currentText() == QString::fromLatin1(kTcpType)) {
    // A cancelled sub-dialog leaves the preset as it was.
    if (tcpForm_->exec() != QDialog::Accepted) return;
    preset = tcpForm_->Preset();
  } else {
    if (serialForm_->exec() != QDialog::Accepted) return;
    preset = serialForm_->Preset();
  }
  // Clearing the index first keeps the composed preset from being tied to whichever entry was
  // selected.
  cbPort_->setCurrentIndex(-1);
  cbPort_->setEditText(FromBytes(preset));
}

}  // namespace rr
