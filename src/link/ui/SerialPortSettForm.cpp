/*
 * A dialog for composing a serial connection preset by hand: port, baud rate, auto connect and
 * protocol. Settings() reads the controls into a TSettings, ShowSettings() writes one back, and
 * Preset() passes the current settings to ComposeSerialPreset. exec() takes a snapshot before
 * running and shows it again unless OK was pressed. While auto connect is checked, the port and
 * baud rate lists are disabled, and this is kept in step through AutoChanged.
 */
#include "link/ui/SerialPortSettForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "common/ui/Bytes.h"
#include "link/PortSettings.h"

namespace rr {

TSerialPortSettForm::TSerialPortSettForm(QWidget* parent)
    : QDialog(parent),
      cbPort_(new QComboBox(this)),
      cbBaud_(new QComboBox(this)),
      chAuto_(new QCheckBox(QStringLiteral("Auto connect"), this)),
      cbProtocol_(new QComboBox(this)) {
  setObjectName(QStringLiteral("SerialPortSettForm"));
  setWindowTitle(QStringLiteral("Serial port settings"));

  cbPort_->setObjectName(QStringLiteral("cbPort"));
  // The fixed port list is COM1 to COM9. A terminal whose port is not in it gets that port added
  // by ShowSettings.
  for (int n = 1; n <= 9; ++n) cbPort_->addItem(QStringLiteral("COM%1").arg(n));
  cbPort_->setCurrentIndex(0);

  cbBaud_->setObjectName(QStringLiteral("cbBaud"));
  cbBaud_->addItems({QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"),
                     QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                     QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                     QStringLiteral("115200")});
  // On a non-editable combo box, setCurrentText only selects an entry that already exists. "9600"
  // is in the list above, so it becomes the default.
  cbBaud_->setCurrentText(QStringLiteral("9600"));

  chAuto_->setObjectName(QStringLiteral("chAuto"));

  cbProtocol_->setObjectName(QStringLiteral("cbProtocol"));
  cbProtocol_->addItems({QStringLiteral("ASCII"), QStringLiteral("SECSI")});
  cbProtocol_->setCurrentIndex(0);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(QStringLiteral("&Port:"), cbPort_);
  form->addRow(QStringLiteral("&Baud rate:"), cbBaud_);
  form->addRow(QString(), chAuto_);
  form->addRow(QStringLiteral("P&rotocol:"), cbProtocol_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch();
  layout->addWidget(buttons);
  setMinimumWidth(280);

  connect(chAuto_, &QCheckBox::toggled, this, &TSerialPortSettForm::AutoChanged);
  // The toggled signal fires only when the state changes, so this call sets the starting enabled
  // state: unchecked, so both lists are enabled.
  AutoChanged();
}

// An auto connect preset names neither a port nor a baud rate, so both lists are disabled while
// the box is checked. Their values are kept and still appear in Settings().
void TSerialPortSettForm::AutoChanged() {
  const bool manual = !chAuto_->isChecked();
  cbPort_->setEnabled(manual);
  cbBaud_->setEnabled(manual);
}

namespace {

// Selects `text` in `box`, adding it first when the list lacks it.
void SelectOrAdd(QComboBox* box, const QString& text) {
  if (text.isEmpty()) return;
  // The entry is added first because setCurrentText on a non-editable box would leave the
  // selection unchanged for text the list lacks. For example, "COM12" is appended and then
  // selected.
  if (box->findText(text) < 0) box->addItem(text);
  box->setCurrentText(text);
}

}  // namespace

TSerialPortSettForm::TSettings TSerialPortSettForm::Settings() const {
  // The protocol flag is true only when the text is exactly "SECSI"; anything else counts as
  // ASCII.
  return {ToBytes(cbPort_->currentText()), ToBytes(cbBaud_->currentText()), chAuto_->isChecked(),
          cbProtocol_->currentText() == QStringLiteral("SECSI")};
}

void TSerialPortSettForm::ShowSettings(const TSettings& settings) {
  SelectOrAdd(cbPort_, FromBytes(settings.Port));
  SelectOrAdd(cbBaud_, FromBytes(settings.Baud));
  chAuto_->setChecked(settings.AutoConnect);
  // The protocol list always holds both words, so the protocol needs no adding, unlike the port
  // and baud rate.
  cbProtocol_->setCurrentText(settings.Secsi ? QStringLiteral("SECSI") : QStringLiteral("ASCII"));
}

int TSerialPortSettForm::exec() {
  const TSettings before = Settings();
  const int result = QDialog::exec();
  if (result != QDialog::Accepted) ShowSettings(before);
  return result;
}

std::string TSerialPortSettForm::Preset() const {
  const TSettings settings = Settings();
  return ComposeSerialPreset(settings.Port, settings.Baud, settings.AutoConnect, settings.Secsi);
}

}  // namespace rr
