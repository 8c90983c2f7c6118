#pragma once

#include <QDialog>
#include <string>

#include "terminal/Terminal.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace rr {

// The shared Upload/Download dialog: one instance, not modal, always on
// top. A 100 ms timer, running only while the dialog shows, reads the
// progress of the terminal's link (or the steps done) into the bar and the
// labels.
//
// Modes: 0 file of known size, -2 file of unknown size, 1 step-counted
// operation, -1 message only without Cancel, 2 message only with Cancel.
class TProgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TProgForm(QWidget* parent = nullptr);

  // Shows the dialog for `terminal` (may be null) with `caption` as its
  // caption and dispatches window events once.
  void ShowProgress(TTerminal* terminal, int total, const std::string& caption, int mode);
  // Stops the timer and hides the dialog; emits Hidden.
  void HideProgress();
  // A new caption while the dialog shows ("Canceling...").
  void SetCaption(const std::string& caption);
  void AddStepsDone(int steps) { stepsDone_ += steps; }
  int StepsDone() const { return stepsDone_; }

  int Mode() const { return mode_; }
  int Total() const { return total_; }
  // The terminal whose operation is shown; null when none was given or it
  // is gone.
  TTerminal* ProgressTerminal() const { return progressTerminal_.Get(); }

  // What one timer tick does; the timer calls it every 100 ms. A dialog
  // whose terminal is gone hides: its operation cannot be running.
  void Tick();
  // The Cancel button's action: asks, and on Yes cancels the operation of
  // the terminal shown.
  void Cancel();

  QProgressBar* ProgressBar() const { return progressBar_; }
  QLabel* Label1() const { return label1_; }
  QLabel* Label2() const { return label2_; }
  // What a message-only operation is doing.
  QLabel* Message() const { return message_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QTimer* Timer() const { return timer_; }

 signals:
  // The dialog was shown for an operation: the main window is busy.
  void Shown();
  // The dialog was hidden: the main window is no longer busy and enables
  // its menus again.
  void Hidden();

 protected:
  // Escape and the close box do not end an operation; Cancel does.
  void reject() override {}
  void closeEvent(QCloseEvent* event) override;

 private:
  void CentreOnScreen();

  QProgressBar* progressBar_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* message_ = nullptr;
  QProgressBar* busyBar_ = nullptr;
  QLabel* label2_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QTimer* timer_ = nullptr;

  int mode_ = 0;
  int total_ = 0;
  int stepsDone_ = 0;
  // Watched, not owned: the terminal's window may close while the dialog
  // is still up.
  TTerminalRef progressTerminal_;
};

}  // namespace rr
