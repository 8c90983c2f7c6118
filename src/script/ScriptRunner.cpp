#include "script/ScriptRunner.h"

#include <exception>
#include <utility>

#include "common/Constants.h"
#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "config/Configuration.h"

namespace rr {

namespace {

// How often a run that waits for Step looks at the buttons again.
constexpr int kStepWaitSliceMs = 5;

}  // namespace

TScriptLine ClassifyScriptLine(const std::string& line, std::string_view moveCommands) {
  TScriptLine result;
  if (SameText(line, "INIT")) {
    result.Kind = TScriptLineKind::Init;
  } else if (SameText(line, "LOOP")) {
    result.Kind = TScriptLineKind::Loop;
  } else if (line.compare(0, 2, "//") == 0) {
    result.Kind = TScriptLineKind::Remark;
  } else if (line.empty()) {
    result.Kind = TScriptLineKind::Empty;
  } else {
    result.Kind = TScriptLineKind::Command;
    std::string command = line;
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      result.HasTerminal = true;
      result.TerminalName = line.substr(0, colon);
      // Colons straight after the name's own are skipped with it.
      command = ExtractField(line, ":", -2);
    }
    result.Move = IsMoveCommand(command, moveCommands);
    // A move command goes out whole; on any other "|" starts a remark.
    result.Command = result.Move ? command : command.substr(0, command.find('|'));
  }
  return result;
}

TScriptRunner::TScriptRunner(TTerminalLookup lookup) : lookup_(std::move(lookup)) {}

bool TScriptRunner::UsesTerminal(const TTerminal* terminal) const {
  if (!running_ || terminal == nullptr) return false;
  return terminal == runTerminal_.Get() || terminal == commandTerminal_.Get();
}

void TScriptRunner::Changed() const {
  if (OnStateChanged) OnStateChanged();
}

void TScriptRunner::RowTimed(int row) const {
  if (OnRowTimed) OnRowTimed(row);
}

std::string TScriptRunner::LogText(const std::vector<TTimingRow>& rows) {
  std::string text = "Command\tTime\tAvg. Time\r\n";
  for (const TTimingRow& row : rows) {
    text +=
        row.Caption + "\t" + std::to_string(row.Time) + "\t" + std::to_string(row.AvgTime) + "\r\n";
  }
  return text;
}

void TScriptRunner::WriteLog() const {
  WriteFileAtomically(Host().AppPath() + kLogFileName, LogText(rows_));
}

void TScriptRunner::Run(TTerminal* terminal, const std::vector<std::string>& lines) {
  mask_ = HexToInt(Mask);
  if (running_) {
    // Run while stepping: the commands follow each other again.
    continuous_ = true;
    Changed();
    return;
  }
  if (terminal == nullptr) return;
  if (terminal->Offline) {
    Host().Warning("The terminal " + terminal->TerminalName + " is offline.");
    return;
  }
  const TConfiguration* config = Host().Configuration();
  moveCommands_ = config != nullptr ? config->MoveCommands() : std::string(kDefaultMoveCommands);

  rows_.clear();
  for (const std::string& line : lines) rows_.push_back({line});
  rows_.push_back({"TOTAL"});
  currentRow_ = -1;
  runTerminal_ = terminal;
  running_ = true;
  stopped_ = false;
  stepWait_ = false;
  continuous_ = true;
  cycle_ = 1;
  stopOwed_ = false;
  awaitingMotionEnd_ = false;
  Changed();
  Host().ProcessEvents();

  std::exception_ptr error;
  try {
    RunLines(lines);
  } catch (...) {
    error = std::current_exception();
  }
  // However the run ended, a stop the controller is still owed goes out,
  // the log is written and the window is idle again.
  try {
    SendOwedStop();
  } catch (...) {
  }
  std::exception_ptr logError;
  try {
    WriteLog();
  } catch (...) {
    logError = std::current_exception();
  }
  stopped_ = true;
  running_ = false;
  awaitingMotionEnd_ = false;
  stopOwed_ = false;
  Changed();

  for (const std::exception_ptr& e : {error, logError}) {
    if (!e) continue;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      ReportHandlerError(ex);
    } catch (...) {
      ReportHandlerError();
    }
  }
}

void TScriptRunner::RunLines(const std::vector<std::string>& lines) {
  // Both carry over from one cycle to the next: lines after an "INIT" run
  // until the first "LOOP" has been passed, and never again.
  bool firstPass = true;
  bool inInit = true;
  int loopStart = 0;
  while (!stopped_) {
    Host().ProcessEvents();
    for (std::size_t i = 0; i < lines.size() && !stopped_; ++i) {
      Host().ProcessEvents();
      const TScriptLine line = ClassifyScriptLine(lines[i], moveCommands_);
      if (line.Kind == TScriptLineKind::Init) {
        inInit = true;
        continue;
      }
      if (line.Kind == TScriptLineKind::Loop) {
        inInit = false;
        firstPass = false;
        loopStart = static_cast<int>(i);
        continue;
      }
      if (line.Kind != TScriptLineKind::Command || (!firstPass && inInit)) continue;

      const int row = static_cast<int>(i);
      currentRow_ = row;
      if (OnRowStarted) OnRowStarted(row);
      Host().ProcessEvents();
      // Nothing more goes out once Stop was pressed.
      if (stopped_) break;

      if (line.HasTerminal) {
        TTerminal* named = lookup_ ? lookup_(line.TerminalName) : nullptr;
        if (named == nullptr) throw EError("Unknowm terminal name = " + line.TerminalName);
        commandTerminal_ = named;
      } else {
        commandTerminal_ = runTerminal_;
      }
      // The run's terminal may have been closed while events ran.
      if (commandTerminal_.Get() == nullptr) {
        stopped_ = true;
        break;
      }

      const std::int64_t stamp = TickCount();
      Execute(line);
      const std::int64_t time = ElapsedTicks(stamp);
      SendOwedStop();

      TTimingRow& timing = rows_[i];
      timing.Time = time;
      timing.Total += time;
      timing.AvgTime = timing.Total / cycle_;
      RowTimed(row);

      Host().ProcessEvents();
      while (stepWait_ && !stopped_ && !continuous_) {
        Host().ProcessEvents();
        Host().Clock().Sleep(kStepWaitSliceMs);
      }
      stepWait_ = true;
    }
    UpdateTotal(loopStart);
    if (!Loop) break;
    ++cycle_;
  }
}

void TScriptRunner::UpdateTotal(int loopStart) {
  TTimingRow& total = rows_.back();
  total.Caption = "TOTAL (Sycles: " + std::to_string(cycle_) + ")";
  total.Time = 0;
  total.AvgTime = 0;
  // One loop cycle: the rows from the "LOOP" line on.
  for (std::size_t i = static_cast<std::size_t>(loopStart); i + 1 < rows_.size(); ++i) {
    total.Time += rows_[i].Time;
    total.AvgTime += rows_[i].AvgTime;
  }
  RowTimed(static_cast<int>(rows_.size()) - 1);
}

TTerminal* TScriptRunner::LiveCommandTerminal() {
  TTerminal* terminal = commandTerminal_.Get();
  if (terminal == nullptr) stopped_ = true;
  return terminal;
}

void TScriptRunner::Execute(const TScriptLine& line) {
  if (!line.Move) {
    if (TTerminal* terminal = LiveCommandTerminal()) {
      terminal->SendCommand(line.Command + "\r", kCommandTimeoutMs);
    }
    return;
  }
  if (SynchroMode == TSynchroMode::Notification) {
    ExecuteNotified(line.Command);
  } else {
    ExecutePolled(line.Command);
  }
}

void TScriptRunner::ExecuteNotified(const std::string& command) {
  TTerminal* terminal = LiveCommandTerminal();
  if (terminal == nullptr) return;
  terminal->SendCommand(command + "\r", kMotionTimeoutMs);
  // A motion stopped already is not waited for.
  if (stopped_ || (terminal = LiveCommandTerminal()) == nullptr) return;
  terminal->BeginTransaction(kMotionTimeoutMs);
  struct TWaitScope {
    TScriptRunner& runner;
    ~TWaitScope() {
      runner.awaitingMotionEnd_ = false;
      if (TTerminal* t = runner.commandTerminal_.Get()) t->EndTransaction();
    }
  } scope{*this};
  if (stopped_ || (terminal = LiveCommandTerminal()) == nullptr) return;
  // Stop ends this wait through the link; the reply, the controller's word
  // that the motion ended, is not looked at.
  awaitingMotionEnd_ = true;
  terminal->ReadReply(kMotionTimeoutMs);
}

void TScriptRunner::ExecutePolled(const std::string& command) {
  TTerminal* terminal = LiveCommandTerminal();
  if (terminal == nullptr) return;
  terminal->SendCommand(command + "\r", 0);
  Delay(kFirstPollDelayMs);
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    if (stopped_) return;
    Delay(kPollDelayMs);
    if (stopped_ || (terminal = LiveCommandTerminal()) == nullptr) return;
    const TReply status = terminal->SendCommand("STA\r", 0);
    Host().ProcessEvents();
    if ((HexToInt(ExtractField(status.Text, "\r\n", 1)) & mask_) == 0) return;
  }
}

void TScriptRunner::Step() {
  continuous_ = false;
  stepWait_ = !stepWait_;
  Changed();
}

void TScriptRunner::Stop() {
  stopped_ = true;
  Changed();
  if (stopping_) return;
  TTerminal* terminal = commandTerminal_.Get();
  if (terminal == nullptr || terminal->Link() == nullptr) return;
  TConnection* link = terminal->Link();
  if (link->ReadingReply()) {
    // Nothing can be written while a reply is read on the link. The wait
    // for the end of a motion may last long: it ends now, and the stop
    // goes out the moment it has. A command's own reply is not cut short
    // (the terminal would take the gap for a dead controller); it comes
    // within its time-out and the stop follows.
    if (running_) {
      stopOwed_ = true;
      if (awaitingMotionEnd_) link->StopWait();
    }
    return;
  }
  // Straight on the link, as the hidden Stop does: an open transaction
  // (the run's own wait) must not keep the robot moving.
  struct TStopping {
    bool& flag;
    ~TStopping() { flag = false; }
  } stopping{stopping_};
  stopping_ = true;
  terminal->SendStop(kStopReplyMs);
}

void TScriptRunner::SendOwedStop() {
  if (!stopOwed_) return;
  stopOwed_ = false;
  TTerminal* terminal = commandTerminal_.Get();
  if (terminal == nullptr) return;
  struct TStopping {
    bool& flag;
    ~TStopping() { flag = false; }
  } stopping{stopping_};
  stopping_ = true;
  terminal->SendStop(kStopReplyMs);
}

}  // namespace rr
