// The script window in the main window against the controller simulator:
// typed, run once with its times listed, stopped in the middle of a motion
// by its button and by F9, kept open while it runs, saved and opened again.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>
#include <deque>
#include <memory>

#include "app/MenuState.h"
#include "app/ui/MainForm.h"
#include "common/ByteStream.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "script/ScriptRunner.h"
#include "script/ui/ScriptForm.h"
#include "support/MainWindowRig.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

namespace {

using Strings = std::vector<std::string>;

constexpr const char* kScriptFilter =
    "Script files (*.SPT)|*.SPT|Text files (TXT)|*.TXT|All files|*.*";

// What the timing list shows, a row per line: "caption;time;avg".
Strings ListRows(const QTreeWidget& list) {
  Strings rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list.topLevelItem(i);
    rows.push_back((item->text(0) + ";" + item->text(1) + ";" + item->text(2)).toStdString());
  }
  return rows;
}

Strings RunnerRows(const TScriptRunner& runner) {
  Strings rows;
  for (const TTimingRow& row : runner.Rows()) {
    rows.push_back(row.Caption + ";" + std::to_string(row.Time) + ";" +
                   std::to_string(row.AvgTime));
  }
  return rows;
}

}  // namespace

class ScriptFormTest : public QObject {
  Q_OBJECT

  // The main window with scripted file dialogs and one terminal, "Sim",
  // connected to the simulator on loopback.
  struct TRig : test::TMainWindowRig {
    TRig() { ConnectSimulator(test::TSimulator::TTransport::Tcp, Strings{"--no-ftp"}); }

    // Script, New, and the lines typed into its editor.
    TScriptForm* NewScript(const Strings& lines) {
      form->Item("NewScript")->trigger();
      auto* script = qobject_cast<TScriptForm*>(form->ActiveDocument());
      if (script == nullptr) return nullptr;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) QTest::keyClick(script->Memo(), Qt::Key_Return);
        QTest::keyClicks(script->Memo(), QString::fromStdString(lines[i]));
      }
      return script;
    }
    std::string History() { return sim->Query("history").value_or("<silent>"); }
    bool SimMoving() {
      const auto stats = sim->Query("stats motion");
      return stats && stats->find("moving=1") != std::string::npos;
    }
  };

  // The history of the controller from the last motion on.
  static std::string FromLastMotion(const std::string& history, const std::string& motion) {
    const auto at = history.rfind(motion);
    return at == std::string::npos ? "<no motion>" : history.substr(at);
  }

 private slots:
  void aTypedScriptRunsOnceAndListsItsTimes() {
    TRig rig;
    QVERIFY(rig.online);
    QVERIFY(rig.sim->Control("motion 2"));
    const Strings lines = {
        "INIT", "SVN", "LOOP", "// the cycle", "MVA 1 | to the aligner", "RFV | the version"};
    TScriptForm* script = rig.NewScript(lines);
    QVERIFY(script != nullptr);
    QCOMPARE(script->windowTitle(), QStringLiteral("script  [NoName1]"));
    QCOMPARE(script->Lines(), lines);
    // Idle: only Run; the defaults of the panel.
    QVERIFY(script->RunButton()->isEnabled());
    QVERIFY(!script->StepButton()->isEnabled());
    QVERIFY(!script->StopButton()->isEnabled());
    QVERIFY(script->LoopBox()->isChecked());
    QVERIFY(script->NotificationButton()->isChecked());
    QCOMPARE(script->MaskEdit()->text(), QStringLiteral("0080"));
    QCOMPARE(script->TimingList()->headerItem()->text(2), QStringLiteral("Avg Time"));

    script->LoopBox()->click();
    script->PollingButton()->click();
    // What the window shows while the motion runs.
    bool seen = false;
    rig.host.OnProcessEvents([&] {
      if (seen || script->Runner().CurrentRow() != 4) return;
      seen = true;
      QVERIFY(!script->RunButton()->isEnabled());
      QVERIFY(script->StepButton()->isEnabled());
      QVERIFY(script->StopButton()->isEnabled());
      QVERIFY(!script->Memo()->isEnabled());
      QCOMPARE(script->TimingList()->topLevelItemCount(), static_cast<int>(lines.size()) + 1);
      QCOMPARE(script->TimingList()->currentItem(), script->TimingList()->topLevelItem(4));
    });
    script->RunButton()->click();
    rig.host.OnProcessEvents({});
    QVERIFY(seen);
    QVERIFY(!script->Runner().Running());
    QCOMPARE(rig.host.MessageTexts(), Strings{});

    // The remark is cut from the plain command, kept on the motion; the
    // controller was polled until the motion ended.
    const std::string history = rig.History();
    QVERIFY2(history.rfind("SVN|MVA 1 | to the aligner|STA", 0) == 0, history.c_str());
    QVERIFY2(history.size() > 5 && history.substr(history.size() - 5) == "|RFV ", history.c_str());

    // The list shows what the runner timed, the total row last.
    const Strings shown = ListRows(*script->TimingList());
    QCOMPARE(shown, RunnerRows(script->Runner()));
    QCOMPARE(shown.front(), std::string("INIT;0;0"));
    QCOMPARE(shown.back().substr(0, 18), std::string("TOTAL (Sycles: 1);"));
    // A polled motion takes at least the first half second and one poll.
    QVERIFY(script->Runner().Rows()[4].Time >= 600);
    QCOMPARE(script->TimingList()->topLevelItem(1)->textAlignment(1),
             static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(rig.dir.Read(TScriptRunner::kLogFileName),
             TScriptRunner::LogText(script->Runner().Rows()));

    // Idle again.
    QVERIFY(script->RunButton()->isEnabled());
    QVERIFY(!script->StepButton()->isEnabled());
    QVERIFY(!script->StopButton()->isEnabled());
    QVERIFY(script->Memo()->isEnabled());
  }

  void stopInTheMiddleOfAMotionReachesTheController_data() {
    QTest::addColumn<bool>("byF9");
    QTest::newRow("Stop button") << false;
    QTest::newRow("F9") << true;
  }
  void stopInTheMiddleOfAMotionReachesTheController() {
    QFETCH(bool, byF9);
    TRig rig;
    QVERIFY(rig.online);
    // A motion that ends only when stopped, awaited by notification.
    QVERIFY(rig.sim->Control("motion forever"));
    TScriptForm* script = rig.NewScript({"INF1", "MVA 1", "RFV"});
    QVERIFY(script != nullptr);
    bool pressed = false;
    rig.host.OnProcessEvents([&] {
      if (pressed || script->Runner().CurrentRow() != 1 || !rig.SimMoving()) return;
      pressed = true;
      if (byF9) {
        rig.form->Item("Test1")->trigger();
      } else {
        script->StopButton()->click();
      }
    });
    script->RunButton()->click();
    rig.host.OnProcessEvents({});
    QVERIFY(pressed);
    QVERIFY(!script->Runner().Running());
    QCOMPARE(rig.host.MessageTexts(), Strings{});

    // The stop came while the robot moved, and nothing followed it.
    const std::string tail = FromLastMotion(rig.History(), "MVA 1");
    QVERIFY2(tail == "MVA 1|STP", tail.c_str());
    QVERIFY(!rig.SimMoving());
    QCOMPARE(ListRows(*script->TimingList()), RunnerRows(script->Runner()));
    QVERIFY(script->RunButton()->isEnabled());
    QVERIFY(!script->StopButton()->isEnabled());
  }

  void neitherTheScriptNorItsTerminalClosesWhileItRuns_data() {
    QTest::addColumn<bool>("closeTerminal");
    QTest::newRow("script window") << false;
    QTest::newRow("terminal window") << true;
  }
  void neitherTheScriptNorItsTerminalClosesWhileItRuns() {
    QFETCH(bool, closeTerminal);
    TRig rig;
    QVERIFY(rig.online);
    QVERIFY(rig.sim->Control("motion forever"));
    TScriptForm* script = rig.NewScript({"INF1", "MVA 1"});
    QVERIFY(script != nullptr);
    QPointer<QWidget> scriptFrame = script->parentWidget();
    QPointer<QWidget> terminalFrame = rig.terminal->parentWidget();
    bool closed = false;
    bool refused = false;
    rig.host.OnProcessEvents([&] {
      if (closed || script->Runner().CurrentRow() != 1 || !rig.SimMoving()) return;
      closed = true;
      refused = !(closeTerminal ? terminalFrame : scriptFrame)->close();
    });
    // The message comes once the stop has reached the controller and the
    // run is over, so that no box holds the stop back.
    std::string historyAtMessage;
    bool runningAtMessage = true;
    rig.host.OnMessage([&](const test::TRecordedMessage&) {
      historyAtMessage = FromLastMotion(rig.History(), "MVA 1");
      runningAtMessage = script->Runner().Running();
    });
    script->RunButton()->click();
    rig.host.OnProcessEvents({});
    rig.host.OnMessage({});
    QVERIFY(closed);
    QVERIFY(refused);
    QCOMPARE(historyAtMessage, std::string("MVA 1|STP"));
    QVERIFY(!runningAtMessage);
    // The user is told, the script stops, and both windows stay.
    QCOMPARE(rig.host.MessageTexts(), Strings{"Stop the running script: script  [NoName1]"});
    QCOMPARE(rig.host.Messages().front().Icon, TMsgIcon::None);
    QVERIFY(!script->Runner().Running());
    QCOMPARE(FromLastMotion(rig.History(), "MVA 1"), std::string("MVA 1|STP"));
    QCOMPARE(rig.Windows(), 2);
    QVERIFY(!rig.terminal->IsClosed());

    // Once the run is over both close (the typed script unsaved).
    rig.host.AnswerNext(mbNo);
    QVERIFY(scriptFrame->close());
    QVERIFY(terminalFrame->close());
    QTRY_COMPARE(rig.Windows(), 0);
  }

  void aTerminalNameThatNoWindowHasEndsTheRun() {
    TRig rig;
    QVERIFY(rig.online);
    TScriptForm* script = rig.NewScript({"Sim:RFV", "Nobody:RFV", "RFV"});
    QVERIFY(script != nullptr);
    script->LoopBox()->click();
    script->RunButton()->click();
    QCOMPARE(rig.host.MessageTexts(), Strings{"Unknowm terminal name = Nobody"});
    QCOMPARE(rig.History(), std::string("RFV"));
    QVERIFY(!script->Runner().Running());
    QVERIFY(script->RunButton()->isEnabled());
    QVERIFY(script->Memo()->isEnabled());
    // The log is written all the same.
    QCOMPARE(rig.dir.Read(TScriptRunner::kLogFileName),
             TScriptRunner::LogText(script->Runner().Rows()));
  }

  void savedAndOpenedAgainByItsExtension() {
    TRig rig;
    const Strings lines = {"INIT", "HOM", "LOOP", "MVA 1 | there", "MVA 2 | back"};
    TScriptForm* script = rig.NewScript(lines);
    QVERIFY(script != nullptr);
    QVERIFY(script->Modified());
    const std::string path = rig.dir.File("cycle.spt");
    rig.answers.push_back(path);
    rig.form->Item("SaveScript")->trigger();  // untitled: Save asks for a name
    QCOMPARE(rig.asked.size(), std::size_t{1});
    QCOMPARE(rig.asked.back().Filter, QString::fromLatin1(kScriptFilter));
    QCOMPARE(rig.asked.back().Folder.toStdString(), rig.form->KindFolders()[4]);
    QVERIFY(!script->Modified());
    QCOMPARE(rig.dir.Read("cycle.spt"),
             std::string("INIT\r\nHOM\r\nLOOP\r\nMVA 1 | there\r\nMVA 2 | back\r\n"));

    // Script, Load preselects the script filter; the file opens by its
    // extension into a script window.
    rig.answers.push_back(path);
    rig.form->Item("LoadScript")->trigger();
    QCOMPARE(rig.asked.back().FilterIndex, 8);
    auto* reopened = qobject_cast<TScriptForm*>(rig.form->ActiveDocument());
    QVERIFY(reopened != nullptr);
    QVERIFY(reopened != script);
    QCOMPARE(reopened->Lines(), lines);
    QCOMPARE(reopened->windowTitle(), QString::fromStdString("script  [" + path + "]"));
    QVERIFY(!reopened->Modified());
    QVERIFY(qobject_cast<TScriptForm*>(rig.form->OpenDocument(path)) != nullptr);

    // The desktop record is the editor's: a window made by its tag takes
    // it back whole.
    TByteWriter out;
    reopened->WriteDesktopState(out);
    auto* restored = qobject_cast<TScriptForm*>(rig.form->NewDocument(kTagScript));
    QVERIFY(restored != nullptr);
    TByteReader in(out.Data());
    restored->ReadDesktopState(in);
    QCOMPARE(restored->Lines(), lines);
    QCOMPARE(restored->FileName(), path);
  }
};

}  // namespace rr

QTEST_MAIN(rr::ScriptFormTest)
#include "ScriptFormTest.moc"
