// The main window with terminal windows in it: the default terminal, new
// connections, the window picker, the offline refusal, closing and the
// hidden Stop, against the controller simulator on loopback.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "config/Configuration.h"
#include "app/ui/MDIChildListDlg.h"
#include "app/ui/MainForm.h"
#include "common/Constants.h"
#include "common/ui/ChildFrame.h"
#include "link/ui/PortSetForm.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/UiTestSupport.h"
#include "support/TestHost.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

namespace {

// Only the first occurrence of `from` is replaced, and text without it comes back unchanged, so a
// pattern that no longer matches the default configuration leaves the default in force. For
// example, Replace("DefTerminal=ON\r\n", "DefTerminal=ON", "DefTerminal=neON") gives
// "DefTerminal=neON\r\n".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Each slot builds its own TRig, so every case starts from a fresh temporary folder, test host and
// main window. Terminals are either bare (named but never connected) or connected to a TSimulator
// over TCP.
class MainFormTerminalTest : public QObject {
  Q_OBJECT

  struct TRig {
    // `defTerminal` and `preset` shape the configuration's default terminal.
    explicit TRig(const std::string& defTerminal = "ON", const std::string& preset = {}) {
      // The limit is set before the form exists, so it already holds when the default terminal
      // connects on show.
      host.TestClock().SetRealWaitLimit(2000);
      std::string text = DefaultConfigText();
      // The configuration's default text holds "DefTerminal=ON". The value swapped in here decides
      // whether showing the form opens a terminal.
      text = Replace(text, "DefTerminal=ON", "DefTerminal=" + defTerminal);
      // The default terminal is pointed at a new port entry 17, named Sim, which is placed just
      // before Port16. The trailing "\r\n" in "DefPort=1\r\n" keeps the pattern from also matching
      // a longer value such as DefPort=10.
      if (!preset.empty()) {
        text = Replace(text, "DefPort=1\r\n", "DefPort=17\r\n");
        text = Replace(text, "DefName=DefTerminal", "DefName=Sim");
        text = Replace(text, "Port16=", "Port17=" + preset + "\r\nPort16=");
      }
      // The file must be in the folder before TConfiguration::Open reads it. The extra "\r\n" ends
      // the last line.
      dir.Write("REZedad.ini", text + "\r\n");
      auto config = TConfiguration::Open(dir.Path(), {});
      // The host takes the raw pointer before ownership moves into the form. The destructor body
      // clears it before members are destroyed, and `form` (declared last) goes first, so the host
      // never holds a dangling pointer.
      host.SetConfiguration(config.get());
      form = std::make_unique<TMainForm>(dir.Path(), std::move(config));
    }
    ~TRig() { host.SetConfiguration(nullptr); }

    // A terminal window that is not connected, named `name`.
    TTerminalForm* Terminal(const std::string& name) {
      // Setting TerminalName directly skips the connection dialog, so tests get named terminals
      // without a simulator.
      TTerminalForm* terminal = form->CreateTerminal();
      terminal->Terminal().TerminalName = name;
      return terminal;
    }
    bool Enabled(const char* item) const { return form->Item(item)->isEnabled(); }

    // `dir` is declared first, so it is destroyed last, after the form that works in its folder.
    test::TTempDir dir;
    test::TTestHost host;
    std::unique_ptr<TMainForm> form;
  };

 private slots:
  // The match is exact in case and spacing. Of "ON", "ne on", "neON" and "ne ON", only the last
  // opens a terminal. CanQuit is polled because the startup work runs after show.
  void theDefaultTerminalOpensOnlyForExactlyNeOn() {
    test::TSimulator sim;
    for (const char* value : {"ON", "ne on", "neON"}) {
      TRig rig(value, sim.TcpPreset());
      rig.form->show();
      QTRY_VERIFY(rig.form->CanQuit());
      QVERIFY2(rig.form->Terminals().empty(), value);
      QVERIFY(!rig.Enabled("Tools1"));
    }
    TRig rig("ne ON", sim.TcpPreset());
    // Before show the startup work is still pending, so the form must not allow quitting yet.
    QVERIFY(!rig.form->CanQuit());
    rig.form->show();
    QTRY_VERIFY(rig.form->CanQuit());
    QCOMPARE(rig.form->Terminals().size(), std::size_t{1});
    TTerminalForm* terminal = rig.form->Terminals().front();
    QCOMPARE(rig.form->CurrentTerminal(), terminal);
    QCOMPARE(terminal->TerminalName(), std::string("Sim"));
    QCOMPARE(terminal->Terminal().Preset, sim.TcpPreset());
    QVERIFY(!terminal->Terminal().Offline);
    QVERIFY(rig.Enabled("Tools1"));
  }

  // The first showing enters the in-use name T1, and accepting it brings the warning and a second
  // showing. The handler re-arms itself through the event loop, and on the next showing `shown` is
  // 2, so the else branch picks the free name T2 with the simulator preset.
  void aNameInUseKeepsTheConnectionDialogOpen() {
    test::TSimulator sim;
    TRig rig;
    rig.form->show();
    rig.Terminal("T1");
    TPortSetForm* dialog = rig.form->PortSetForm();
    int shown = 0;
    std::function<void()> answer = [&] {
      ++shown;
      if (shown == 1) {
        dialog->NameEdit()->setText(QStringLiteral("T1"));
        // The next showing, after the warning, takes a free name.
        QTimer::singleShot(0, dialog, [&] { test::WhenShown(dialog, answer); });
      } else {
        dialog->NameEdit()->setText(QStringLiteral("T2"));
        dialog->PresetBox()->setEditText(QString::fromStdString(sim.TcpPreset()));
      }
      dialog->accept();
    };
    test::WhenShown(dialog, answer);
    // NewConnection returns only once the dialog is finally accepted or rejected. shown == 2
    // proves it reopened exactly once.
    rig.form->NewConnection();
    QCOMPARE(shown, 2);
    QCOMPARE(rig.host.MessageTexts(),
             std::vector<std::string>{"Terminal name \"T1\" already in use."});
    // Terminals are listed in creation order, so index 1 is the new T2 after the bare T1.
    const auto terminals = rig.form->Terminals();
    QCOMPARE(terminals.size(), std::size_t{2});
    QCOMPARE(terminals[1]->TerminalName(), std::string("T2"));
    QCOMPARE(rig.form->CurrentTerminal(), terminals[1]);
    QVERIFY(!terminals[1]->Terminal().Offline);

    // Cancel creates nothing.
    test::WhenShown(dialog, [dialog] { dialog->reject(); });
    rig.form->NewConnection();
    QCOMPARE(rig.form->Terminals().size(), std::size_t{2});
  }

  // The terminals are listed in creation order, and the active one is preselected. After three
  // creations the last one, Third, is current.
  void thePickerAsksOnlyAmongSeveralTerminals() {
    TRig rig;
    rig.form->show();
    TTerminalForm* first = rig.Terminal("First");
    TTerminalForm* second = rig.Terminal("Second");
    TTerminalForm* third = rig.Terminal("Third");
    QCOMPARE(rig.form->CurrentTerminal(), third);

    TMDIChildListDlg* picker = rig.form->ChildListDialog();
    QStringList listed;
    int preselected = -1;
    test::WhenShown(picker, [&] {
      for (int i = 0; i < picker->ChildListBox()->count(); ++i) {
        listed << picker->ChildListBox()->item(i)->text();
      }
      preselected = picker->ChildListBox()->currentRow();
      picker->ChildListBox()->setCurrentRow(1);
      picker->OKBtn()->click();
    });
    QVERIFY(rig.form->PickWindow(TTerminalForm::kTag));
    QCOMPARE(picker->windowTitle(), QStringLiteral("Select Terminal window."));
    QCOMPARE(listed, (QStringList{"First", "Second", "Third"}));
    // The active terminal is offered first: Enter alone keeps working on it.
    QCOMPARE(preselected, 2);
    QCOMPARE(rig.form->PickedWindow(), second);
    QCOMPARE(rig.form->CurrentTerminal(), second);

    // OK alone takes the row offered: the current terminal when the active
    // window is no terminal.
    QMdiSubWindow* other = rig.form->MdiArea()->addSubWindow(new QWidget);
    // Kind 100 is not the terminal tag, so activating this window leaves CurrentTerminal at
    // Second. The picker then preselects Second's row, which is 1.
    other->setProperty(TMainForm::kKindProperty, 100);
    other->show();
    rig.form->MdiArea()->setActiveSubWindow(other);
    QCOMPARE(rig.form->CurrentTerminal(), second);
    test::WhenShown(picker, [&] {
      preselected = picker->ChildListBox()->currentRow();
      picker->OKBtn()->click();
    });
    QVERIFY(rig.form->PickWindow(TTerminalForm::kTag));
    QCOMPARE(preselected, 1);
    QCOMPARE(rig.form->PickedWindow(), second);
    other->close();

    // OK without a row: true, but nothing picked; Cancel: false.
    test::WhenShown(picker, [picker] {
      picker->ChildListBox()->clearSelection();
      picker->OKBtn()->click();
    });
    QVERIFY(rig.form->PickWindow(TTerminalForm::kTag));
    QVERIFY(rig.form->PickedWindow() == nullptr);
    test::WhenShown(picker, [picker] { picker->CancelBtn()->click(); });
    QVERIFY(!rig.form->PickWindow(TTerminalForm::kTag));

    // With one terminal left it is used without asking, and the current
    // terminal stays what it was.
    rig.form->SetCurrentTerminal(second);
    // Frames are removed from the event loop, so the count is polled.
    second->parentWidget()->close();
    third->parentWidget()->close();
    QTRY_COMPARE(rig.form->Terminals().size(), std::size_t{1});
    // With the current terminal cleared and one terminal left, no picker is armed. PickWindow must
    // return First without showing a dialog and without making it current.
    rig.form->SetCurrentTerminal(nullptr);
    QVERIFY(rig.form->PickWindow(TTerminalForm::kTag));
    QCOMPARE(rig.form->PickedWindow(), first);
    QVERIFY(rig.form->CurrentTerminal() == nullptr);
    // No window of a kind: false, nothing shown.
    QVERIFY(!rig.form->PickWindow(104));
  }

  // TerminalForCommand gives null and a warning naming the terminal while it is offline, and the
  // terminal itself once Offline is cleared.
  void anOfflineTerminalRefusesTheCommand() {
    TRig rig;
    rig.form->show();
    TTerminalForm* terminal = rig.Terminal("Robot 1");
    terminal->Terminal().Offline = true;
    QVERIFY(rig.form->TerminalForCommand() == nullptr);
    QCOMPARE(rig.host.MessageTexts(),
             std::vector<std::string>{"The terminal Robot 1 is offline."});
    QCOMPARE(rig.host.Messages()[0].Icon, TMsgIcon::Warning);
    terminal->Terminal().Offline = false;
    QCOMPARE(rig.form->TerminalForCommand(), terminal);
  }

  void theCurrentTerminalPassesOnAndTheMenusFollow() {
    TRig rig;
    rig.form->show();
    TTerminalForm* first = rig.Terminal("A");
    TTerminalForm* second = rig.Terminal("B");
    QVERIFY(rig.Enabled("Tools1"));
    QVERIFY(rig.Enabled("UploadMacro1"));
    QVERIFY(!rig.Enabled("FileSaveItem"));  // a terminal is no document
    // SetBusy turns off the items that need a terminal even while terminals exist.
    rig.form->SetBusy(true);
    QVERIFY(!rig.Enabled("Tools1"));
    QVERIFY(!rig.Enabled("UploadMacro1"));
    rig.form->SetBusy(false);

    // Closing the current terminal hands the current role to the one left. Closing the last leaves
    // none, and the menus catch up once the close has been processed.
    second->parentWidget()->close();
    QCOMPARE(rig.form->CurrentTerminal(), first);
    first->parentWidget()->close();
    QVERIFY(rig.form->CurrentTerminal() == nullptr);
    QTRY_VERIFY(!rig.Enabled("Tools1"));
    QTRY_VERIFY(!rig.Enabled("Window1"));
  }

  // A close is refused both while a terminal reports OperationBusy (the terminal stays) and while
  // CanQuit is false. Only with both cleared does close return true.
  void closingWaitsForBusyTerminalsAndForCanQuit() {
    TRig rig;
    rig.form->show();
    QTRY_VERIFY(rig.form->CanQuit());
    TTerminalForm* terminal = rig.Terminal("Busy");
    terminal->Terminal().OperationBusy = true;  // a transfer is running
    QVERIFY(!rig.form->close());
    QCOMPARE(rig.form->Terminals().size(), std::size_t{1});
    terminal->Terminal().OperationBusy = false;
    rig.form->SetCanQuit(false);  // a desktop is being loaded
    QVERIFY(!rig.form->close());
    rig.form->SetCanQuit(true);
    QVERIFY(rig.form->close());
  }

  void aTerminalRollsUpToItsTitleBarAndDownAgain() {
    TRig rig;
    rig.form->show();
    TTerminalForm* terminal = rig.Terminal("Rolling");
    QMdiSubWindow* frame = rig.form->MdiArea()->subWindowList().front();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    frame->setGeometry(10, 20, 500, 330);
    const int client = terminal->height();
    QVERIFY(client > 0);
    auto* tracker = frame->findChild<TChildFrame*>();
    QVERIFY(tracker != nullptr);
    QCOMPARE(tracker->NormalBounds(), QRect(10, 20, 500, 330));

    // A right click on the title bar folds the client away, another brings
    // it back to the height it had.
    const QPoint title(frame->width() / 2, terminal->geometry().top() / 2);
    QTest::mouseClick(frame, Qt::RightButton, Qt::NoModifier, title);
    QCOMPARE(terminal->height(), 0);
    QCOMPARE(tracker->RolledHeight(), client);
    QTest::mouseClick(frame, Qt::RightButton, Qt::NoModifier, title);
    QCOMPARE(terminal->height(), client);

    // A maximised window keeps the bounds it had in the normal state.
    frame->showMaximized();
    QCOMPARE(tracker->NormalBounds().size(), QSize(500, 330));
  }

  // Test1 is the hidden Stop item. STP must reach the simulator even while a transaction begun on
  // the terminal is still open.
  void theHiddenStopGoesStraightToTheCurrentTerminal() {
    test::TSimulator sim;
    TRig rig;
    rig.form->show();
    TTerminalForm* terminal = rig.form->CreateTerminal();
    QVERIFY(terminal->Connect("Sim", sim.TcpPreset(), true));
    terminal->Terminal().BeginTransaction(0);  // even while a transaction waits
    rig.form->Item("Test1")->trigger();
    terminal->Terminal().EndTransaction();
    QCOMPARE(sim.Query("last").value_or(""), std::string("STP"));
  }
};

}  // namespace rr

QTEST_MAIN(rr::MainFormTerminalTest)
#include "MainFormTerminalTest.moc"
