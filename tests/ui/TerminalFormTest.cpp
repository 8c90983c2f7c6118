// The terminal window with real widgets, against the controller simulator on
// loopback: what a user types, what goes out, what comes back.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QScrollBar>
#include <QtTest>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "support/MemoryConnection.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

class TerminalFormTest : public QObject {
  Q_OBJECT

  // One window per test, connected to a fresh simulator when asked.
  struct TRig {
    explicit TRig(bool connect = true) {
      // The simulator is another process: let waits look at it for real.
      host.TestClock().SetRealWaitLimit(2000);
      TTerminalServices services;
      services.HintList = &hints;
      services.OpenHelp = [this](const std::string& keyword) { helpKeywords.push_back(keyword); };
      form = std::make_unique<TTerminalForm>(std::move(services));
      form->show();
      if (connect) {
        sim = std::make_unique<test::TSimulator>(test::TSimulator::TTransport::Tcp);
        online = form->Connect("Sim", sim->TcpPreset(), true);
      }
    }
    QLineEdit* Entry() const { return form->EntryBox()->lineEdit(); }
    void Type(const QString& text) {
      Entry()->setFocus();
      QTest::keyClicks(Entry(), text);
    }
    void Enter() { QTest::keyClick(Entry(), Qt::Key_Return); }
    QString Output() const { return form->OutputView()->toPlainText(); }
    // Waits until the controller's prompt has answered the typed line.
    bool WaitForPrompt() {
      return QTest::qWaitFor([this] { return form->Terminal().PendingPrompts == 0; }, 5000);
    }
    std::string Last() const { return sim->Query("last").value_or("<silent>"); }

    test::TTestHost host;
    std::vector<std::string> hints;
    std::vector<std::string> helpKeywords;
    std::unique_ptr<test::TSimulator> sim;
    std::unique_ptr<TTerminalForm> form;
    bool online = false;
  };

 private slots:
  void typingALineSendsItAndShowsTheReply() {
    TRig rig;
    QVERIFY(rig.online);
    rig.Type(QStringLiteral("RFV"));
    rig.Enter();
    QVERIFY(rig.Entry()->text().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(rig.Output().contains(QStringLiteral("QX7P-")), 5000);
    QVERIFY(rig.WaitForPrompt());
    QCOMPARE(rig.Last(), std::string("RFV"));
    QCOMPARE(rig.form->EntryBox()->count(), 1);
    QCOMPARE(rig.form->EntryBox()->itemText(0), QStringLiteral("RFV"));
  }

  void aSecondEnterBeforeThePromptSendsNothing() {
    TRig rig;
    QVERIFY(rig.online);
    // A slow controller: its reply takes a while to reach the prompt.
    QVERIFY(rig.sim->Control("slow 40"));
    rig.Type(QStringLiteral("RFV"));
    rig.Enter();
    rig.Type(QStringLiteral("STA"));
    rig.Enter();
    QCOMPARE(rig.Entry()->text(), QStringLiteral("STA"));  // still there, not sent
    QVERIFY(rig.WaitForPrompt());
    QCOMPARE(rig.Last(), std::string("RFV"));
    // After the prompt the same Enter goes out.
    QVERIFY(rig.sim->Control("slow 0"));
    rig.Enter();
    QVERIFY(rig.WaitForPrompt());
    QCOMPARE(rig.Last(), std::string("STA"));
  }

  void anEmptyLineSendsALoneReturnAndTheSameLineTwiceIsOneEntry() {
    TRig rig;
    QVERIFY(rig.online);
    const auto linesSeen = [&rig] { return rig.sim->Query("stats").value_or(""); };
    const std::string before = linesSeen();
    rig.Enter();
    QVERIFY(rig.WaitForPrompt());
    QVERIFY(linesSeen() != before);  // one more line reached the controller
    QCOMPARE(rig.form->EntryBox()->count(), 0);

    for (int i = 0; i < 2; ++i) {
      rig.Type(QStringLiteral("STA"));
      rig.Enter();
      QVERIFY(rig.WaitForPrompt());
    }
    QCOMPARE(rig.form->EntryBox()->count(), 1);
  }

  void historyKeysWalkTheSentLines() {
    TRig rig;
    QVERIFY(rig.online);
    for (const char* line : {"AAA", "BBB", "CCC"}) {
      rig.Type(QString::fromLatin1(line));
      rig.Enter();
      QVERIFY(rig.WaitForPrompt());
    }
    // Up from an empty line shows the newest, then older ones, stopping at
    // the oldest; Down goes back towards the newest.
    const struct {
      Qt::Key key;
      const char* shown;
    } steps[] = {{Qt::Key_Up, "CCC"},  {Qt::Key_Up, "BBB"},   {Qt::Key_Up, "AAA"},
                 {Qt::Key_Up, "AAA"},  {Qt::Key_Down, "BBB"}, {Qt::Key_Down, "CCC"},
                 {Qt::Key_Down, "CCC"}};
    for (const auto& step : steps) {
      QTest::keyClick(rig.Entry(), step.key);
      QCOMPARE(rig.Entry()->text(), QString::fromLatin1(step.shown));
    }
  }

  void hintsFollowTheFirstThreeCharactersInAnyCase() {
    TRig rig(false);
    rig.hints = {"SVN  Servo on", "SVF  Servo off", "RFV  Read the firmware version"};
    const struct {
      const char* typed;
      const char* hint;
    } cases[] = {
        {"svf", "SVF  Servo off"},
        {"Rfv 1", "RFV  Read the firmware version"},
        {"sv", "Press F1 for help."},
        {"XYZ", "Press F1 for help."},
    };
    for (const auto& c : cases) {
      rig.Entry()->clear();
      rig.Type(QString::fromLatin1(c.typed));
      QCOMPARE(rig.form->HintText(), QString::fromLatin1(c.hint));
    }
    // F1 asks for help at the first three characters, upper-cased.
    rig.Entry()->clear();
    rig.Type(QStringLiteral("svn 1"));
    QTest::keyClick(rig.Entry(), Qt::Key_F1);
    QCOMPARE(rig.helpKeywords, std::vector<std::string>{"SVN"});
  }

  void theViewIsTrimmedAboveAThousandLines() {
    TRig rig(false);
    TTextTerminalView& view = rig.form->View();
    for (int i = 1; i <= 1000; ++i) view.AddLine("line " + std::to_string(i));
    rig.form->StatusTick();
    QCOMPARE(view.LineCount(), 1000);
    view.AddLine("line 1001");
    rig.form->StatusTick();
    QCOMPARE(view.LineCount(), 900);
    QCOMPARE(rig.form->OutputView()->document()->firstBlock().text(), QStringLiteral("line 102"));
    QCOMPARE(view.LastLine(), std::string("line 1001"));

    // Lines that come faster than the ticks trim never pile up.
    for (int i = 1002; i <= 6000; ++i) view.AddLine("line " + std::to_string(i));
    QVERIFY(view.LineCount() <= TTerminalForm::kMaxViewLines + TTerminalForm::kTrimmedLines);
    QCOMPARE(view.LastLine(), std::string("line 6000"));
    rig.form->StatusTick();
    QVERIFY(view.LineCount() <= TTerminalForm::kMaxViewLines);
  }

  void controllerTextIsPlainTextNeverMarkup() {
    TRig rig;
    QVERIFY(rig.online);
    QVERIFY(rig.sim->Control("say <b>bold</b> &amp; <i>"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.Output().contains(QStringLiteral("<b>bold</b> &amp; <i>")), 5000);
  }

  void pauseTogglesTheControllersPauseState() {
    TRig rig;
    QVERIFY(rig.online);
    // The controller is not paused: ".fPause" answers "0", so F2 pauses it.
    rig.Entry()->setFocus();
    QTest::keyClick(rig.Entry(), Qt::Key_F2);
    QCOMPARE(rig.Last(), std::string(".fPause=1"));
    rig.form->Pause();
    QCOMPARE(rig.Last(), std::string(".fPause=0"));
    // The other function keys, from the output view as well.
    QTest::keyClick(rig.form->OutputView(), Qt::Key_F7);
    QCOMPARE(rig.Last(), std::string("SVN"));
    QTest::keyClick(rig.Entry(), Qt::Key_F8);
    QCOMPARE(rig.Last(), std::string("SVF"));
    QTest::keyClick(rig.Entry(), Qt::Key_F9);
    QTRY_COMPARE_WITH_TIMEOUT(rig.Last(), std::string("STP"), 5000);
  }

  void logFileKeepsTheDialogueAndAppendsOnNo() {
    TRig rig;
    QVERIFY(rig.online);
    test::TTempDir dir;
    const std::string path = dir.Path() + "session.log";
    dir.Write("session.log", "old content\n");

    rig.host.AnswerNext(mbNo);
    QVERIFY(rig.form->OpenLogFile(path));
    QCOMPARE(
        rig.host.MessageTexts(),
        std::vector<std::string>{"Yes to create new file or No to append old file " + path + "."});
    QVERIFY(
        rig.form->windowTitle().endsWith(QString::fromStdString(": Online. Logging to " + path)));
    rig.form->StatusTick();
    QVERIFY(rig.form->windowTitle().contains(QStringLiteral(", Logging to ")));
    rig.Type(QStringLiteral("RFV"));
    rig.Enter();
    QVERIFY(rig.WaitForPrompt());
    rig.form->Terminal().SendCommand("STA\r");
    // Ctrl+C and Ctrl+X go out at once as single bytes, not as copy and cut.
    QTest::keyClick(rig.Entry(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(rig.Entry(), Qt::Key_X, Qt::ControlModifier);
    rig.form->CloseLog();
    QVERIFY(!rig.form->LogBox()->isChecked());
    QCOMPARE(rig.form->windowTitle(), QStringLiteral("Sim: Online. Log file is closed."));

    const std::string log = test::ReadFile(path);
    QVERIFY2(log.rfind("old content\n\nLog start time: ", 0) == 0, log.c_str());
    // Both directions: the typed line's echo and reply, and the
    // transaction's command and its raw reply with the prompt.
    QVERIFY2(log.find("RFV\r") != std::string::npos, log.c_str());
    QVERIFY2(log.find("QX7P-") != std::string::npos, log.c_str());
    QVERIFY2(log.find("STA\r\n") != std::string::npos, log.c_str());
    QVERIFY2(log.find("\x03\x18") != std::string::npos, log.c_str());
    QVERIFY2(log.find("\nLog stop time: ") != std::string::npos, log.c_str());

    // Yes starts the file anew; Cancel leaves no log open.
    rig.host.AnswerNext(mbYes);
    QVERIFY(rig.form->OpenLogFile(path));
    rig.form->CloseLog();
    QVERIFY(test::ReadFile(path).rfind("\nLog start time: ", 0) == 0);
    rig.host.AnswerNext(mbCancel);
    {
      // As after the box was ticked and the file chosen in the dialog.
      const QSignalBlocker quiet(rig.form->LogBox());
      rig.form->LogBox()->setChecked(true);
    }
    QVERIFY(!rig.form->OpenLogFile(path));
    QVERIFY(!rig.form->Logging());
    QVERIFY(!rig.form->LogBox()->isChecked());
  }

  void aLogThatCannotBeOpenedIsReported() {
    TRig rig(false);
    QVERIFY(!rig.form->OpenLogFile("/nonexistent-folder/x.log"));
    QCOMPARE(rig.host.Messages().size(), std::size_t{1});
    QVERIFY(rig.host.Messages()[0].Text.find("/nonexistent-folder/x.log") != std::string::npos);
    QVERIFY(!rig.form->Logging());
  }

  void statusCaptionAndOfflineColour() {
    TRig rig;
    QVERIFY(rig.online);
    rig.form->StatusTick();
    QCOMPARE(rig.form->windowTitle(),
             QString::fromStdString("Sim, On line, " + rig.sim->TcpPreset()));
    const QColor online = rig.form->OutputView()->palette().color(QPalette::Base);
    QVERIFY(rig.sim->Control("silent on"));
    rig.form->Terminal().SendCommand("STA\r", 300);
    rig.form->Terminal().PendingPrompts = 1;
    rig.form->StatusTick();
    QCOMPARE(rig.form->windowTitle(),
             QString::fromStdString("Sim, Off line, TimeOut, " + rig.sim->TcpPreset()));
    QVERIFY(rig.form->OutputView()->palette().color(QPalette::Base) != online);
    QCOMPARE(rig.form->Terminal().PendingPrompts, 0);  // a typed line may go again
  }

  void keysTypedWhileATransferRunsSendNothing() {
    TRig rig(false);
    // A link whose transfer is the moment the user presses keys in the
    // terminal: a line and Enter, F9 (Stop), Ctrl+C.
    struct TLink : test::TMemoryConnection {
      std::function<void()> during;
      int SendFile(const std::string& /*local*/, const std::string& /*remote*/) override {
        if (during) during();
        return 0;
      }
    };
    auto owned = std::make_unique<TLink>();
    TLink* link = owned.get();
    link->Open("COM1,9600,8,1");
    link->SetResponder([](const std::string& written) {
      return std::string(written == "a\r" ? "\r\n?" : "\r\n>");
    });
    TTerminal& terminal = rig.form->Terminal();
    terminal.SetLink(std::move(owned));
    terminal.Preset = "COM1,9600,8,1";
    std::string during;
    link->during = [&] {
      const std::size_t before = link->Written.size();
      rig.Type(QStringLiteral("RFV"));
      rig.Enter();
      QTest::keyClick(rig.Entry(), Qt::Key_F9);
      QTest::keyClick(rig.Entry(), Qt::Key_C, Qt::ControlModifier);
      during = link->Written.substr(before);
    };
    test::TTempDir dir;
    dir.Write("K.MAC", "data");
    QVERIFY(terminal.DownloadFile(dir.File("K.MAC"), "K.MAC", true));
    QCOMPARE(during, std::string());
    QCOMPARE(link->Written, std::string(".ver\ra\r.download K.MAC\r\r"));
    // The line waits in the entry line, and may go once the transfer is over.
    QCOMPARE(rig.Entry()->text(), QStringLiteral("RFV"));
    QCOMPARE(terminal.PendingPrompts, 0);
    rig.Enter();
    QVERIFY(link->Written.ends_with("RFV\r"));
  }

  void incomingTextArrivesByNotificationAndIdleCostsNoWakeUps() {
    TRig rig;
    QVERIFY(rig.online);
    // Nothing looks at an idle line on a timer of its own.
    QTest::qWait(50);
    QVERIFY(!rig.form->PollTimer()->isActive());
    // Bytes the controller sends unasked show as they come, many at once
    // included (more than one look takes).
    const std::string line(300, 'x');
    QVERIFY(rig.sim->Control("say " + line + ">"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.Output().contains(QString::fromStdString(line + ">")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form->PollTimer()->isActive(), 2000);

    // A burst of lines is taken in looks of 100 bytes without painting after
    // each: every line arrives, in order, and the view still follows the end.
    rig.form->show();
    for (int n = 1; n <= 300; ++n) QVERIFY(rig.sim->Control("say burst line " + std::to_string(n)));
    QTRY_VERIFY_WITH_TIMEOUT(rig.Output().contains(QStringLiteral("burst line 300")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form->PollTimer()->isActive(), 2000);
    const QStringList shown = rig.Output().split(QLatin1Char('\n'));
    QCOMPARE(shown.filter(QStringLiteral("burst line ")).size(), 300);
    QCOMPARE(shown.indexOf(QStringLiteral("burst line 1")) + 299,
             shown.indexOf(QStringLiteral("burst line 300")));
    const QScrollBar* bar = rig.form->OutputView()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // A controller that hangs up: no look again until the status tick.
    QVERIFY(rig.sim->Control("drop"));
    QTest::qWait(100);
    QVERIFY(!rig.form->PollTimer()->isActive());
    rig.form->StatusTick();
    QVERIFY(!rig.form->PollTimer()->isActive());

    // A terminal whose connection failed watches nothing at all.
    TRig failed(false);
    failed.form->Connect("Nobody", "TCP/IP,127.0.0.1,9", false);
    failed.form->StatusTick();
    QTest::qWait(50);
    QVERIFY(!failed.form->PollTimer()->isActive());
  }

  void theCaptionForgetsTheTimeOutOnceTheControllerSpeaksAgain() {
    TRig rig;
    QVERIFY(rig.online);
    QVERIFY(rig.sim->Control("silent on"));
    rig.form->Terminal().SendCommand("STA\r", 300);
    rig.form->StatusTick();
    QCOMPARE(rig.form->windowTitle(),
             QString::fromStdString("Sim, Off line, TimeOut, " + rig.sim->TcpPreset()));
    QVERIFY(rig.sim->Control("silent off"));
    QVERIFY(rig.sim->Control("say Robot ready>"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.Output().contains(QStringLiteral("Robot ready")), 5000);
    rig.form->Terminal().PollIncoming();
    rig.form->StatusTick();
    QCOMPARE(rig.form->windowTitle(),
             QString::fromStdString("Sim, On line, " + rig.sim->TcpPreset()));
  }

  void desktopRecordRoundTripsAndReconnectsAnOfflineTerminal() {
    TRig rig;
    QVERIFY(rig.online);
    rig.form->Terminal().Offline = true;  // stored offline: still connects
    TByteWriter out;
    rig.form->WriteTerminalState(out);
    QCOMPARE(out.Data().size(), std::size_t{17 + 4 + 101 + 101 + 1 + 1 + 1});
    QCOMPARE(static_cast<unsigned char>(out.Data()[21]), 3u);  // "Sim"
    QCOMPARE(out.Data().substr(22, 3), std::string("Sim"));

    // The simulator serves one connection at a time.
    rig.form->close();
    TRig copy(false);
    TByteReader in(out.Data());
    copy.form->ReadTerminalState(in);
    QVERIFY(in.AtEnd());
    QCOMPARE(copy.form->TerminalName(), std::string("Sim"));
    QCOMPARE(copy.form->Terminal().Preset, rig.sim->TcpPreset());
    QVERIFY(!copy.form->Terminal().Offline);
  }

  void aDamagedDesktopRecordRaisesAReadError() {
    TRig rig(false);
    TByteWriter out;
    rig.form->WriteTerminalState(out);
    std::string bytes = out.Data();
    TByteReader in(std::string_view(bytes).substr(0, 60));
    QVERIFY_THROWS_EXCEPTION(EReadError, rig.form->ReadTerminalState(in));
  }
};

}  // namespace rr

QTEST_MAIN(rr::TerminalFormTest)
#include "TerminalFormTest.moc"
