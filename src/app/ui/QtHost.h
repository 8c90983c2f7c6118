#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "common/Host.h"

namespace rr {

// The Host of the running program: Qt's event loop, message boxes and input
// boxes, and the steady clock.
class TProgForm;

class TQtHost : public THost {
 public:
  TQtHost();
  ~TQtHost() override;

  void ProcessEvents() override;
  TMsgButton MessageBox(const std::string& text, TMsgIcon icon, TMsgButtons buttons,
                        const std::string& caption = {}) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& value) override;
  void ShowProgress(TTerminal* terminal, int total, const std::string& caption, int mode) override;
  void HideProgress() override;
  void SetProgressCaption(const std::string& caption) override;
  void TraceToCurrentTerminal(const std::string& line) override {
    if (traceTarget_) traceTarget_(line);
  }
  // Where trace lines go: the current terminal's view (the main window
  // knows which terminal that is).
  void SetTraceTarget(std::function<void(const std::string&)> target) {
    traceTarget_ = std::move(target);
  }
  void AddStepsDone(int steps) override;
  int StepsDone() const override;
  std::string AppPath() const override { return appPath_; }
  TConfiguration* Configuration() const override { return configuration_; }
  TClock& Clock() override { return clock_; }

  void SetAppPath(std::string path) { appPath_ = std::move(path); }
  void SetConfiguration(TConfiguration* configuration) { configuration_ = configuration; }

  // The caption a box gets when the caller names none.
  static QString DefaultCaption(TMsgIcon icon);

  // The shared progress dialog, made with the host once the application
  // exists (the main window listens to its Hidden).
  TProgForm& ProgForm();

 private:
  THost* previous_ = nullptr;
  TSteadyClock clock_;
  std::string appPath_;
  TConfiguration* configuration_ = nullptr;
  std::unique_ptr<TProgForm> progForm_;
  std::function<void(const std::string&)> traceTarget_;
};

}  // namespace rr
