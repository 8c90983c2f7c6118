/*
 * An MDI child window that shows the jogging settings as a grid of eleven rows, with load and save
 * buttons, a joystick switch and an arming Jogging button. Per-row lambdas write user edits
 * straight into jogging_.Settings, then refresh the derived step labels or axis buttons.
 * ShowSettings pushes the settings back into the widgets with showing_ set, so the slider signals
 * do not write them back. Keys reach jogging through an event filter on bJog_. The joystick works
 * through a socket notifier that reads device records and a 100 ms timer that turns the latest
 * position into jog commands. Closing and destruction both stop the joystick and run the unbind
 * callback once.
 */
#include "jogging/ui/JoggingForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "common/Host.h"
#include "common/ui/FileDialogs.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

// The column order matches the order of the header titles. kNoneColumn is the last column and
// bounds the header loop.
enum TColumn {
  kCommandColumn,
  kBarColumn,
  kMaxColumn,
  kStepColumn,
  kMinusColumn,
  kPlusColumn,
  kUDColumn,
  kLRColumn,
  kNoneColumn
};

// The row's command as its caption: the format up to its step.
QString RowCaption(const TJogRowInfo& info) {
  // Example: "MVRT,%s" gives "MVRT", "TLY %s" gives "TLY", and "MVS %s,9000" gives "MVS …,9000".
  // The trailing commas and spaces before "%s" are dropped.
  std::string format = info.Format;
  const auto at = format.find("%s");
  std::string caption = format.substr(0, at);
  while (!caption.empty() && (caption.back() == ',' || caption.back() == ' ')) caption.pop_back();
  if (at != std::string::npos && at + 2 < format.size()) caption += " …" + format.substr(at + 2);
  return QString::fromStdString(caption);
}

}  // namespace

TJoggingForm::TJoggingForm(TDocumentServices services, QWidget* parent)
    : TCustomMDIChild(std::move(services), parent) {
  setObjectName(QStringLiteral("JoggingForm"));
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(6);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  const char* const titles[] = {"Command", "Step %",  "Maximum",    "Step", "- key",
                                "+ key",   "Up/Down", "Left/Right", "None"};
  // The headers take grid row 0, so grid row n holds jog row n.
  for (int c = 0; c <= kNoneColumn; ++c) {
    auto* title = new QLabel(QString::fromLatin1(titles[c]), content);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    grid->addWidget(title, 0, c, c >= kUDColumn ? Qt::AlignHCenter : Qt::Alignment());
  }
  for (int row = 1; row <= kJogRowCount; ++row) {
    const TJogRowInfo& info = kJogRows[static_cast<std::size_t>(row - 1)];
    TRowWidgets& w = rows_[static_cast<std::size_t>(row - 1)];
    const QString n = QString::number(row);
    auto* caption = new QLabel(RowCaption(info), content);
    if (*info.Tooltip != '\0') caption->setToolTip(QString::fromLatin1(info.Tooltip));
    w.Bar = new QSlider(Qt::Horizontal, content);
    w.Bar->setObjectName(QStringLiteral("tbStep") + n);
    // The bar's range is the same 0...100 that JogStep and ReadJogSettings clamp to.
    w.Bar->setRange(0, kJogPositionMax);
    w.Bar->setMinimumWidth(120);
    w.Max = new QLineEdit(content);
    w.Max->setObjectName(QStringLiteral("eMaxStep") + n);
    w.Max->setFixedWidth(64);
    w.Step = new QLabel(content);
    w.Step->setObjectName(QStringLiteral("lStep") + n);
    w.Step->setMinimumWidth(48);
    w.Step->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    w.MinusKey = new QLineEdit(content);
    w.MinusKey->setObjectName(QStringLiteral("ePK") + n);
    w.PlusKey = new QLineEdit(content);
    w.PlusKey->setObjectName(QStringLiteral("eNK") + n);
    for (QLineEdit* key : {w.MinusKey, w.PlusKey}) {
      key->setFixedWidth(36);
      key->setAlignment(Qt::AlignCenter);
    }
    w.UD = new QRadioButton(content);
    w.UD->setObjectName(QStringLiteral("chUD") + n);
    w.LR = new QRadioButton(content);
    w.LR->setObjectName(QStringLiteral("chLR") + n);
    w.None = new QRadioButton(content);
    w.None->setObjectName(QStringLiteral("chNone") + n);
    // One exclusive group per row makes its three buttons a single choice, independent of the
    // other rows.
    auto* group = new QButtonGroup(content);
    for (QRadioButton* b : {w.UD, w.LR, w.None}) group->addButton(b);

    grid->addWidget(caption, row, kCommandColumn);
    grid->addWidget(w.Bar, row, kBarColumn);
    grid->addWidget(w.Max, row, kMaxColumn);
    grid->addWidget(w.Step, row, kStepColumn);
    grid->addWidget(w.MinusKey, row, kMinusColumn);
    grid->addWidget(w.PlusKey, row, kPlusColumn);
    grid->addWidget(w.UD, row, kUDColumn, Qt::AlignHCenter);
    grid->addWidget(w.LR, row, kLRColumn, Qt::AlignHCenter);
    grid->addWidget(w.None, row, kNoneColumn, Qt::AlignHCenter);

    const std::size_t i = static_cast<std::size_t>(row - 1);
    connect(w.Bar, &QSlider::valueChanged, this, [this, i](int value) {
      // ShowSettings calls setValue, which emits valueChanged. Without this guard, loading
      // settings would mark the window modified. The line edits need no guard, because textEdited
      // fires only on user edits.
      if (showing_) return;
      jogging_.Settings.Rows[i].Position = value;
      ShowSteps();
      SetModified(true);
    });
    connect(w.Max, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      // Any text is kept as typed. The step label shows what SafeStrToInt makes of it.
      jogging_.Settings.Rows[i].MaxStep = text.toStdString();
      ShowSteps();
      SetModified(true);
    });
    connect(w.MinusKey, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      jogging_.Settings.Rows[i].MinusKey = text.toStdString();
      SetModified(true);
    });
    connect(w.PlusKey, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      jogging_.Settings.Rows[i].PlusKey = text.toStdString();
      SetModified(true);
    });
    connect(w.UD, &QRadioButton::clicked, this, [this, row] {
      // The whole column is shown again, because choosing an axis here can clear the same axis
      // from another row.
      jogging_.ChooseUpDown(row);
      ShowStickRows();
    });
    connect(w.LR, &QRadioButton::clicked, this, [this, row] {
      jogging_.ChooseLeftRight(row);
      ShowStickRows();
    });
    connect(w.None, &QRadioButton::clicked, this, [this, row] {
      jogging_.ChooseNone(row);
      ShowStickRows();
    });
  }
  grid->setColumnStretch(kBarColumn, 1);
  column->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  btLoad_ = new QPushButton(QStringLiteral("Load"), content);
  btLoad_->setObjectName(QStringLiteral("btLoad"));
  btSave_ = new QPushButton(QStringLiteral("Save"), content);
  btSave_->setObjectName(QStringLiteral("btSave"));
  setJoystick_ = new QCheckBox(QStringLiteral("Joystick"), content);
  setJoystick_->setObjectName(QStringLiteral("SetJoystick"));
  bJog_ = new QPushButton(QStringLiteral("Jogging"), content);
  bJog_->setObjectName(QStringLiteral("bJog"));
  bJog_->setMinimumWidth(110);
  for (QPushButton* b : {btLoad_, btSave_, bJog_}) b->setAutoDefault(false);
  buttons->addWidget(btLoad_);
  buttons->addWidget(btSave_);
  buttons->addSpacing(12);
  buttons->addWidget(setJoystick_);
  buttons->addStretch(1);
  buttons->addWidget(bJog_);
  column->addLayout(buttons);
  column->addStretch(1);
  SetContent(content);

  connect(btLoad_, &QPushButton::clicked, this, &TJoggingForm::LoadClick);
  connect(btSave_, &QPushButton::clicked, this, [this] { SaveAs(); });
  connect(bJog_, &QPushButton::clicked, this, &TJoggingForm::JogClick);
  connect(setJoystick_, &QCheckBox::clicked, this, &TJoggingForm::JoystickClick);
  // This filter is how armed key presses reach jogging_.
  bJog_->installEventFilter(this);

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(kJoystickTickMs);
  connect(timer_, &QTimer::timeout, this, &TJoggingForm::Tick);
  // The timer always runs. Tick returns at once unless the joystick is switched on and open.
  timer_->start();

  // A new window shows the TJogSettings constructor's defaults.
  ShowSettings();
}

TJoggingForm::~TJoggingForm() {
  // This runs the same teardown as closeEvent. Unbind empties the callback, so a second run does
  // nothing.
  DropJoystick();
  Unbind();
}

void TJoggingForm::TakeSettingsName() {
  // The settings are named after their terminal: a name, not a file. A
  // save asks where to write rather than writing a file of that name into
  // whatever folder the program was started from.
  const std::string& name = jogging_.Settings.FileName;
  // Only a name that starts with '/' goes to the base class as a file name. Every other name is
  // taken without a file.
  if (!name.empty() && name.front() == '/') {
    TCustomMDIChild::LoadFromStream(name, {});
  } else {
    NameWithoutFile(name);
  }
}

void TJoggingForm::BindTerminal(TTerminal& terminal) {
  // FileName must already hold the terminal's name when TakeSettingsName reads it.
  jogging_.BindTerminal(terminal);
  TakeSettingsName();
  ShowSteps();
}

// --- Showing the settings ---

void TJoggingForm::ShowSettings() {
  showing_ = true;
  for (int row = 1; row <= kJogRowCount; ++row) {
    const TJogRowSettings& s = jogging_.Settings.Rows[static_cast<std::size_t>(row - 1)];
    const TRowWidgets& w = Row(row);
    w.Bar->setValue(s.Position);
    w.Max->setText(QString::fromStdString(s.MaxStep));
    w.MinusKey->setText(QString::fromStdString(s.MinusKey));
    w.PlusKey->setText(QString::fromStdString(s.PlusKey));
  }
  showing_ = false;
  // The step labels and axis buttons are rebuilt from the settings, not read from the widgets.
  ShowSteps();
  ShowStickRows();
}

void TJoggingForm::ShowSteps() {
  for (int row = 1; row <= kJogRowCount; ++row) {
    Row(row).Step->setText(QString::fromStdString(jogging_.StepText(row)));
  }
}

void TJoggingForm::ShowStickRows() {
  for (int row = 1; row <= kJogRowCount; ++row) {
    const TRowWidgets& w = Row(row);
    // Up/down is tested first, so a loaded record that puts one row on both axes shows that row as
    // up/down.
    if (jogging_.Settings.UDRow == row) {
      w.UD->setChecked(true);
    } else if (jogging_.Settings.LRRow == row) {
      w.LR->setChecked(true);
    } else {
      w.None->setChecked(true);
    }
  }
}

// --- The settings file ---

void TJoggingForm::WriteContent(TByteWriter& out) const {
  WriteJogSettings(out, jogging_.Settings);
}

void TJoggingForm::LoadFromStream(const std::string& /*fileName*/, std::string_view bytes) {
  TByteReader in(bytes);
  // The record's own FileName, not `fileName`, names the settings. A read error propagates, and
  // jogging_ keeps its settings.
  TJogSettings settings = jogging_.Settings;
  ReadJogSettings(in, settings);
  jogging_.Settings = std::move(settings);
  TakeSettingsName();
  ShowSettings();
}

void TJoggingForm::WriteDesktopState(TByteWriter& out) const {
  // The desktop record is the base part followed by the same record as the file. ReadDesktopState
  // reads them back in that order.
  TCustomMDIChild::WriteDesktopState(out);
  WriteJogSettings(out, jogging_.Settings);
}

void TJoggingForm::ReadDesktopState(TByteReader& in) {
  TCustomMDIChild::ReadDesktopState(in);
  // ReadJogSettings leaves the settings untouched when it throws, so a damaged desktop record
  // changes nothing here.
  ReadJogSettings(in, jogging_.Settings);
  TakeSettingsName();
  ShowSettings();
}

void TJoggingForm::LoadClick() {
  TFileDialogRequest request;
  request.Kind = TFileDialogRequest::TKind::Open;
  request.Title = QStringLiteral("Open");
  request.Filter = QString::fromLatin1(kJoggingFileFilter);
  request.DefaultSuffix = QStringLiteral("jst");
  const std::optional<std::string> path = AskFileName(this, request);
  if (!path) return;
  try {
    std::string bytes;
    // A file that cannot be read or parsed ends in the message box, and the current settings stay.
    TByteReader::FromFile(*path, bytes);
    LoadFromStream(*path, bytes);
  } catch (const std::exception& error) {
    Host().MessageBox(error.what(), TMsgIcon::Error, mbOK);
  }
}

// --- Keys ---

void TJoggingForm::JogClick() {
  // Red, bold text shows the armed state. Focus moves to the button so its event filter receives
  // the keys.
  jogging_.JogActive = !jogging_.JogActive;
  QPalette palette = bJog_->palette();
  palette.setColor(QPalette::ButtonText, jogging_.JogActive ? Qt::red : Qt::black);
  bJog_->setPalette(palette);
  QFont font = bJog_->font();
  font.setBold(jogging_.JogActive);
  bJog_->setFont(font);
  if (jogging_.JogActive) bJog_->setFocus();
}

bool TJoggingForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bJog_) {
    if (event->type() == QEvent::KeyPress && jogging_.JogActive) {
      const QString text = static_cast<QKeyEvent*>(event)->text();
      // Only single ASCII characters count. Keys with no text, such as arrows or modifiers, go on
      // to the button.
      if (text.size() == 1 && text.at(0).unicode() < 128) {
        const char key = static_cast<char>(text.at(0).unicode());
        // Space and Enter still work the button.
        if (key != ' ' && key != '\r' && key != '\n') {
          jogging_.KeyPressed(key);
          // The key is consumed here, so the button itself never acts on it.
          return true;
        }
      }
    } else if (event->type() == QEvent::FocusOut && jogging_.JogActive) {
      // While armed the keys keep coming here.
      QTimer::singleShot(0, bJog_, [this] {
        if (jogging_.JogActive && isVisible()) bJog_->setFocus();
      });
    }
  }
  return TCustomMDIChild::eventFilter(watched, event);
}

// --- The joystick ---

void TJoggingForm::JoystickClick() {
  if (setJoystick_->isChecked() && !joystick_.IsOpen()) OpenJoystick();
  // Each click recalibrates, whether it switches the joystick on or off. Open and Close reset the
  // raw axes to 32768, so a calibration before any records arrive centres on 0, which gives limits
  // of -32 and 32.
  jogging_.Calibrate(joystick_.X(), joystick_.Y());
}

void TJoggingForm::OpenJoystick() {
  if (!joystick_.Open(TJoystick::ConfiguredDevice())) {
    setJoystick_->setChecked(false);
    Host().MessageBox(joystick_.Message(), TMsgIcon::Warning, mbOK);
    return;
  }
  // A descriptor of -1 keeps the one just opened and only sets up the notifier.
  AttachJoystick(-1, {});
}

void TJoggingForm::AttachJoystick(int fd, const std::string& path) {
  // The old notifier goes first, so none is left watching a descriptor that is about to close.
  notifier_.reset();
  if (fd >= 0) joystick_.Attach(fd, path);
  if (!joystick_.IsOpen()) return;
  notifier_ = std::make_unique<QSocketNotifier>(joystick_.Fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    if (joystick_.ReadAvailable()) return;
    // Unplugged: said once, and the keys go on.
    const std::string message = joystick_.Message();
    // This runs inside the notifier's own signal, so its deletion must be deferred.
    DropJoystick(true);
    setJoystick_->setChecked(false);
    Host().MessageBox(message, TMsgIcon::Warning, mbOK);
  });
}

void TJoggingForm::DropJoystick(bool deferred) {
  if (notifier_) {
    notifier_->setEnabled(false);
    // From the notifier's own signal it may only go later.
    if (deferred) {
      // deleteLater frees the notifier once control is back in the event loop.
      notifier_.release()->deleteLater();
    } else {
      notifier_.reset();
    }
  }
  joystick_.Close();
}

void TJoggingForm::Tick() {
  // The returned command is not used. Jog itself decides whether anything is sent.
  if (!setJoystick_->isChecked() || !joystick_.IsOpen()) return;
  jogging_.JoystickTick(joystick_.X(), joystick_.Y());
}

// --- Closing ---

void TJoggingForm::closeEvent(QCloseEvent* event) {
  TCustomMDIChild::closeEvent(event);
  // When the base class leaves the event ignored, the window stays and nothing is torn down.
  if (!event->isAccepted()) return;
  timer_->stop();
  DropJoystick();
  Unbind();
}

void TJoggingForm::Unbind() {
  if (unbound_) {
    // The callback is moved out and the member set to null before the call, so it runs at most
    // once, even if it reenters Unbind.
    auto unbound = std::move(unbound_);
    unbound_ = nullptr;
    unbound();
  }
}

}  // namespace rr
