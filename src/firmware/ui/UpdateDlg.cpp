/*
 * Builds the firmware update dialog, fills it from a set's configuration through
 * FillUpdateSelection, and turns what the user leaves ticked and typed back into a
 * TUpdateSelection. Run sets the path, fills the widgets, runs the dialog and returns a selection
 * only on OK. filled_ keeps the last fill, so the selection also carries what the dialog never
 * shows: the location and station book files and the full firmware paths. Picking another
 * configuration refills everything. Browsing for a station, macro or script file ticks its box,
 * and ticking a box by hand is undone when its file does not exist.
 */
#include "firmware/ui/UpdateDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/ui/FileDialogs.h"

namespace rr {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }
std::string Text(const QString& text) { return text.toStdString(); }

QPushButton* BrowseButton(QWidget* parent) {
  auto* button = new QPushButton(QStringLiteral("..."), parent);
  // The width fits the "..." text plus a 24 px margin.
  button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  return button;
}

// A label that shows a full path as plain text and can be selected.
QLabel* PathLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Keeps long paths readable; a path wider than this makes the dialog wider.
  label->setMinimumWidth(360);
  return label;
}

}  // namespace

TUpdateDlg::TUpdateDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Update firmware"));
  setObjectName(QStringLiteral("UpdateDlg"));
  auto* layout = new QVBoxLayout(this);

  auto* configRow = new QHBoxLayout;
  auto* configLabel = new QLabel(QStringLiteral("Configuration &file"), this);
  eCFG_ = new QLineEdit(this);
  eCFG_->setObjectName(QStringLiteral("eCFG"));
  configLabel->setBuddy(eCFG_);
  bCfg_ = BrowseButton(this);
  configRow->addWidget(configLabel);
  configRow->addWidget(eCFG_, 1);
  configRow->addWidget(bCfg_);
  layout->addLayout(configRow);

  auto* firmware = new QGroupBox(this);
  auto* grid = new QGridLayout(firmware);
  // The rows follow TFirmwareKind order (Exe, Lcd, Ini, Dat), so box and label k show Firmware[k]
  // of the selection.
  static constexpr const char* kCaptions[] = {"Executable &Kernel", "System &Macros",
                                              "Mechanical &Configuration",
                                              "Calibration &Parameters"};
  static constexpr const char* kBoxNames[] = {"fEXE", "fLCD", "fINI", "fDAT"};
  for (std::size_t k = 0; k < kFirmwareKinds; ++k) {
    firmwareBoxes_[k] = new QCheckBox(QString::fromLatin1(kCaptions[k]), firmware);
    firmwareBoxes_[k]->setObjectName(QString::fromLatin1(kBoxNames[k]));
    firmwareLabels_[k] = PathLabel(firmware);
    grid->addWidget(firmwareBoxes_[k], static_cast<int>(k), 0);
    // The label spans columns 1 and 2, under both the edit and the browse button of the rows
    // below.
    grid->addWidget(firmwareLabels_[k], static_cast<int>(k), 1, 1, 2);
  }
  const auto addFileRow = [&](int row, const char* caption, QCheckBox*& box, QLineEdit*& edit,
                              const char* title, const char* filter) {
    box = new QCheckBox(QString::fromLatin1(caption), firmware);
    edit = new QLineEdit(firmware);
    QPushButton* browse = BrowseButton(firmware);
    grid->addWidget(box, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(browse, row, 2);
    // The edit and box are captured as copied pointers, because the lambdas outlive the reference
    // parameters of addFileRow.
    QLineEdit* const target = edit;
    QCheckBox* const tick = box;
    connect(browse, &QPushButton::clicked, this,
            [this, target, tick, title, filter] { PickFile(target, tick, title, filter); });
    connect(box, &QCheckBox::clicked, this,
            [this, target, tick] { KeepTickedOnlyWithFile(tick, target); });
  };
  // Rows 4 to 6 follow the four firmware rows 0 to 3.
  addFileRow(4, "&Station Parameters", fSTN_, eSTN_, "Select station file.",
             "Stations files (*.DAT)|*.DAT");
  addFileRow(5, "&User Macros", fMAC_, eMAC_, "Select macro file.", "Macro files (*.MAC)|*.MAC");
  addFileRow(6, "&Script", fScr_, eScr_, "Select Script file.", "Script files (*.TXT)|*.TXT");
  fOther_ = new QCheckBox(QStringLiteral("Additional firmware files"), firmware);
  lOther_ = PathLabel(firmware);
  grid->addWidget(fOther_, 7, 0);
  grid->addWidget(lOther_, 7, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  layout->addWidget(firmware);

  auto* buttons = new QDialogButtonBox(this);
  okBtn_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  okBtn_->setDefault(true);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(bCfg_, &QPushButton::clicked, this, &TUpdateDlg::PickConfig);
  // The width is 640 px and the height is whatever the layout asks for.
  resize(640, sizeHint().height());
}

std::optional<TUpdateSelection> TUpdateDlg::Run(const std::string& configFile) {
  eCFG_->setText(Text(configFile));
  // Fill throws as TFirmwareConfig::Read does. Run does not catch it, so a broken set never shows
  // the dialog.
  Fill(configFile);
  if (exec() != QDialog::Accepted) return std::nullopt;
  return Selection();
}

void TUpdateDlg::Fill(const std::string& configFile) {
  // When this throws, filled_ and every widget keep their earlier state.
  filled_ = FillUpdateSelection(configFile);
  for (std::size_t k = 0; k < kFirmwareKinds; ++k) {
    firmwareLabels_[k]->setText(Text(filled_.Firmware[k]));
    firmwareBoxes_[k]->setChecked(filled_.FirmwareTicked[k]);
    firmwareBoxes_[k]->setEnabled(filled_.FirmwareEnabled[k]);
  }
  eSTN_->setText(Text(filled_.Stations));
  eMAC_->setText(Text(filled_.Macros));
  eScr_->setText(Text(filled_.Script));
  fSTN_->setChecked(filled_.StationsTicked);
  fMAC_->setChecked(filled_.MacrosTicked);
  fScr_->setChecked(filled_.ScriptTicked);
  lOther_->setText(Text(filled_.Other));
  fOther_->setChecked(filled_.OtherTicked);
  fOther_->setEnabled(filled_.OtherEnabled);
}

TUpdateSelection TUpdateDlg::Selection() const {
  // Starting from filled_ keeps the fields the dialog has no widget for.
  TUpdateSelection s = filled_;
  s.ConfigFile = Text(eCFG_->text());
  for (std::size_t k = 0; k < kFirmwareKinds; ++k) {
    // A disabled box never counts as ticked, even when it is still checked.
    s.FirmwareTicked[k] = firmwareBoxes_[k]->isEnabled() && firmwareBoxes_[k]->isChecked();
  }
  s.Stations = Text(eSTN_->text());
  s.Macros = Text(eMAC_->text());
  s.Script = Text(eScr_->text());
  // The station, macro and script ticks are taken as they are. A path typed into an edit gets no
  // file check here.
  s.StationsTicked = fSTN_->isChecked();
  s.MacrosTicked = fMAC_->isChecked();
  s.ScriptTicked = fScr_->isChecked();
  s.OtherTicked = fOther_->isEnabled() && fOther_->isChecked();
  return s;
}

void TUpdateDlg::PickConfig() {
  TFileDialogRequest request;
  request.Title = QStringLiteral("Select config file.");
  request.Filter = QStringLiteral("Config file (*.CFG)|*.cfg|All files (*.*)|*.*");
  // The browser opens in the folder of the configuration path currently typed.
  request.Folder = QFileInfo(eCFG_->text()).absolutePath();
  const std::optional<std::string> chosen = AskFileName(this, request);
  if (!chosen) return;
  try {
    Fill(*chosen);
    // The path is set only after Fill succeeded. On an error the edit keeps naming the set that is
    // still shown.
    eCFG_->setText(Text(*chosen));
  } catch (const EError& error) {
    ReportHandlerError(error);
  }
}

void TUpdateDlg::PickFile(QLineEdit* edit, QCheckBox* box, const char* title, const char* filter) {
  TFileDialogRequest request;
  request.Title = QString::fromLatin1(title);
  request.Filter = QString::fromLatin1(filter);
  request.Folder = QFileInfo(eCFG_->text()).absolutePath();
  const std::optional<std::string> chosen = AskFileName(this, request);
  if (!chosen) return;
  edit->setText(Text(*chosen));
  // Choosing a file ticks its box.
  box->setChecked(true);
}

void TUpdateDlg::KeepTickedOnlyWithFile(QCheckBox* box, QLineEdit* edit) {
  // Runs on clicked, which only a user's click emits, so the setChecked calls in Fill do not
  // trigger it. Unticking always stands. Ticking stands only when the edit names an existing file.
  if (box->isChecked() && !FileExists(Text(edit->text()))) box->setChecked(false);
}

}  // namespace rr
