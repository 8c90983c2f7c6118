#pragma once

#include <functional>
#include <string>

#include "document/ui/TextEdit.h"
#include "script/ScriptRunner.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace rr {

class TTerminal;

// What a script window takes from the main window that holds it.
struct TScriptServices {
  // The terminal a run starts on: the window picker for terminals; null
  // when there is none or the picker was cancelled.
  std::function<TTerminal*()> PickTerminal;
  // The open terminal whose name is exactly `name`, or null.
  std::function<TTerminal*(const std::string& name)> FindTerminal;
};

// The script window: a text of controller commands in the editor, and
// beside it the buttons that run it and the list of the times each
// command took. The run itself is the core's script runner.
class TScriptForm : public TTextEdit {
  Q_OBJECT

 public:
  static constexpr int kTag = 106;

  explicit TScriptForm(TDocumentServices services, TScriptServices scriptServices,
                       QWidget* parent = nullptr);
  ~TScriptForm() override;

  int Tag() const override { return kTag; }
  std::string KindTag() const override { return "script"; }

  // The three buttons.
  void RunClick();
  void StepClick();
  void StopClick();

  // While a run is in progress the window stays: the run is stopped, the
  // close is refused, and the user is told once the run is over.
  bool CloseQuery() override;

  TScriptRunner& Runner() { return runner_; }
  const TScriptRunner& Runner() const { return runner_; }

  QPushButton* RunButton() const { return btStart_; }
  QPushButton* StepButton() const { return btPause_; }
  QPushButton* StopButton() const { return btStop_; }
  QCheckBox* LoopBox() const { return chbLoop_; }
  QRadioButton* PollingButton() const { return rbPolling_; }
  QRadioButton* NotificationButton() const { return rbNotification_; }
  QLineEdit* MaskEdit() const { return eMask_; }
  QTreeWidget* TimingList() const { return listView_; }

 protected:
  QString SaveDialogTitle() const override { return QStringLiteral("Save Script As"); }
  QString SaveDialogFilter() const override {
    return QStringLiteral("Script files (*.SPT)|*.SPT|Text files (TXT)|*.TXT|All files|*.*");
  }

 private:
  void StateChanged();
  void RebuildTimingList();
  void RowStarted(int row);
  void ShowRow(int row);

  TScriptServices services_;
  TScriptRunner runner_;
  QPushButton* btStart_;
  QPushButton* btPause_;
  QPushButton* btStop_;
  QCheckBox* chbLoop_;
  QGroupBox* rgSynchro_;
  QRadioButton* rbPolling_;
  QRadioButton* rbNotification_;
  QLineEdit* eMask_;
  QTreeWidget* listView_;
  // A run is starting: the list takes its rows from the runner once the
  // runner has made them.
  bool listPending_ = false;
  // A close was refused during the run: the user hears why once it is over.
  bool stopMessagePending_ = false;
};

}  // namespace rr
