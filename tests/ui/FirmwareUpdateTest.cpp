// Firmware backup and update from the System menu against the controller
// simulator: the folder browser with its "Create new folder" button, the
// update dialog, and the run it starts.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <deque>
#include <memory>

#include "app/ui/MainForm.h"
#include "common/FileUtil.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "firmware/ui/BackupFolderDialog.h"
#include "firmware/ui/UpdateDlg.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

namespace {

using Strings = std::vector<std::string>;

// Converts text for comparison with QString values read from widgets.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Drives firmware update and backup from the main window's menu against a simulator serving files
// from a temporary store.
class FirmwareUpdateTest : public QObject {
  Q_OBJECT

  // The main window, one terminal on a version-4 simulator over TCP, and
  // scripted file and folder dialogs.
  struct TRig {
    // The configuration is handed to the host before it is moved into the form; the host keeps
    // only a raw pointer to it.
    TRig() {
      host.TestClock().SetRealWaitLimit(2000);
      host.SetAppPath(dir.Path());
      auto config = TConfiguration::Open(dir.Path(), {});
      host.SetConfiguration(config.get());
      form = std::make_unique<TMainForm>(dir.Path(), std::move(config));
      form->show();
      // Answers come from the files queue in order; when it is empty the request returns nullopt,
      // and every request is logged in asked.
      SetFileDialogHandler([this](TFileDialogRequest& request) -> std::optional<std::string> {
        asked.push_back(request.Title.toStdString() + " | " + request.Filter.toStdString());
        if (files.empty()) return std::nullopt;
        std::optional<std::string> answer = files.front();
        files.pop_front();
        return answer;
      });
      // Folder requests are logged the same way; an empty queue answers with a default-constructed
      // result.
      SetFolderDialogHandler([this](const TFolderDialogRequest& request) {
        asked.push_back(request.Title.toStdString() + " | " + request.Folder.toStdString() + " | " +
                        request.ButtonText.toStdString());
        TFolderDialogResult answer;
        if (!folders.empty()) {
          answer = folders.front();
          folders.pop_front();
        }
        return answer;
      });
      // These old files make up the controller's contents, which the update replaces and the
      // backup copies out.
      store.Write("BRIMLOK.EXE", "Version 1.04\r\nold kernel");
      store.Write("SYSTEM.LCD", "old macros");
      store.Write("MECHANIC.INI", "[old]");
      store.Write("STATIONS.DAT", "old stations");
      sim = std::make_unique<test::TSimulator>(
          test::TSimulator::TTransport::Tcp,
          Strings{"--store", store.Path(), "--shell-version", "4"});
      terminal = form->CreateTerminal();
      // The connection result is stored rather than checked here, so each test verifies online
      // first.
      online = terminal->Connect("Sim", sim->TcpPreset(), true);
    }
    // The destructor body runs before the members are destroyed, so the handlers capturing this
    // and the host's configuration pointer are cleared while the form that owns the configuration
    // still exists.
    ~TRig() {
      SetFileDialogHandler(nullptr);
      SetFolderDialogHandler(nullptr);
      host.SetConfiguration(nullptr);
    }

    test::TTempDir dir;
    test::TTempDir store;
    // set holds the new firmware to install; backups is the parent for the folder a test creates.
    test::TTempDir set;
    test::TTempDir backups;
    test::TTestHost host;
    std::unique_ptr<test::TSimulator> sim;
    std::unique_ptr<TMainForm> form;
    TTerminalForm* terminal = nullptr;
    bool online = false;
    std::deque<std::optional<std::string>> files;
    std::deque<TFolderDialogResult> folders;
    Strings asked;
  };

 private slots:
  void updateFromTheMenuThroughTheDialog() {
    TRig rig;
    QVERIFY(rig.online);
    rig.set.Write("System.cfg",
                  "QX7P 2.00\r\nBRIMLOK.EXE\r\nSYSTEM.LCD\r\nMECHANIC.INI\r\n"
                  "PARAM.DAT\r\n");
    rig.set.Write("BRIMLOK.EXE", "Version 2.00\r\nnew kernel");
    rig.set.Write("SYSTEM.LCD", "new macros");
    rig.set.Write("MECHANIC.INI", "[new]");
    rig.set.Write("PARAM.DAT", "nAxes=5\r\n");
    rig.set.Write("STATIONS.DAT", "new stations");
    // One queued answer for the config file picker; a second file request would get nullopt.
    rig.files.push_back(rig.set.File("System.cfg"));

    TUpdateDlg* dialog = rig.form->UpdateDialog();
    QVERIFY(dialog != nullptr);
    bool shown = false;
    // The checks run while the dialog is up; clicking OK starts the update.
    test::WhenShown(dialog, [&] {
      shown = true;
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Update firmware"));
      QCOMPARE(dialog->ConfigEdit()->text(), Q(rig.set.File("System.cfg")));
      QVERIFY(dialog->FirmwareBox(TFirmwareKind::Exe)->isChecked());
      QCOMPARE(dialog->FirmwareBox(TFirmwareKind::Ini)->text(),
               QStringLiteral("Mechanical &Configuration"));
      QCOMPARE(dialog->FirmwareLabel(TFirmwareKind::Dat)->text(), Q(rig.set.File("PARAM.DAT")));
      QVERIFY(dialog->StationsBox()->isChecked());
      QCOMPARE(dialog->StationsEdit()->text(), Q(rig.set.File("STATIONS.DAT")));
      // No macros in this set: unticked, and a tick by hand does not stay.
      QVERIFY(!dialog->MacrosBox()->isChecked());
      dialog->MacrosBox()->click();
      QVERIFY(!dialog->MacrosBox()->isChecked());
      QVERIFY(!dialog->OtherBox()->isEnabled());
      dialog->OkButton()->click();
    });
    // trigger() runs the dialog and the whole update before it returns.
    rig.form->Item("mRestore")->trigger();

    QVERIFY(shown);
    // Only the config picker was asked; the files it lists are found next to it without more
    // dialogs.
    QCOMPARE(rig.asked,
             Strings{"Select config file. | Config file (*.cfg)|*.cfg|All files (*.*)|*.*"});
    QCOMPARE(rig.host.MessageTexts(), Strings{"Firmware update completed."});
    QCOMPARE(rig.store.Read("BRIMLOK.EXE"), std::string("Version 2.00\r\nnew kernel"));
    QCOMPARE(rig.store.Read("STATIONS.DAT"), std::string("new stations"));
    QCOMPARE(rig.sim->Query("last").value_or(""), std::string("RFV"));
    QVERIFY(!rig.terminal->Terminal().Offline);
    // The chosen config path is remembered for the next time the dialog opens.
    QCOMPARE(rig.form->BackupDialogFileName(), rig.set.File("System.cfg"));
  }

  void backupIntoAFolderMadeFromTheBrowser() {
    TRig rig;
    QVERIFY(rig.online);
    // Path() ends with a separator (see the substr below), so this names a subfolder.
    const std::string made = rig.backups.Path() + "robot1";
    // The browser's own button first, then the folder it opened at again.
    rig.folders.push_back({TFolderDialogResult::TAnswer::Button, rig.backups.Path()});
    rig.folders.push_back({TFolderDialogResult::TAnswer::Chosen, made});
    rig.host.InputNext(made);
    rig.form->Item("mBackup")->trigger();

    // The browser first opens at the application folder with its trailing separator removed.
    const std::string appFolder = rig.dir.Path().substr(0, rig.dir.Path().size() - 1);
    QCOMPARE(rig.asked, (Strings{"Select Backup Folder | " + appFolder + " | Create new folder",
                                 "Select Backup Folder | " + made + " | Create new folder"}));
    QCOMPARE(rig.form->BackupFolder(), made);
    QCOMPARE(rig.host.MessageTexts(), Strings{"Firmware backup completed."});
    // Each backed-up file must match the simulator's copy byte for byte.
    for (const char* name : {"BRIMLOK.EXE", "SYSTEM.LCD", "MECHANIC.INI", "PARAM.DAT", "System.cfg",
                             "KPLSAVE.MAC", "STATIONS.DAT"}) {
      QCOMPARE(test::ReadFile(made + "/" + name), rig.store.Read(name));
    }
  }
};

}  // namespace rr

// QTEST_MAIN creates the application object and runs this suite.
QTEST_MAIN(rr::FirmwareUpdateTest)
#include "FirmwareUpdateTest.moc"
