#include "terminal/ui/TerminalForm.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>
#include <filesystem>

#include "common/Errors.h"
#include "common/FormPlacement.h"
#include "common/Host.h"
#include "common/ui/Bytes.h"
#include "common/ui/ChildFrame.h"
#include "common/ui/HintPopup.h"
#include "common/ui/Placement.h"
#include "diagnostic/ui/InfoForm.h"
#include "jogging/ui/JoggingForm.h"
#include "link/ui/PortSetForm.h"

namespace rr {

namespace {

constexpr int kPollMs = 10;
// While the view keeps taking bytes, the next look comes as soon as the
// events that waited meanwhile are served: a burst goes into the view at the
// speed of the line, 100 bytes a look, and the window stays responsive.
constexpr int kBurstMs = 0;
constexpr qint64 kBurstSliceMs = 5;
constexpr int kStatusMs = 1000;
constexpr std::size_t kMaxStoredText = 100;
const char* const kDefaultHint = "Press F1 for help.";
// Where the command hint pops up, and for how long it stays.
constexpr int kHintInset = 5;
constexpr int kHintShowMs = 10000;

bool SameIgnoringCase(const std::string& a, const std::string& b, std::size_t count) {
  if (a.size() < count || b.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string NowText() {
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale = QLocale::system();
  return (locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
          locale.toString(now.time(), QLocale::ShortFormat))
      .toStdString();
}

bool IsCommandKey(int key) {
  return key == Qt::Key_F2 || key == Qt::Key_F7 || key == Qt::Key_F8 || key == Qt::Key_F9;
}

}  // namespace

// --- The output view ---

int TTextTerminalView::LineCount() const { return empty_ ? 0 : edit_->document()->blockCount(); }

std::string TTextTerminalView::LastLine() const {
  return empty_ ? std::string() : ToBytes(edit_->document()->lastBlock().text());
}

void TTextTerminalView::SetLastLine(const std::string& text) {
  empty_ = false;
  QTextCursor cursor(edit_->document()->lastBlock());
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(FromBytes(text));
  ScrollToEnd();
}

void TTextTerminalView::NewLine() {
  if (empty_) {
    empty_ = false;
    return;
  }
  QTextCursor cursor(edit_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  // A controller that sends faster than the status tick trims must not
  // make the view grow: past a second trim's worth it is trimmed at once.
  if (maxLines_ > 0 && LineCount() > maxLines_ + trimmed_) Trim(maxLines_, trimmed_);
  ScrollToEnd();
}

void TTextTerminalView::AddLine(const std::string& text) {
  NewLine();
  SetLastLine(text);
}

void TTextTerminalView::InsertEmptyLinesAtTop(int count) {
  if (count <= 0) return;
  if (empty_) {
    empty_ = false;
    --count;
  }
  QTextCursor cursor(edit_->document());
  cursor.beginEditBlock();
  for (int i = 0; i < count; ++i) cursor.insertBlock();
  cursor.endEditBlock();
  ScrollToEnd();
}

void TTextTerminalView::Trim(int maxLines, int removed) {
  if (LineCount() <= maxLines) return;
  // One line over the limit loses `removed` lines; a view far over it loses
  // as many more, so it always ends as a normal trim would leave it.
  removed = std::max(removed, LineCount() - (maxLines - removed + 1));
  QTextCursor cursor(edit_->document());
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, removed);
  cursor.removeSelectedText();
  cursor.endEditBlock();
}

void TTextTerminalView::EndBurst() {
  if (burst_ > 0 && --burst_ == 0 && std::exchange(scrollPending_, false)) ScrollToEnd();
}

void TTextTerminalView::ScrollToEnd() {
  if (burst_ > 0) {
    scrollPending_ = true;
    return;
  }
  QScrollBar* bar = edit_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

// --- The window ---

TTerminalForm::TTerminalForm(TTerminalServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      richEdit_(new QPlainTextEdit(this)),
      view_(richEdit_, kMaxViewLines, kTrimmedLines),
      enterCB_(new QComboBox(this)),
      chTrace_(new QCheckBox(QStringLiteral("Trace"), this)),
      chLog_(new QCheckBox(QStringLiteral("Logging"), this)),
      settingsButton_(new QPushButton(QStringLiteral("Settings"), this)),
      infoTimer_(new QTimer(this)),
      pollTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("Terminal"));
  // The frame around the controls is black; the output view keeps the
  // system's colours so that the offline colour can be told apart.
  setAutoFillBackground(true);
  QPalette framePalette = palette();
  framePalette.setColor(QPalette::Window, Qt::black);
  framePalette.setColor(QPalette::WindowText, Qt::white);
  setPalette(framePalette);

  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Courier"),
                     QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setPointSize(10);

  richEdit_->setObjectName(QStringLiteral("RichEdit"));
  richEdit_->setReadOnly(true);
  richEdit_->setUndoRedoEnabled(false);
  richEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  richEdit_->setFont(fixed);
  richEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  richEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Keys typed in the view go to the entry line; the view keeps the mouse
  // for selecting and copying.
  richEdit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPalette viewPalette = QApplication::palette(richEdit_);
  richEdit_->setPalette(viewPalette);

  enterCB_->setObjectName(QStringLiteral("EnterCB"));
  enterCB_->setEditable(true);
  enterCB_->setInsertPolicy(QComboBox::NoInsert);
  enterCB_->setDuplicatesEnabled(true);
  enterCB_->setMaxVisibleItems(20);
  enterCB_->setFont(fixed);
  enterCB_->setToolTip(QStringLiteral("Press F1 for help"));
  enterCB_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The history must not complete a typed line into an older one.
  enterCB_->setCompleter(nullptr);

  chTrace_->setObjectName(QStringLiteral("chTrace"));
  chLog_->setObjectName(QStringLiteral("chLog"));
  settingsButton_->setObjectName(QStringLiteral("Button4"));
  settingsButton_->setAutoDefault(false);
  settingsButton_->setFocusPolicy(Qt::NoFocus);
  chTrace_->setFocusPolicy(Qt::NoFocus);
  chLog_->setFocusPolicy(Qt::NoFocus);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(4, 4, 4, 2);
  top->setSpacing(12);
  top->addWidget(settingsButton_);
  top->addWidget(chTrace_);
  top->addWidget(chLog_);
  top->addStretch(1);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(top);
  column->addWidget(richEdit_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(0, 2, 0, 0);
  bottom->addWidget(enterCB_, 1);
  column->addLayout(bottom);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new TDragStrip(this));
  outer->addLayout(column, 1);

  // The window's Command menu: not shown, its keys work wherever the
  // terminal has the focus.
  auto makeItem = [this](const char* name, const QString& caption, auto handler) {
    auto* item = new QAction(caption, this);
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, handler);
    return item;
  };
  pauseItem_ = makeItem("Pause1", QStringLiteral("Pause"), &TTerminalForm::Pause);
  servoOnItem_ = makeItem("ServoOn1", QStringLiteral("Servo On"), &TTerminalForm::ServoOn);
  servoOffItem_ = makeItem("ServoOff1", QStringLiteral("Servo Off"), &TTerminalForm::ServoOff);
  stopItem_ = makeItem("Stop1", QStringLiteral("Stop"), &TTerminalForm::Stop);

  connect(chTrace_, &QCheckBox::toggled, this, [this](bool on) {
    terminal_.Trace = on;
    enterCB_->setFocus();
  });
  connect(chLog_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) {
      OpenLog();
    } else {
      CloseLog();
    }
    enterCB_->setFocus();
  });
  connect(settingsButton_, &QPushButton::clicked, this, [this] {
    enterCB_->setFocus();
    EditConnection();
  });

  enterCB_->installEventFilter(this);
  enterCB_->lineEdit()->installEventFilter(this);
  richEdit_->installEventFilter(this);
  richEdit_->viewport()->installEventFilter(this);

  terminal_.SetView(&view_);
  terminal_.SetLogSink([this](const std::string& text) { WriteLog(text); });

  connect(infoTimer_, &QTimer::timeout, this, &TTerminalForm::StatusTick);
  pollTimer_->setSingleShot(true);
  connect(pollTimer_, &QTimer::timeout, this, &TTerminalForm::PollTimerFired);
  infoTimer_->start(kStatusMs);
  WatchLink();

  SetCaption(terminal_.TerminalName + ": Offline");
  setFocusProxy(enterCB_);
  resize(640, 400);
}

TTerminalForm::~TTerminalForm() {
  infoTimer_->stop();
  pollTimer_->stop();
  terminal_.SetView(nullptr);
  terminal_.SetLogSink(nullptr);
  if (logFile_ != nullptr) std::fclose(logFile_);
}

bool TTerminalForm::Connect(const std::string& name, const std::string& preset, bool interactive) {
  bool online = false;
  // The old link goes away inside; nothing may watch its descriptor then.
  UnwatchLink();
  try {
    online = terminal_.Connect(name, preset, interactive);
  } catch (const std::exception& e) {
    WatchLink();
    Host().MessageBox(e.what(), TMsgIcon::Error, mbOK);
  }
  WatchLink();
  SetCaption(StatusCaption());
  return online;
}

// --- Incoming text ---
//
// The event loop watches the link's descriptor and the view takes the bytes
// as they come: an idle terminal costs nothing. When there is more than one
// look takes (the view reads at most 100 bytes at a time) it looks again as
// soon as the waiting events are served; while a transaction or a transfer
// owns the bytes, 10 ms later; a descriptor
// that is readable with nothing to read (a hang-up) is left alone until the
// next status tick. A link without a descriptor to watch (not connected, hung
// up, or one that has none) is looked at by the status tick only, and then
// every 10 ms for as long as it has bytes.

void TTerminalForm::UnwatchLink() {
  if (notifier_ != nullptr) {
    notifier_->setEnabled(false);
    // It may be on the call stack (its own activation led here).
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  watchedFd_ = -1;
  pollTimer_->stop();
}

void TTerminalForm::WatchLink() {
  if (closed_) return;
  const TConnection* link = terminal_.Link();
  const int fd = link != nullptr ? link->WaitHandle() : -1;
  if (notifier_ != nullptr && fd == watchedFd_) return;
  if (notifier_ == nullptr && fd < 0) return;
  UnwatchLink();
  if (fd < 0) return;
  watchedFd_ = fd;
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TTerminalForm::IncomingReady);
}

void TTerminalForm::IncomingReady() {
  if (closed_) return;
  TConnection* link = terminal_.Link();
  if (link == nullptr || link->WaitHandle() != watchedFd_) {
    // The link was replaced under us: watch the new one.
    WatchLink();
    return;
  }
  const bool hadData = link->DataAvailable();
  // A burst is taken in looks of 100 bytes for a few milliseconds before
  // the view is painted and the other events are served: painting after
  // every look would cost far more than the looks.
  QElapsedTimer burst;
  burst.start();
  view_.BeginBurst();
  terminal_.PollIncoming();
  while (!closed_ && terminal_.Link() == link && terminal_.TakesIncoming() &&
         link->DataAvailable() && burst.elapsed() < kBurstSliceMs) {
    terminal_.PollIncoming();
  }
  view_.EndBurst();
  if (notifier_ == nullptr) return;
  if (!hadData) {
    // Readable without data: the other end hung up. Looked at again by the
    // status tick, once a second, never in a loop.
    notifier_->setEnabled(false);
  } else if (terminal_.Link() == link && link->DataAvailable()) {
    notifier_->setEnabled(false);
    // Bytes that a transaction or a transfer owns are not ours to hurry.
    pollTimer_->start(terminal_.TakesIncoming() ? kBurstMs : kPollMs);
  }
}

void TTerminalForm::PollTimerFired() {
  if (closed_) return;
  if (notifier_ == nullptr) {
    terminal_.PollIncoming();
    LookAgainWhileBytesWait();
    return;
  }
  notifier_->setEnabled(true);
  IncomingReady();
}

void TTerminalForm::LookAgainWhileBytesWait() {
  TConnection* link = terminal_.Link();
  if (notifier_ == nullptr && link != nullptr && link->DataAvailable()) {
    pollTimer_->start(terminal_.TakesIncoming() ? kBurstMs : kPollMs);
  }
}

// --- The entry line ---

void TTerminalForm::SendLine() {
  terminal_.DisplayEnabled = true;
  const QString text = enterCB_->currentText();
  if (!text.isEmpty() && (historyIndex_ < 0 || historyIndex_ >= enterCB_->count() ||
                          enterCB_->itemText(historyIndex_) != text)) {
    enterCB_->addItem(text);
    historyIndex_ = enterCB_->count() - 1;
    enterCB_->setCurrentIndex(historyIndex_);
  }
  const int pending = terminal_.PendingPrompts++;
  if (pending >= 1 || enterCB_->view()->isVisible() || terminal_.TransferRunning()) {
    // The last line is still unanswered (or Enter only closes the list, or
    // a file transfer owns the line): nothing goes out and the line stays
    // where it is, to be sent with the next Enter.
    terminal_.PendingPrompts = pending;
    return;
  }
  if (!terminal_.PostCommand(ToBytes(text) + "\r")) {
    // Refused whole (too long for the link): no prompt will come for it,
    // and the text stays to be shortened.
    terminal_.PendingPrompts = pending;
    return;
  }
  enterCB_->clearEditText();
}

void TTerminalForm::SelectHistory(int index) {
  if (index < 0 || index >= enterCB_->count()) return;
  enterCB_->setCurrentIndex(index);
  // Selecting the entry already current leaves the edited text alone.
  enterCB_->setEditText(enterCB_->itemText(index));
}

void TTerminalForm::HistoryUp(bool resync) {
  if (enterCB_->count() > 0) {
    const int selected = enterCB_->currentIndex();
    if (historyIndex_ != selected || enterCB_->currentText().isEmpty()) {
      SelectHistory(historyIndex_);
    } else if (selected > 0) {
      SelectHistory(selected - 1);
    }
    if (enterCB_->currentIndex() >= 0) historyIndex_ = enterCB_->currentIndex();
  }
  if (resync && !terminal_.TransferRunning()) {
    // Ctrl+Up: forget what was awaited and start over with a bare line end
    // (not in the middle of a transfer, whose bytes the purge would lose).
    terminal_.AwaitingReply = false;
    if (terminal_.Link() != nullptr) terminal_.Link()->Purge();
    terminal_.SendCommand("\r", 0);
  }
}

void TTerminalForm::HistoryDown() {
  if (enterCB_->count() == 0) return;
  const int selected = enterCB_->currentIndex();
  if (historyIndex_ != selected) {
    SelectHistory(enterCB_->count() - 1);
  } else if (enterCB_->currentText().isEmpty()) {
    SelectHistory(historyIndex_);
  } else if (selected < enterCB_->count() - 1) {
    SelectHistory(selected + 1);
  }
  if (enterCB_->currentIndex() >= 0) historyIndex_ = enterCB_->currentIndex();
}

void TTerminalForm::UpdateHint() {
  std::string hint = kDefaultHint;
  const std::string text = ToBytes(enterCB_->currentText());
  if (text.size() > 2 && services_.HintList != nullptr) {
    for (const std::string& line : *services_.HintList) {
      if (SameIgnoringCase(line, text, 3)) {
        hint = line;
        break;
      }
    }
  }
  hintText_ = FromBytes(hint);
  enterCB_->setToolTip(hintText_);
  // The main window's status bar shows the hint as well.
  QStatusTipEvent tip(hintText_);
  QCoreApplication::sendEvent(enterCB_->lineEdit(), &tip);
  // Popped up 5 pixels in from the entry line's left edge and 5 above it,
  // so that the hint never hides what is being typed. The popup leaves as
  // soon as this window moves, shrinks, hides or loses the focus.
  if (enterCB_->isVisible()) {
    if (hintPopup_ == nullptr) hintPopup_ = new THintPopup(enterCB_);
    hintPopup_->ShowHint(hintText_, QPoint(kHintInset, -kHintInset), kHintShowMs);
  }
}

bool TTerminalForm::CommandKey(int key) {
  switch (key) {
    case Qt::Key_F2:
      pauseItem_->trigger();
      return true;
    case Qt::Key_F7:
      servoOnItem_->trigger();
      return true;
    case Qt::Key_F8:
      servoOffItem_->trigger();
      return true;
    case Qt::Key_F9:
      stopItem_->trigger();
      return true;
    default:
      return false;
  }
}

bool TTerminalForm::EntryKeyPress(QKeyEvent* key) {
  const bool ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      SendLine();
      return true;
    case Qt::Key_Escape:
      enterCB_->clearEditText();
      return true;
    case Qt::Key_Up:
      HistoryUp(ctrl);
      return true;
    case Qt::Key_Down:
      HistoryDown();
      return true;
    case Qt::Key_F1:
      if (services_.OpenHelp) {
        services_.OpenHelp(ToBytes(enterCB_->currentText().left(3).toUpper()));
      }
      return true;
    case Qt::Key_C:
      if (!ctrl) return false;
      terminal_.PostCommand(std::string(1, '\x03'));
      return true;
    case Qt::Key_X:
      if (!ctrl) return false;
      terminal_.PostCommand(std::string(1, '\x18'));
      return true;
    default:
      return CommandKey(key->key());
  }
}

bool TTerminalForm::eventFilter(QObject* watched, QEvent* event) {
  const bool entry = watched == enterCB_ || watched == enterCB_->lineEdit();
  const bool output = watched == richEdit_ || watched == richEdit_->viewport();
  if (!entry && !output) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // These keys belong to the terminal, not to the line edit's copy and
      // cut or to the main window's shortcuts.
      auto* key = static_cast<QKeyEvent*>(event);
      const bool ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
      if (IsCommandKey(key->key()) || (entry && key->key() == Qt::Key_F1) ||
          (entry && ctrl && (key->key() == Qt::Key_C || key->key() == Qt::Key_X))) {
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (entry) return EntryKeyPress(key);
      if (CommandKey(key->key())) return true;
      if ((key->modifiers() & Qt::ControlModifier) != 0 && key->key() == Qt::Key_C &&
          richEdit_->textCursor().hasSelection()) {
        return false;  // copies the selection
      }
      // Typing in the view lands in the entry line.
      enterCB_->setFocus();
      QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                     static_cast<quint16>(key->count()));
      QCoreApplication::sendEvent(enterCB_->lineEdit(), &copy);
      return true;
    }
    case QEvent::KeyRelease:
      // Typed keys reach the box and, past any filter, its line edit; keys
      // sent to the line edit itself come here directly. Either way once.
      if (entry) UpdateHint();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// --- Function keys ---

void TTerminalForm::Pause() {
  const TReply reply = terminal_.SendCommand(".fPause\r", 0);
  if (reply.Text.empty() || reply.Text.front() != '0') {
    terminal_.SendCommand(".fPause=0\r", 0);
  } else {
    terminal_.SendCommand(".fPause=1\r", 0);
  }
}

void TTerminalForm::ServoOn() { terminal_.SendCommand("SVN\r", 0); }

void TTerminalForm::ServoOff() { terminal_.SendCommand("SVF\r", 0); }

void TTerminalForm::Stop() { terminal_.PostCommand("STP\r"); }

void TTerminalForm::EditConnection() {
  TPortSetForm* dialog = services_.PortSetForm;
  if (dialog == nullptr) return;
  // The dialog shows this terminal's own connection, not what was chosen in
  // it last, or OK would move the terminal to another controller.
  if (dialog->EditConnection(terminal_.TerminalName, terminal_.Preset) != QDialog::Accepted) return;
  Connect(dialog->Name(), dialog->PresetText(), true);
}

// --- The log file ---

void TTerminalForm::SetLogBox(bool checked) {
  const QSignalBlocker block(chLog_);
  chLog_->setChecked(checked);
}

void TTerminalForm::ReportFileError(const std::string& action, const std::string& fileName,
                                    int error) {
  Host().MessageBox("I/O error: cannot " + action + " " + fileName + ".\n" + std::strerror(error),
                    TMsgIcon::Error, mbOK);
}

bool TTerminalForm::OpenLog() {
  QFileDialog dialog(this, QStringLiteral("Open Log file"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("log"));
  dialog.setNameFilters({QStringLiteral("Log files (*.LOG *.log)"), QStringLiteral("All files (*)")});
  if (!lastLogFolder_.isEmpty()) dialog.setDirectory(lastLogFolder_);
  dialog.selectFile(logFileName_.empty() ? QStringLiteral("First.log")
                                         : QString::fromStdString(logFileName_));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    if (!Logging()) SetLogBox(false);
    return Logging();
  }
  const QString chosen = dialog.selectedFiles().constFirst();
  lastLogFolder_ = QFileInfo(chosen).absolutePath();
  return OpenLogFile(chosen.toStdString());
}

bool TTerminalForm::OpenLogFile(const std::string& fileName) {
  // A log already open is finished properly before another begins.
  if (Logging()) CloseLog();
  const char* mode = "w";
  std::error_code ec;
  if (std::filesystem::exists(fileName, ec)) {
    const TMsgButton answer =
        Host().MessageBox("Yes to create new file or No to append old file " + fileName + ".",
                          TMsgIcon::Question, mbYes | mbNo | mbCancel);
    if (answer != mbYes && answer != mbNo) {
      SetLogBox(false);
      return false;
    }
    if (answer == mbNo) mode = "a";
  }
  std::FILE* file = std::fopen(fileName.c_str(), mode);
  if (file == nullptr) {
    ReportFileError("open", fileName, errno);
    SetLogBox(false);
    return false;
  }
  logFile_ = file;
  logFileName_ = fileName;
  WriteLog("\nLog start time: " + NowText() + "\n\n");
  if (!Logging()) return false;  // the first write failed and closed it
  SetCaption(terminal_.TerminalName + ": Online. Logging to " + fileName);
  return true;
}

void TTerminalForm::CloseLog() {
  if (Logging()) {
    WriteLog("\nLog stop time: " + NowText() + "\n\n");
    if (logFile_ != nullptr && std::fclose(logFile_) != 0) {
      logFile_ = nullptr;
      ReportFileError("close", logFileName_, errno);
    }
    logFile_ = nullptr;
    SetCaption(terminal_.TerminalName + ": Online. Log file is closed.");
  }
  SetLogBox(false);
}

void TTerminalForm::WriteLog(const std::string& text) {
  if (logFile_ == nullptr || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), logFile_) != text.size() ||
      std::fflush(logFile_) != 0) {
    // One message, then no more logging: a full disk must not raise a box
    // for every byte the controller sends.
    const int error = errno;
    std::fclose(logFile_);
    logFile_ = nullptr;
    SetLogBox(false);
    ReportFileError("write", logFileName_, error);
  }
}

// --- Status ---

std::string TTerminalForm::StatusCaption() const {
  std::string caption = terminal_.TerminalName;
  caption += terminal_.Offline ? ", Off line" : ", On line";
  if (terminal_.TimedOut) caption += ", TimeOut";
  caption += ", " + terminal_.Preset;
  if (Logging()) caption += ", Logging to " + logFileName_;
  return caption;
}

void TTerminalForm::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TTerminalForm::StatusTick() {
  // The link may have been replaced, or its watch paused after a hang-up.
  WatchLink();
  if (notifier_ != nullptr && !notifier_->isEnabled() && !pollTimer_->isActive()) {
    notifier_->setEnabled(true);
  }
  // The offline check of the incoming text runs with the tick too, so a
  // silent controller is noticed without any wake-up of its own.
  terminal_.PollIncoming();
  LookAgainWhileBytesWait();
  SetCaption(StatusCaption());
  QPalette viewPalette = richEdit_->palette();
  const QPalette system = QApplication::palette(richEdit_);
  viewPalette.setColor(QPalette::Base, terminal_.Offline ? system.color(QPalette::Button)
                                                          : system.color(QPalette::Base));
  richEdit_->setPalette(viewPalette);
  terminal_.StatusTick();
  view_.Trim(kMaxViewLines, kTrimmedLines);
}

void TTerminalForm::Trace(const std::string& line) {
  if (terminal_.Trace) view_.AddLine(line);
}

// --- Bound windows ---

namespace {

// Brings up a child of the main window: its frame when it has one.
void Raise(QWidget* window) {
  if (window == nullptr) return;
  QWidget* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()) != nullptr
                       ? window->parentWidget()
                       : window;
  frame->show();
  frame->raise();
  window->setFocus();
}

void CloseBound(QWidget* window) {
  if (window == nullptr) return;
  QWidget* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()) != nullptr
                       ? window->parentWidget()
                       : window;
  frame->close();
}

}  // namespace

TInfoForm* TTerminalForm::DiagnosticWindow() const { return diagnosticWindow_.data(); }
TJoggingForm* TTerminalForm::JoggingWindow() const { return joggingWindow_.data(); }

void TTerminalForm::ShowDiagnosticWindow() {
  if (TInfoForm* open = diagnosticWindow_.data()) {
    Raise(open);
    return;
  }
  if (!services_.AddBoundWindow) return;
  auto* window = new TInfoForm(services_.DocumentServices ? services_.DocumentServices()
                                                          : TDocumentServices{});
  services_.AddBoundWindow(window);
  diagnosticWindow_ = window;
  const QPointer<TTerminalForm> self(this);
  window->SetUnbound([self] {
    if (TTerminalForm* form = self.data()) form->diagnosticWindow_.clear();
  });
  window->Bind(&terminal_);
}

void TTerminalForm::ShowJoggingWindow() {
  if (TJoggingForm* open = joggingWindow_.data()) {
    Raise(open);
    return;
  }
  if (!services_.AddBoundWindow) return;
  auto* window = new TJoggingForm(services_.DocumentServices ? services_.DocumentServices()
                                                             : TDocumentServices{});
  services_.AddBoundWindow(window);
  joggingWindow_ = window;
  const QPointer<TTerminalForm> self(this);
  window->SetUnbound([self] {
    if (TTerminalForm* form = self.data()) form->joggingWindow_.clear();
  });
  window->BindTerminal(terminal_);
}

// --- Desktop record ---

void TTerminalForm::WriteTerminalState(TByteWriter& out) const {
  const TChildFrame* frame = TChildFrame::Of(this);
  const QWidget* window = frame != nullptr ? parentWidget() : this;
  WriteFormPlacement(out, CaptureFormPlacement(
                              *window, frame != nullptr ? frame->NormalBounds() : geometry()));
  out.WriteI32(frame != nullptr ? frame->RolledHeight() : height());
  out.WriteFixedStr(terminal_.TerminalName.substr(0, kMaxStoredText), kMaxStoredText + 1);
  out.WriteFixedStr(terminal_.Preset.substr(0, kMaxStoredText), kMaxStoredText + 1);
  out.WriteU8(terminal_.Offline ? 1 : 0);
  // The diagnostic and jogging windows bound to the terminal, each with
  // its own record when there.
  const TInfoForm* diagnostic = diagnosticWindow_.data();
  const TJoggingForm* jogging = joggingWindow_.data();
  out.WriteU8(diagnostic != nullptr ? 1 : 0);
  out.WriteU8(jogging != nullptr ? 1 : 0);
  if (diagnostic != nullptr) diagnostic->WriteDesktopState(out);
  if (jogging != nullptr) jogging->WriteDesktopState(out);
}

void TTerminalForm::ReadTerminalState(TByteReader& in) {
  const TFormPlacement placement = ReadFormPlacement(in);
  const std::int32_t rolledHeight = in.ReadI32();
  const std::string name = in.ReadFixedStr(kMaxStoredText + 1);
  const std::string preset = in.ReadFixedStr(kMaxStoredText + 1);
  terminal_.Offline = in.ReadU8() != 0;
  TChildFrame* frame = TChildFrame::Of(this);
  QWidget* window = frame != nullptr ? parentWidget() : this;
  const bool maximize = ApplyFormPlacement(*window, placement);
  if (frame != nullptr) {
    frame->SetNormalBounds(
        QRect(placement.Left, placement.Top, placement.Width, placement.Height));
    frame->SetRolledHeight(rolledHeight);
  }
  if (maximize) window->showMaximized();
  Connect(name, preset, true);
  const bool diagnostic = in.ReadU8() != 0;
  const bool jogging = in.ReadU8() != 0;
  // A bound window that cannot come back (the controller has no
  // description, or there is no main window to hold it) still has its
  // record read, so that the records after it are read right.
  if (diagnostic) {
    ShowDiagnosticWindow();
    if (diagnosticWindow_) {
      diagnosticWindow_->ReadDesktopState(in);
    } else {
      TInfoForm(TDocumentServices{}).ReadDesktopState(in);
    }
  }
  if (jogging) {
    ShowJoggingWindow();
    if (joggingWindow_) {
      joggingWindow_->ReadDesktopState(in);
    } else {
      TJoggingForm(TDocumentServices{}).ReadDesktopState(in);
    }
  }
}

// --- Closing ---

bool TTerminalForm::CanClose() const {
  return closed_ || (terminal_.BusyDepth == 0 && !terminal_.OperationBusy);
}

void TTerminalForm::closeEvent(QCloseEvent* event) {
  // A script that runs here hears of the close first: it is told to stop,
  // so that the next close goes through once it has.
  if ((!closed_ && services_.MayClose && !services_.MayClose(this)) || !CanClose()) {
    event->ignore();
    return;
  }
  if (!closed_) {
    closed_ = true;
    terminal_.DisplayEnabled = false;
    infoTimer_->stop();
    UnwatchLink();
    terminal_.CloseLink();
    CloseLog();
    // The windows bound to the terminal go with it.
    CloseBound(diagnosticWindow_);
    CloseBound(joggingWindow_);
    if (services_.Closed) services_.Closed(this);
  }
  event->accept();
}

}  // namespace rr
