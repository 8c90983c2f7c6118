#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/Connection.h"
#include "terminal/TerminalView.h"

namespace rr {

// A controller's reply: the text before the prompt and the prompt itself,
// ">" accepted, "?" refused (the controller sent "?" or "#"), empty when
// nothing usable arrived in time.
struct TReply {
  std::string Text;
  std::string Prompt;
  bool Accepted() const { return Prompt == ">"; }
};

// The dialogue with one controller: its link, whether it answers, and the
// rules by which commands are exchanged. The window around it (entry line,
// trace box, log file, caption) is a thin shell over this object.
class TTerminal {
 public:
  TTerminal();
  virtual ~TTerminal();
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  // --- The command transaction ---
  // Sends one command line (callers end it with "\r") and reads its reply up
  // to the prompt. `timeoutMs` 0 means 8000. Never throws, never shows a
  // message; an offline terminal or an open transaction sends nothing. A
  // command the link cannot send whole is refused before anything goes
  // out: empty prompt, the reason in CommandRefusal and as a line in the
  // view, and the terminal stays online (the controller never saw it).
  TReply SendCommand(const std::string& command, int timeoutMs = 0);
  // Sends a line and returns at once; the reply shows in the view as it
  // comes. Writes offline or not, but never into a running transfer: then
  // nothing is sent or echoed and the result is false. A line the link
  // cannot send whole is not sent either: false, and the view says why.
  bool PostCommand(const std::string& command);
  // As SendCommand, but sends nothing (empty prompt, `reply` left as it
  // was) while offline, while a typed line is pending, a transaction is
  // open or a transfer runs.
  void TrySendCommand(const std::string& command, int timeoutMs, std::string& reply,
                      std::string& prompt);
  // The stop command of the toolbar, and a moment for its reply. Sent as
  // every write is: never into a running transfer or a reply being read;
  // false when it did not go out.
  bool SendStop(int readMs);
  void BeginTransaction(int timeoutMs);
  void EndTransaction();
  // The next reply up to and including its prompt, keeping the window alive.
  std::string ReadReply(int timeoutMs);
  // The 10 ms poll of incoming text into the view.
  void PollIncoming();
  // Whether a poll would take bytes into the view now: not while a
  // transaction or a transfer owns them, nor while the display is off.
  bool TakesIncoming() const;
  // Builds the link from `preset`, finds the controller and decides whether
  // the terminal is online. Errors from opening the link (a port that is not
  // a number) propagate after the terminal is left offline and the progress
  // hidden. While a transfer runs on the link nothing changes and the
  // result is false: the transfer is on the call stack inside that link.
  bool Connect(const std::string& name, const std::string& preset, bool interactive);
  // A file transfer runs on the link: until it ends, the transactions, typed
  // lines and the incoming-text display leave the link alone.
  bool TransferRunning() const { return link_ && link_->TransferRunning(); }
  // Appends `text` to the log when logging is on.
  void WriteLog(const std::string& text);
  bool IsTCP() const;
  static bool IsPromptChar(char c);
  // The once-a-second status tick of the window: an offline terminal lets a
  // typed line be sent again; the tick count paces the offline check.
  void StatusTick();
  // The window closes: nothing more is sent or shown, the link is closed
  // and the controller gets a moment to see it go.
  void CloseLink();

  // Where logged text goes while logging is on (the window opens the file);
  // unset means no log.
  void SetLogSink(std::function<void(const std::string&)> sink) { logSink_ = std::move(sink); }
  void SetView(TTerminalView* view) { view_ = view; }
  TTerminalView* View() const { return view_; }
  TConnection* Link() const { return link_.get(); }
  // Replaces the link without connecting (tests, and the SECS-I carrier).
  void SetLink(std::unique_ptr<TConnection> link) { link_ = std::move(link); }
  // Makes the link for a preset's first field; tests replace it.
  void SetLinkFactory(std::function<std::unique_ptr<TConnection>(std::string_view)> factory) {
    linkFactory_ = std::move(factory);
  }
  // The serial ports an "AUTO" preset searches, in order; by default the
  // [SerialPorts] names, then the system's ports.
  void SetPortLister(std::function<std::vector<std::string>()> lister) {
    portLister_ = std::move(lister);
  }

  // --- Connection state ---
  std::string TerminalName = "NoName";  // at most 100 characters
  std::string Preset;                   // at most 100 characters
  bool Offline = false;
  bool TimedOut = false;
  bool AwaitingReply = false;
  int PendingPrompts = 0;
  int BusyDepth = 0;
  bool OperationBusy = false;
  // A diagnostic window polls this terminal: long transfers make way for
  // its polls first (the busy handshake).
  bool DiagnosticWindowOpen = false;
  bool CancelRequested = false;
  bool DisplayEnabled = true;
  int TickCounter = 0;
  std::int64_t LastActivity = 0;
  std::string CurrentLine;
  int CurrentLength = 0;
  std::string PreviousLine;
  char LastChar = '\0';
  // The window's Trace box.
  bool Trace = false;
  // Why the last SendCommand or PostCommand sent nothing of a command the
  // link cannot carry whole; empty when it went out.
  std::string CommandRefusal;

  // --- Controller files ---
  // Which interpreter the controller runs: 0 its robot interpreter, 1 a
  // plain shell, 2 the "DAD" shell. Refreshed by every DetectShell.
  int DetectShell();
  void SetShell(int target);
  // Fills DirListing with the controller's file listing.
  void ListDirectory();
  // ListDirectory under the progress dialog, except on TCP/IP/FTP links.
  void RefreshDirectory();
  // The size DirListing gives for `name`, or -1.
  int FileSizeInListing(const std::string& name) const;
  // Controller to PC, up to five attempts; true on success. An offline
  // terminal is refused before anything is sent. With `hideProgress` the
  // progress dialog is hidden on every way out.
  bool UploadFile(const std::string& controllerName, const std::string& localFile,
                  bool hideProgress, bool interactive);
  // PC to controller, up to five attempts; true on success. Refused and
  // hidden as UploadFile.
  bool DownloadFile(const std::string& localFile, const std::string& controllerName,
                    bool hideProgress);
  // Reads "System.cfg" into SystemConfig, from the controller or else from
  // `fallbackFile`, and sets SystemConfigRead; true when the controller
  // still answers afterwards. The progress dialog is hidden afterwards,
  // whichever way it ends.
  bool ReadSystemConfig(const std::string& fallbackFile);
  // What the progress dialog's Cancel does once the user confirmed.
  void CancelOperation();
  // The scratch file of transfers: AppPath + "~temp.tmp".
  static std::string TempFile();

  int ShellMode = 0;
  bool ShellVersion4 = false;
  bool SkipDadSave = false;
  std::vector<std::string> DirListing;
  std::vector<std::string> SystemConfig;
  // The last ReadSystemConfig found the file (an empty one too), from the
  // controller or the fallback.
  bool SystemConfigRead = false;

  // Set from the controller's firmware version.
  std::string RobotModel;
  std::string ProfileKey;
  std::string AxisList;

 private:
  void AddTraceLine(const std::string& line);
  void ShowIncoming();        // the view's last line from CurrentLine and PreviousLine
  void ShowAvailableInput();  // up to 100 queued bytes into the view
  void AddViewLine(const std::string& line);
  // Says in the view why the last reply read was cut off, if it was.
  void ShowReadLimit();
  // Sets CommandRefusal for `command`; when the link cannot send it whole,
  // says so in the view and the log and returns true.
  bool RefuseUnsendable(const std::string& command);
  void AppendToLastViewLine(const std::string& text);
  void DiscardPendingInput();  // what the controller still sends after a transfer
  bool FinishTransfer(bool succeeded, int attempts);
  // "The terminal <name> is offline."
  std::string OfflineMessage() const;
  // A transfer asked of an offline terminal: said in the view (and in a box
  // when `interactive`), and true. Nothing is sent.
  bool RefuseOffline(bool interactive);
  // An XModem transfer on a serial or SECS-I link: the start command for
  // the controller's current interpreter, the transfer, then the prompt.
  // `message` gets the result's text. A controller that does not answer
  // the shell probe gets no start command: -1 with the offline message.
  int RunXModemTransfer(const char* shellCommand, const char* robotCommand,
                        const std::string& controllerName, const std::function<int()>& transfer,
                        std::string& message);
  // A transfer over FTP on a TCP link, holding the link meanwhile.
  int RunFtpTransfer(const std::function<int()>& transfer, std::string& message);
  bool OpenLink(const std::string& preset, bool interactive);

  std::unique_ptr<TConnection> link_;
  std::function<std::unique_ptr<TConnection>(std::string_view)> linkFactory_;
  std::function<std::vector<std::string>()> portLister_;
  std::function<void(const std::string&)> logSink_;
  TTerminalView* view_ = nullptr;
  // Lives exactly as long as the terminal; TTerminalRef watches it.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  friend class TTerminalRef;
};

// A terminal's address that turns null once the terminal is destroyed.
// Whatever may outlive the operation it shows (the progress dialog, a
// question on the screen) holds one of these, never a bare pointer.
class TTerminalRef {
 public:
  TTerminalRef() = default;
  // Implicit, so a terminal can be passed wherever one is watched.
  TTerminalRef(TTerminal* terminal)  // NOLINT(google-explicit-constructor)
      : terminal_(terminal), alive_(terminal != nullptr ? terminal->alive_ : nullptr) {}
  // The terminal, or null when none was given or it is gone.
  TTerminal* Get() const { return alive_.expired() ? nullptr : terminal_; }
  // A terminal was given and has been destroyed since.
  bool Gone() const { return terminal_ != nullptr && alive_.expired(); }

 private:
  TTerminal* terminal_ = nullptr;
  std::weak_ptr<const bool> alive_;
};

// The warning of a connect that found no controller.
inline constexpr const char* kNoConnectionMessage =
    "No connection to controler. The terminal is offline.";

}  // namespace rr
