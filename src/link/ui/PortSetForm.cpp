#include "link/ui/PortSetForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/Configuration.h"
#include "common/ui/Bytes.h"
#include "link/PortSettings.h"
#include "link/ui/SerialPortSettForm.h"
#include "link/ui/TCPIPSettForm.h"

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
  layout->addStretch();
  layout->addLayout(buttons);
  setMinimumSize(420, 170);

  connect(button1_, &QPushButton::clicked, this, &QDialog::accept);
  connect(button2_, &QPushButton::clicked, this, &QDialog::reject);
  connect(button3_, &QPushButton::clicked, this, &TPortSetForm::ShowProperties);
}

std::string TPortSetForm::Name() const { return ToBytes(eTName_->text()); }

std::string TPortSetForm::PresetText() const { return ToBytes(cbPort_->currentText()); }

void TPortSetForm::PrepareNewConnection(const std::vector<std::string>& openNames) {
  eTName_->setText(FromBytes(ProposeTerminalName(openNames)));
}

void TPortSetForm::WriteDialogState(TByteWriter& out) const {
  rr::WriteDialogState(out, Name(), cbPort_->currentIndex());
}

void TPortSetForm::ReadDialogState(TByteReader& in) {
  const TPortDialogState state = rr::ReadDialogState(in);
  eTName_->setText(FromBytes(state.Name));
  const bool inList = state.SelectedIndex >= 0 && state.SelectedIndex < cbPort_->count();
  cbPort_->setCurrentIndex(inList ? state.SelectedIndex : -1);
}

bool TPortSetForm::SendStartFirmware(const std::string& address) const {
  return rr::SendStartFirmware(address);
}

void TPortSetForm::ShowProperties() {
  std::string preset;
  if (cbConType_->currentText() == QString::fromLatin1(kTcpType)) {
    if (tcpForm_->exec() != QDialog::Accepted) return;
    preset = tcpForm_->Preset();
  } else {
    if (serialForm_->exec() != QDialog::Accepted) return;
    preset = serialForm_->Preset();
  }
  cbPort_->setCurrentIndex(-1);
  cbPort_->setEditText(FromBytes(preset));
}

}  // namespace rr
