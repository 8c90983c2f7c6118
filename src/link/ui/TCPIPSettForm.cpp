/*
 * A dialog for composing a TCP/IP connection preset by hand: controller address, port and
 * protocol. The address and port are free text fields, and the protocol is an ASCII/SECSI list.
 * Settings() and ShowSettings() convert between the controls and a TSettings. Preset() hands the
 * current settings to ComposeTcpPreset. exec() restores the settings taken before it ran unless
 * the dialog was accepted.
 */
#include "link/ui/TCPIPSettForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/ui/Bytes.h"
#include "link/PortSettings.h"

namespace rr {

TTCPIPSettForm::TTCPIPSettForm(QWidget* parent)
    : QDialog(parent),
      eAddress_(new QLineEdit(QStringLiteral("192.168.1.100"), this)),
      ePort_(new QLineEdit(QStringLiteral("3000"), this)),
      cbProtocol_(new QComboBox(this)) {
  setObjectName(QStringLiteral("TCPIPSettForm"));
  setWindowTitle(QStringLiteral("TCP/IP Settings"));

  eAddress_->setObjectName(QStringLiteral("eAddress"));
  ePort_->setObjectName(QStringLiteral("ePort"));
  cbProtocol_->setObjectName(QStringLiteral("cbProtocol"));
  cbProtocol_->addItems({QStringLiteral("ASCII"), QStringLiteral("SECSI")});
  cbProtocol_->setCurrentIndex(0);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(QStringLiteral("&Address:"), eAddress_);
  form->addRow(QStringLiteral("&Port:"), ePort_);
  form->addRow(QStringLiteral("P&rotocol:"), cbProtocol_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch();
  layout->addWidget(buttons);
  setMinimumWidth(300);
}

std::string TTCPIPSettForm::Preset() const {
  const TSettings settings = Settings();
  // The address and port go to ComposeTcpPreset exactly as typed; nothing here checks them.
  return ComposeTcpPreset(settings.Address, settings.Port, settings.Secsi);
}

TTCPIPSettForm::TSettings TTCPIPSettForm::Settings() const {
  // Secsi is true only when the protocol text is exactly "SECSI".
  return {ToBytes(eAddress_->text()), ToBytes(ePort_->text()),
          cbProtocol_->currentText() == QStringLiteral("SECSI")};
}

void TTCPIPSettForm::ShowSettings(const TSettings& settings) {
  // Unlike the serial dialog, empty values are written too, so an empty address or port empties
  // its field.
  eAddress_->setText(FromBytes(settings.Address));
  ePort_->setText(FromBytes(settings.Port));
  cbProtocol_->setCurrentText(settings.Secsi ? QStringLiteral("SECSI") : QStringLiteral("ASCII"));
}

int TTCPIPSettForm::exec() {
  const TSettings before = Settings();
  const int result = QDialog::exec();
  if (result != QDialog::Accepted) ShowSettings(before);
  return result;
}

}  // namespace rr
