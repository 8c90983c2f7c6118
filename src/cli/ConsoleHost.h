#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "common/Host.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalView.h"

namespace rr {

// The host of the command line program: no windows, no questions asked of
// anyone. Messages go to standard error; a question takes its first button,
// except that "Yes or No" questions take the answer set by SetYesNoAnswer
// (the save questions at the end of a transfer). The progress dialog becomes
// a bar redrawn on one line when standard error is a terminal, and plain
// lines otherwise (a caption when a step starts, then every tenth percent).
class TConsoleHost final : public THost {
 public:
  // `out` is where messages and progress go; `terminalOutput` says whether
  // it is a terminal that understands a carriage return.
  TConsoleHost(std::FILE* out, bool terminalOutput);
  ~TConsoleHost() override;
  TConsoleHost(const TConsoleHost&) = delete;
  TConsoleHost& operator=(const TConsoleHost&) = delete;

  void ProcessEvents() override;
  TMsgButton MessageBox(const std::string& text, TMsgIcon icon, TMsgButtons buttons,
                        const std::string& caption = {}) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& value) override;
  void ShowProgress(TTerminal* terminal, int total, const std::string& caption, int mode) override;
  void HideProgress() override;
  void SetProgressCaption(const std::string& caption) override;
  void AddStepsDone(int steps) override;
  int StepsDone() const override { return stepsDone_; }
  void TraceToCurrentTerminal(const std::string& /*line*/) override {}
  std::string AppPath() const override { return appPath_; }
  TConfiguration* Configuration() const override { return configuration_; }
  TClock& Clock() override { return clock_; }

  void SetAppPath(std::string path) { appPath_ = std::move(path); }
  void SetConfiguration(TConfiguration* configuration) { configuration_ = configuration; }
  void SetYesNoAnswer(TMsgButton answer) { yesNoAnswer_ = answer; }

  // Warnings and errors shown since the start, questions not counted: a
  // transfer that reported a failure has shown one.
  int WarningCount() const { return warnings_; }
  // Of those, the lines the controller refused ("Error line: ...").
  int RefusalCount() const { return refusals_; }
  // Writes `text` on its own line, first ending a bar being drawn.
  void Say(const std::string& text);

 private:
  void Draw(bool force);
  void EndBarLine();

  std::FILE* out_;
  bool terminalOutput_;
  TSteadyClock clock_;
  std::string appPath_;
  TConfiguration* configuration_ = nullptr;
  TMsgButton yesNoAnswer_ = mbYes;
  int warnings_ = 0;
  int refusals_ = 0;

  bool progressVisible_ = false;
  TTerminalRef progressTerminal_;
  int total_ = 0;
  int mode_ = 0;
  int stepsDone_ = 0;
  std::string caption_;
  std::int64_t lastDraw_ = 0;
  int lastPercent_ = -1;    // what the last plain line said
  bool barOnLine_ = false;  // a bar is drawn and its line not ended
};

// The terminal's view for the command line: the notes a transfer adds
// ("[Uploading PARAM.DAT ...", the reason of a failure) go to the host's
// output; the controller's incoming text is not shown.
class TConsoleView final : public TTerminalView {
 public:
  explicit TConsoleView(TConsoleHost& host) : host_(host) {}
  int LineCount() const override { return lines_; }
  std::string LastLine() const override { return last_; }
  // A note that grows ("... Done.]") says what it grew by.
  void SetLastLine(const std::string& text) override;
  void NewLine() override {
    last_.clear();
    ++lines_;
  }
  void AddLine(const std::string& text) override;
  void InsertEmptyLinesAtTop(int count) override { lines_ += count > 0 ? count : 0; }

 private:
  TConsoleHost& host_;
  std::string last_;
  int lines_ = 0;
};

}  // namespace rr
