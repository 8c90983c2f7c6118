#pragma once

#include <QString>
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
  // The terminal windows come with the main window's commands; until one
  // is current there is nowhere to trace to.
  void TraceToCurrentTerminal(const std::string& /*line*/) override {}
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
};

}  // namespace rr
