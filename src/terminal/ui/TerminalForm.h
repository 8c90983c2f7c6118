#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "document/ui/CustomMDIChild.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalView.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QSocketNotifier;
class QAction;

namespace rr {

class THintPopup;
class TInfoForm;
class TJoggingForm;
class TPortSetForm;

// What a terminal window takes from the main window that holds it.
struct TTerminalServices {
  // The lines of the command hints file.
  const std::vector<std::string>* HintList = nullptr;
  // The shared connection settings dialog.
  TPortSetForm* PortSetForm = nullptr;
  // Opens the help at a keyword (F1 in the entry line).
  std::function<void(const std::string& keyword)> OpenHelp;
  // The window closes: the current terminal role passes on.
  std::function<void(class TTerminalForm*)> Closed;
  // Asked before the window closes: false keeps it open (a script runs on
  // it and has been told to stop; the user hears why once it has).
  std::function<bool(class TTerminalForm*)> MayClose;
  // What the windows bound to the terminal (jogging, diagnostic) take as
  // documents, and where they go: shown in the main window.
  std::function<TDocumentServices()> DocumentServices;
  std::function<void(TCustomMDIChild*)> AddBoundWindow;
};

// The output view of a terminal window: the core's line model on a plain
// text widget. Controller bytes are shown one character each (Latin-1), and
// never as markup.
class TTextTerminalView : public TTerminalView {
 public:
  // A view of at most about `maxLines` lines (0: no limit) that trims
  // `trimmed` lines when it passes it.
  explicit TTextTerminalView(QPlainTextEdit* edit, int maxLines = 0, int trimmed = 0)
      : edit_(edit), maxLines_(maxLines), trimmed_(trimmed) {}
  int LineCount() const override;
  std::string LastLine() const override;
  void SetLastLine(const std::string& text) override;
  void NewLine() override;
  void AddLine(const std::string& text) override;
  void InsertEmptyLinesAtTop(int count) override;
  // Above `maxLines` lines, removes the first `removed` in one edit.
  void Trim(int maxLines, int removed);
  // Between these the view follows the end once, at EndBurst, instead of
  // after every line: scrolling the widget per line costs more than the
  // lines themselves when a controller sends fast.
  void BeginBurst() { ++burst_; }
  void EndBurst();

 private:
  void ScrollToEnd();
  QPlainTextEdit* edit_;
  int maxLines_ = 0;
  int trimmed_ = 0;
  bool empty_ = true;  // a fresh document has one block but no line yet
  int burst_ = 0;
  bool scrollPending_ = false;
};

// A terminal window: one controller's dialogue typed by hand, with history,
// command hints, trace lines, a log file and function keys for the most
// urgent commands.
class TTerminalForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTag = 200;
  static constexpr int kMaxViewLines = 1000;
  static constexpr int kTrimmedLines = 101;

  explicit TTerminalForm(TTerminalServices services, QWidget* parent = nullptr);
  ~TTerminalForm() override;

  TTerminal& Terminal() { return terminal_; }
  const TTerminal& Terminal() const { return terminal_; }
  const std::string& TerminalName() const { return terminal_.TerminalName; }

  // Connects the core terminal; a preset that cannot be opened is reported,
  // never thrown out of a window handler.
  bool Connect(const std::string& name, const std::string& preset, bool interactive);

  // Enter in the entry line: sends the line unless one is still pending.
  void SendLine();
  // The items of the window's Command menu (F2, F7, F8, F9).
  void Pause();
  void ServoOn();
  void ServoOff();
  void Stop();
  // Settings: the connection dialog with this terminal's name, then a new
  // connection on OK.
  void EditConnection();

  // The log file. OpenLog asks for the file; OpenLogFile is what follows
  // once a file was chosen. False when no log is open afterwards.
  bool OpenLog();
  bool OpenLogFile(const std::string& fileName);
  void CloseLog();
  void WriteLog(const std::string& text);
  bool Logging() const { return logFile_ != nullptr; }
  const std::string& LogFileName() const { return logFileName_; }

  // The windows bound to this terminal: at most one of each. Show brings
  // up the one there is, or creates and binds a new one.
  void ShowDiagnosticWindow();
  void ShowJoggingWindow();
  TInfoForm* DiagnosticWindow() const;
  TJoggingForm* JoggingWindow() const;

  // The once-a-second status tick: caption, colours, trimming.
  void StatusTick();
  // The caption the status tick composes.
  std::string StatusCaption() const;

  // A trace line from outside the terminal (file transfers), shown when the
  // Trace box is ticked.
  void Trace(const std::string& line);

  // The window's record in the desktop file, followed by the records of
  // the diagnostic and jogging windows bound to it.
  void WriteTerminalState(TByteWriter& out) const;
  void ReadTerminalState(TByteReader& in);

  // False while a transaction, a transfer or a connection runs on this
  // terminal: they are on the call stack and need the window.
  bool CanClose() const;
  // The window has closed (and waits to be deleted).
  bool IsClosed() const { return closed_; }

  int HistoryIndex() const { return historyIndex_; }
  // The hint the entry line shows.
  QString HintText() const { return hintText_; }

  QComboBox* EntryBox() const { return enterCB_; }
  QPlainTextEdit* OutputView() const { return richEdit_; }
  QCheckBox* TraceBox() const { return chTrace_; }
  QCheckBox* LogBox() const { return chLog_; }
  QPushButton* SettingsButton() const { return settingsButton_; }
  QTimer* InfoTimer() const { return infoTimer_; }
  QTimer* PollTimer() const { return pollTimer_; }
  TTextTerminalView& View() { return view_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Incoming text by notification: see the .cpp.
  void WatchLink();
  void UnwatchLink();
  void IncomingReady();
  void PollTimerFired();
  void LookAgainWhileBytesWait();
  bool EntryKeyPress(QKeyEvent* key);
  void HistoryUp(bool resync);
  void HistoryDown();
  void SelectHistory(int index);
  void UpdateHint();
  // F2, F7, F8, F9 belong to the terminal wherever its focus is.
  bool CommandKey(int key);
  void SetCaption(const std::string& caption);
  void SetLogBox(bool checked);
  void ReportFileError(const std::string& action, const std::string& fileName, int error);

  TTerminalServices services_;
  TTerminal terminal_;
  QPlainTextEdit* richEdit_;
  TTextTerminalView view_;
  QComboBox* enterCB_;
  QCheckBox* chTrace_;
  QCheckBox* chLog_;
  QPushButton* settingsButton_;
  QTimer* infoTimer_;
  QTimer* pollTimer_;  // the 10 ms look again, or every 10 ms without a descriptor
  QSocketNotifier* notifier_ = nullptr;
  int watchedFd_ = -1;
  QAction* pauseItem_;
  QAction* servoOnItem_;
  QAction* servoOffItem_;
  QAction* stopItem_;
  int historyIndex_ = 0;
  QString hintText_;
  // Made with the first hint.
  THintPopup* hintPopup_ = nullptr;
  std::FILE* logFile_ = nullptr;
  std::string logFileName_;
  QString lastLogFolder_;
  bool closed_ = false;
  QPointer<TInfoForm> diagnosticWindow_;
  QPointer<TJoggingForm> joggingWindow_;
};

}  // namespace rr
