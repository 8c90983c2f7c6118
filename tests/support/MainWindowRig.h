#pragma once

// The main window as the widget tests drive it: on a temporary folder with
// the test host, its file dialogs scripted, and on request one terminal,
// "Sim", on the controller simulator.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/FirmVerDlg.h"
#include "app/ui/MainForm.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "document/ui/CustomMDIChild.h"
#include "stations/ui/StationsTable.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"

namespace rr::test {

class TMainWindowRig {
 public:
  TMainWindowRig() {
    // The simulator is another process: waits look at it for real.
    host.TestClock().SetRealWaitLimit(2000);
    host.SetAppPath(dir.Path());
    auto config = TConfiguration::Open(dir.Path(), {});
    host.SetConfiguration(config.get());
    form = std::make_unique<TMainForm>(dir.Path(), std::move(config));
    form->show();
    // Each file dialog takes the next answer (a path, or nothing for
    // Cancel) and records what it was asked.
    SetFileDialogHandler([this](TFileDialogRequest& request) -> std::optional<std::string> {
      asked.push_back(request);
      if (answers.empty()) return std::nullopt;
      std::optional<std::string> answer = answers.front();
      answers.pop_front();
      if (answer) request.FileName = QString::fromStdString(*answer);
      return answer;
    });
  }

  ~TMainWindowRig() {
    host.OnProcessEvents({});
    SetFileDialogHandler(nullptr);
    // Nothing may ask questions on the way out.
    for (QMdiSubWindow* frame : form->MdiArea()->subWindowList()) {
      if (auto* document = qobject_cast<TCustomMDIChild*>(frame->widget())) {
        document->SetModified(false);
      }
    }
    form.reset();
    sim.reset();
    host.SetConfiguration(nullptr);
  }

  TMainWindowRig(const TMainWindowRig&) = delete;
  TMainWindowRig& operator=(const TMainWindowRig&) = delete;

  // Starts the simulator with `options` and connects the terminal "Sim" to
  // it (over TCP, or at 9600 baud over its pseudo-terminal); the
  // simulator's history then starts empty.
  void ConnectSimulator(TSimulator::TTransport transport, const std::vector<std::string>& options) {
    sim = std::make_unique<TSimulator>(transport, options);
    terminal = form->CreateTerminal();
    const std::string preset =
        transport == TSimulator::TTransport::Tcp ? sim->TcpPreset() : sim->SerialPreset(9600);
    online = terminal->Connect("Sim", preset, true);
    sim->Control("history clear");
  }

  // Stations, New with the profile picker answered by the row `version`.
  TStationsTable* NewStations(const QString& version = QStringLiteral("QX7 Series")) {
    TFirmVerDlg* picker = form->FirmVerDialog();
    WhenShown(picker, [picker, version] {
      const auto rows = picker->ListBox()->findItems(version, Qt::MatchExactly);
      if (!rows.isEmpty()) picker->ListBox()->setCurrentItem(rows.front());
      picker->OKBtn()->click();
    });
    form->Item("mNewStations")->trigger();
    return qobject_cast<TStationsTable*>(form->ActiveDocument());
  }
  // Focus moves only in the active window; a modal dialog that closed does
  // not always give the activation back here.
  bool MakeActive() {
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    return QTest::qWaitForWindowActive(form.get());
  }
  void Activate(QWidget* window) {
    form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window->parentWidget()));
  }
  int Windows() const { return static_cast<int>(form->MdiArea()->subWindowList().size()); }

  TTempDir dir;
  TTestHost host;
  std::unique_ptr<TSimulator> sim;
  std::unique_ptr<TMainForm> form;
  TTerminalForm* terminal = nullptr;
  bool online = false;
  std::deque<std::optional<std::string>> answers;
  std::vector<TFileDialogRequest> asked;
};

}  // namespace rr::test
