#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/Terminal.h"

// Runs a script: controller commands sent one after another, optionally in
// an endless loop, each timed. The script window holds the text, the
// buttons and the timing list; everything it shows comes from here.
namespace rr {

// How the end of a move command is awaited: by polling the status word
// ("INF0 - Polling STA") or by the controller's notification that the
// motion ended ("INF1 - Notification").
enum class TSynchroMode { Polling, Notification };

// What one line of a script is.
enum class TScriptLineKind {
  Init,     // "INIT": the lines after it run in the first cycle only
  Loop,     // "LOOP": the lines after it run in every cycle
  Remark,   // begins with "//"
  Empty,    // nothing at all
  Command,  // sent to a controller
};

struct TScriptLine {
  TScriptLineKind Kind = TScriptLineKind::Empty;
  // Command lines: whether the text before the first ":" names the terminal
  // that gets the command, and that name.
  bool HasTerminal = false;
  std::string TerminalName;
  // The command as it goes out, without its "\r": a move command whole, any
  // other cut at its first "|" (what follows is a remark).
  std::string Command;
  bool Move = false;
};

// Reads one line of a script; `moveCommands` is the configuration's list of
// move mnemonics.
TScriptLine ClassifyScriptLine(const std::string& line, std::string_view moveCommands);

// One row of the timing list: a script line (or the total) with the time of
// its last execution, its average per cycle and its running total, all in
// milliseconds.
struct TTimingRow {
  std::string Caption;
  std::int64_t Time = 0;
  std::int64_t AvgTime = 0;
  std::int64_t Total = 0;
};

class TScriptRunner {
 public:
  // Finds an open terminal by its exact name; null when there is none.
  using TTerminalLookup = std::function<TTerminal*(const std::string& name)>;

  static constexpr const char* kLogFileName = "ScriptLog.txt";
  static constexpr const char* kDefaultMask = "0080";
  static constexpr int kCommandTimeoutMs = 4000;
  static constexpr int kMotionTimeoutMs = 80000;
  static constexpr int kFirstPollDelayMs = 500;
  static constexpr int kPollDelayMs = 100;
  static constexpr int kMaxPolls = 99;
  // How long the controller gets to answer a stop before the run goes on.
  static constexpr int kStopReplyMs = 1000;

  explicit TScriptRunner(TTerminalLookup lookup);
  TScriptRunner(const TScriptRunner&) = delete;
  TScriptRunner& operator=(const TScriptRunner&) = delete;

  // The window's controls, read when they matter: the loop box at the end
  // of every cycle, the synchro mode at every move command, the mask (as
  // hexadecimal text) whenever Run is pressed.
  bool Loop = true;
  TSynchroMode SynchroMode = TSynchroMode::Notification;
  std::string Mask = kDefaultMask;

  // The Run button. While a run is in progress it resumes continuous
  // running and returns at once. Otherwise it runs `lines` on `terminal`
  // until the script ends (Loop off), Stop is pressed or an error ends it,
  // dispatching window events all the while; then it writes the log. An
  // offline terminal is refused with a message. Never throws: an error
  // that ends the run is shown through the Host once the run is over.
  void Run(TTerminal* terminal, const std::vector<std::string>& lines);
  // The Step button: from now on one command at a time, each Step letting
  // the next one go.
  void Step();
  // The Stop button: ends the run after the command in progress and tells
  // the controller of the command terminal to stop at once, also in the
  // middle of a wait for the end of a motion.
  void Stop();

  bool Running() const { return running_; }
  bool Stopped() const { return stopped_; }
  bool Continuous() const { return continuous_; }
  bool StepWait() const { return stepWait_; }
  int Cycle() const { return cycle_; }
  // The row of the line being run, -1 before the first.
  int CurrentRow() const { return currentRow_; }
  // One row per script line, then the total.
  const std::vector<TTimingRow>& Rows() const { return rows_; }
  // The terminal the run started on, and the one of the current (or last)
  // command; null when none or when it has been closed since.
  TTerminal* RunTerminal() const { return runTerminal_.Get(); }
  TTerminal* CommandTerminal() const { return commandTerminal_.Get(); }
  // While a run is in progress: `terminal` is the run's terminal or the one
  // of its command. Such a terminal must stay open until the run is over:
  // the run may be inside one of its calls.
  bool UsesTerminal(const TTerminal* terminal) const;

  // The log file's text for `rows`: a header, one line per row, CR LF after
  // each.
  static std::string LogText(const std::vector<TTimingRow>& rows);

  // What the window shows, told as it changes: the run state (buttons,
  // editor), the row being run (its focus), a row's times (the total row
  // is Rows().size() - 1).
  std::function<void()> OnStateChanged;
  std::function<void(int row)> OnRowStarted;
  std::function<void(int row)> OnRowTimed;

 private:
  void RunLines(const std::vector<std::string>& lines);
  void Execute(const TScriptLine& line);
  void ExecuteNotified(const std::string& command);
  void ExecutePolled(const std::string& command);
  // The terminal of the command, or null (and the run ends) once it is gone.
  TTerminal* LiveCommandTerminal();
  void SendOwedStop();
  void UpdateTotal(int loopStart);
  void WriteLog() const;
  void Changed() const;
  void RowTimed(int row) const;

  TTerminalLookup lookup_;
  std::vector<TTimingRow> rows_;
  bool running_ = false;
  bool stopped_ = true;
  bool continuous_ = false;
  bool stepWait_ = false;
  int cycle_ = 0;
  int currentRow_ = -1;
  std::int32_t mask_ = 0;
  std::string moveCommands_;
  TTerminalRef runTerminal_;
  TTerminalRef commandTerminal_;
  // The run is waiting for the controller to say that a motion ended.
  bool awaitingMotionEnd_ = false;
  // Stop came while a reply was being read on the command terminal's link,
  // where nothing can be written: the stop goes out as soon as it ends.
  bool stopOwed_ = false;
  // A stop is being sent; a second press meanwhile adds nothing.
  bool stopping_ = false;
};

}  // namespace rr
