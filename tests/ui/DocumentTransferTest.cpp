// Macros and parameters between the windows and the controller simulator,
// driven through the main window's menus, over TCP (FTP) and over a
// pseudo-terminal (XModem).
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/ui/ContrFilesDialog.h"
#include "app/ui/MainForm.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "document/ui/Parameters.h"
#include "document/ui/TextEdit.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

namespace {

using Transport = test::TSimulator::TTransport;

// Joins the texts with "|" between them and none at the ends, so {"a", "b"} gives "a|b" and an
// empty list gives "". The tests use it to fold the host's messages into one string, either for a
// failure note or for a single comparison.
std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += (all.empty() ? "" : "|") + text;
  return all;
}

}  // namespace

// Each test builds its own TRig, so no connection, window or simulator state carries over from one
// test to the next.
class DocumentTransferTest : public QObject {
  Q_OBJECT

  struct TRig {
    // For Pty the simulator is started with "--baud 9600", and the serial preset below also asks
    // for 9600, so both ends of the line agree. Over TCP the simulator gets no extra arguments.
    explicit TRig(Transport transport = Transport::Tcp)
        : sim(std::make_unique<test::TSimulator>(
              transport, transport == Transport::Pty ? std::vector<std::string>{"--baud", "9600"}
                                                     : std::vector<std::string>{})) {
      // Bounds how long the test clock really waits, so a transfer that never answers cannot hold
      // up the test for good.
      host.TestClock().SetRealWaitLimit(2000);
      host.SetAppPath(dir.Path());
      auto config = TConfiguration::Open(dir.Path(), {});
      // The host gets a raw pointer to the configuration before ownership moves into the form. The
      // destructor clears that pointer before the form and its configuration are destroyed.
      host.SetConfiguration(config.get());
      form = std::make_unique<TMainForm>(dir.Path(), std::move(config));
      form->show();
      // Every file dialog takes the next queued answer, front first. An empty queue gives nullopt.
      // A queued nullopt is returned as it is, and the request's file name is left alone. A string
      // is written into the request and returned. Answers must therefore be queued before the menu
      // item that opens the dialog is triggered.
      SetFileDialogHandler([this](TFileDialogRequest& request) -> std::optional<std::string> {
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        if (answer) request.FileName = QString::fromStdString(*answer);
        return answer;
      });
      // Each test checks `online` first, so a failed connection stops the test at once instead of
      // failing later in some transfer step.
      terminal = form->CreateTerminal();
      const std::string preset =
          transport == Transport::Tcp ? sim->TcpPreset() : sim->SerialPreset(9600);
      online = terminal->Connect("Sim", preset, true);
      // Clears the commands that connecting produced, so History() reports only what the test
      // itself caused.
      sim->Control("history clear");
    }
    // The handler is removed first because it captures `this`. Every document child's modified
    // mark is then cleared, so closing the windows during teardown has nothing to ask about. Last,
    // the host's configuration pointer is cleared while the form still owns the configuration.
    ~TRig() {
      SetFileDialogHandler(nullptr);
      for (QMdiSubWindow* frame : form->MdiArea()->subWindowList()) {
        if (auto* document = qobject_cast<TCustomMDIChild*>(frame->widget())) {
          document->SetModified(false);
        }
      }
      host.SetConfiguration(nullptr);
    }
    // Makes `window` the active child, as a click on it would.
    void Activate(QWidget* window) {
      // The document's parent widget is its QMdiSubWindow. qobject_cast yields null for any other
      // parent.
      form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window->parentWidget()));
    }
    // A query with no reply becomes "<silent>", so the comparisons fail with a readable value
    // instead of an empty string.
    std::string History() { return sim->Query("history").value_or("<silent>"); }

    // Declared first, so it is built before the form and host that use its path and destroyed
    // after them. The form is built in the constructor body, after the simulator.
    test::TTempDir dir;
    test::TTestHost host;
    std::unique_ptr<test::TSimulator> sim;
    std::unique_ptr<TMainForm> form;
    TTerminalForm* terminal = nullptr;
    bool online = false;
    // File dialog answers, consumed front first by the handler set up in the constructor.
    std::deque<std::optional<std::string>> answers;
  };

  // Upload, edit, save, reopen, download: the whole round of a macro.
  void MacroRound(Transport transport) {
    // Runs the same macro round over the transport given, so the TCP/FTP path and the XModem path
    // are held to the same results.
    TRig rig(transport);
    QVERIFY(rig.online);
    const std::string store = rig.sim->StorePath();
    // The expected text is read straight from the simulator's store. It must not be empty, or the
    // later comparisons would prove nothing.
    const std::string original = test::ReadFile(store + "/KPLSAVE.MAC");
    QVERIFY(!original.empty());

    rig.form->Item("UploadMacro1")->trigger();
    auto* macro = qobject_cast<TTextEdit*>(rig.form->ActiveDocument());
    QVERIFY2(macro != nullptr, Joined(rig.host.MessageTexts()).c_str());
    // A macro fetched from the controller has no file of its own. It comes up untitled and
    // modified, named after the terminal.
    QCOMPARE(macro->FileName(), std::string("(Uploaded from Sim) NoName1"));
    QVERIFY(macro->Modified());
    QVERIFY(macro->Untitled());
    std::string shown;
    // Each line gets "\r\n" back so the rebuilt text can be compared byte for byte with the stored
    // file.
    for (const std::string& line : macro->Lines()) shown += line + "\r\n";
    QCOMPARE(shown, original);
    QVERIFY(!rig.host.ProgressVisible());

    macro->Memo()->appendPlainText(QStringLiteral("; edited on the PC"));
    const std::string path = rig.dir.Path() + "edited.mac";
    // Queued before the trigger: saving an untitled document opens the file dialog, which the
    // handler answers from this queue.
    rig.answers.push_back(path);
    rig.form->Item("SaveMacro")->trigger();  // untitled: asks for a name
    QCOMPARE(macro->FileName(), path);
    QCOMPARE(test::ReadFile(path), original + "; edited on the PC\r\n");
    macro->parentWidget()->close();

    // Reopened from disk, so the download sends the saved file through a titled document rather
    // than the window that was edited.
    auto* reopened = qobject_cast<TTextEdit*>(rig.form->OpenDocument(path));
    QVERIFY(reopened != nullptr);
    rig.Activate(reopened);
    // Cleared again so the check on the history below sees only the download's commands.
    rig.sim->Control("history clear");
    rig.form->Item("DownloadMacro1")->trigger();
    // XModem fills the last block with end-of-file marks.
    std::string stored = test::ReadFile(store + "/KPLSAVE.MAC");
    while (!stored.empty() && stored.back() == '\x1A') stored.pop_back();
    // Over TCP no marks are added, so the trimming loop removes nothing and the same comparison
    // holds for both transports.
    QCOMPARE(stored, original + "; edited on the PC\r\n");
    // The load command ".RMACRO 1" must appear among the commands the simulator received during
    // the download.
    QVERIFY(rig.History().find(".RMACRO 1") != std::string::npos);
    QVERIFY(rig.host.MessageTexts().empty());
    QVERIFY(!rig.host.ProgressVisible());
  }

 private slots:
  void aMacroMakesTheRoundOverTcpAndFtp() { MacroRound(Transport::Tcp); }
  void aMacroMakesTheRoundOverASerialLine() { MacroRound(Transport::Pty); }

  // The simulator refuses ".RMACRO". The file transfer before that command still succeeds, so the
  // file is stored, but the controller's reply reaches the user as the only message.
  void aRefusedMacroLoadShowsTheControllersReply() {
    TRig rig;
    QVERIFY(rig.online);
    QVERIFY(rig.sim->Control("refuse .RMACRO"));
    TTextEdit* macro = rig.form->NewMacro();
    macro->SetLines({"HOM"});
    rig.Activate(macro);
    rig.form->Item("DownloadMacro1")->trigger();
    QCOMPARE(QString::fromStdString(Joined(rig.host.MessageTexts())),
             QStringLiteral("Error: Command refused"));
    QCOMPARE(test::ReadFile(rig.sim->StorePath() + "/KPLSAVE.MAC"), std::string("HOM\r\n"));
    QVERIFY(!rig.host.ProgressVisible());
  }

  // The download sends the lines one at a time. A refused line offers Abort or Ignore, and the run
  // ends with a question about saving, unless it was cancelled before the first line.
  void parametersGoLineByLineWithAbortIgnoreAndCancel() {
    TRig rig;
    QVERIFY(rig.online);
    TParameters* parameters = rig.form->NewParameters();
    parameters->SetLines({"nA=1", "nB=2", "nC=3"});
    rig.Activate(parameters);
    // Resets the history and the messages before each run, so every step below checks only its own
    // commands and boxes.
    const auto download = [&rig] {
      rig.sim->Control("history clear");
      rig.host.ClearMessages();
      rig.form->Item("DownloadParameters1")->trigger();
    };

    // Ignore: every line goes, then the save question.
    QVERIFY(rig.sim->Control("refuseparam 2"));
    // Answers are consumed in order: Ignore for the error box, then No for the save question.
    rig.host.AnswerNext(mbIgnore);
    rig.host.AnswerNext(mbNo);
    download();
    // Each sent line appears in the history with a leading "." and in its order. Ignore lets nC=3
    // go after the refused line.
    QCOMPARE(QString::fromStdString(rig.History() + " / " + Joined(rig.host.MessageTexts())),
             QStringLiteral(".nA=1|.nB=2|.nC=3 / Error line: nB=2|Save parameters?"));
    QCOMPARE(rig.host.MessageTexts(),
             (std::vector<std::string>{"Error line: nB=2", "Save parameters?"}));
    // The error box offers exactly Abort and Ignore.
    QCOMPARE(rig.host.Messages()[0].Buttons, mbAbort | mbIgnore);

    // Abort: "RPR" instead of the rest, the question all the same; Yes saves.
    QVERIFY(rig.sim->Control("refuseparam 2"));
    rig.host.AnswerNext(mbAbort);
    rig.host.AnswerNext(mbYes);
    download();
    // After Abort the rest of the lines are not sent and "RPR" follows. Yes to the save question
    // adds "SVP1".
    QCOMPARE(rig.History(), std::string(".nA=1|.nB=2|RPR|SVP1"));

    // Cancel in the progress dialog before the first line: nothing, and no
    // question.
    rig.host.OnProcessEvents([&rig] { rig.terminal->Terminal().CancelRequested = true; });
    download();
    rig.host.OnProcessEvents(nullptr);
    QCOMPARE(rig.History(), std::string());
    QVERIFY(rig.host.MessageTexts().empty());
    QVERIFY(!rig.terminal->Terminal().CancelRequested);
  }

  // The upload first reads the controller's System.cfg to learn which parameters file to fetch.
  // Here that is the store's PARAM.DAT, whose bytes the window must show line for line.
  void parametersUploadTheFileNamedBySystemCfg() {
    TRig rig;
    QVERIFY(rig.online);
    rig.form->Item("UploadParameters1")->trigger();
    auto* parameters = qobject_cast<TParameters*>(rig.form->ActiveDocument());
    QVERIFY(parameters != nullptr);
    const std::string expected = test::ReadFile(rig.sim->StorePath() + "/PARAM.DAT");
    std::string shown;
    for (const std::string& line : parameters->Lines()) shown += line + "\r\n";
    QCOMPARE(shown, expected);
    QCOMPARE(parameters->windowTitle(),
             QStringLiteral("parameters  [(Uploaded from Sim) NoName1]"));
  }

  // With the file removed, the upload fails and Abort answers the error box. The window is closed
  // later rather than at once, hence QTRY_COMPARE.
  void aFailedUploadClosesItsWindow() {
    TRig rig;
    QVERIFY(rig.online);
    // No macro file on the controller.
    std::remove((rig.sim->StorePath() + "/KPLSAVE.MAC").c_str());
    rig.host.AnswerNext(mbAbort);
    rig.form->Item("UploadMacro1")->trigger();
    QTRY_COMPARE(rig.form->MdiArea()->subWindowList().size(), 1);  // the terminal only
    QVERIFY(!rig.host.Messages().empty());
  }

  // Only writing the document's own file clears its mark: a download puts
  // the text into the controller, and one that fails puts it nowhere.
  void downloadsLeaveTheModifiedMarkSet() {
    TRig rig;
    QVERIFY(rig.online);
    TTextEdit* macro = rig.form->NewMacro();
    // Typing into the memo sets the modified mark, which the download must leave alone.
    macro->Memo()->insertPlainText(QStringLiteral("HOM"));
    QVERIFY(macro->Modified());
    rig.Activate(macro);
    const std::string target = rig.sim->StorePath() + "/KPLSAVE.MAC";
    rig.form->Item("DownloadMacro1")->trigger();
    // A successful download writes the lines with "\r\n" endings, yet the window stays untitled
    // and modified.
    QCOMPARE(test::ReadFile(target), std::string("HOM\r\n"));
    QVERIFY(rig.host.MessageTexts().empty());
    QVERIFY(macro->Modified());
    QVERIFY(macro->Untitled());

    // A folder where the file goes: the controller cannot store it.
    QVERIFY(std::remove(target.c_str()) == 0);
    // A directory now stands at the target path, so storing the file fails on the controller side.
    QVERIFY(QDir().mkpath(QString::fromStdString(target)));
    rig.host.AnswerNext(mbAbort);
    rig.form->Item("DownloadMacro1")->trigger();
    // Exactly one box, and its text begins with "Error sending file ". rfind(prefix, 0) == 0 is a
    // prefix test.
    QCOMPARE(rig.host.Messages().size(), std::size_t{1});
    QVERIFY2(rig.host.Messages()[0].Text.rfind("Error sending file ", 0) == 0,
             rig.host.Messages()[0].Text.c_str());
    QVERIFY(macro->Modified());
    // Status panel 1 must still read "Modified".
    QCOMPARE(macro->StatusPanel(1)->text(), QStringLiteral("Modified"));
    QVERIFY(!rig.host.ProgressVisible());

    // So closing still asks, and Cancel keeps the window.
    rig.host.ClearMessages();
    rig.host.AnswerNext(mbCancel);
    // close() returns false because Cancel answered the save question.
    QVERIFY(!macro->parentWidget()->close());
    QCOMPARE(rig.host.MessageTexts(),
             std::vector<std::string>{"File has been modified. Do you want to save file NoName1?"});

    // The parameters download does not touch the mark either.
    TParameters* parameters = rig.form->NewParameters();
    parameters->Memo()->insertPlainText(QStringLiteral("nA=1"));
    rig.Activate(parameters);
    rig.host.ClearMessages();
    // No answers the save question. Declining it must leave the document's own mark set as well.
    rig.host.AnswerNext(mbNo);
    rig.form->Item("DownloadParameters1")->trigger();
    QCOMPARE(rig.host.MessageTexts(), std::vector<std::string>{"Save parameters?"});
    QVERIFY(parameters->Modified());
  }

  // An upload into a window that holds edits of its own: when it fails, the
  // window goes only after the close question, so the edits are not lost.
  void aFailedUploadIntoAnEditedWindowAsksFirst() {
    TRig rig;
    QVERIFY(rig.online);
    TTextEdit* macro = rig.form->NewMacro();
    // A QPointer turns null when the widget is deleted, so it tells whether the window survived.
    const QPointer<TTextEdit> alive(macro);
    macro->Memo()->insertPlainText(QStringLiteral("my own edits"));
    rig.host.AnswerNext(mbAbort);   // "Error receiving file ..."
    rig.host.AnswerNext(mbCancel);  // the close question
    // Upload is called directly with a file name the controller does not have, so the receive
    // fails.
    macro->Upload(rig.terminal->Terminal(), "MISSING.MAC");
    // Runs any pending deleteLater now. A scheduled deletion of the window would then already have
    // happened before the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::vector<std::string> texts = rig.host.MessageTexts();
    QCOMPARE(texts.size(), std::size_t{2});
    QVERIFY2(texts[0].rfind("Error receiving file MISSING.MAC.", 0) == 0, texts[0].c_str());
    QCOMPARE(texts[1], std::string("File has been modified. Do you want to save file NoName1?"));
    QVERIFY(!alive.isNull());
    QCOMPARE(macro->Lines(), std::vector<std::string>{"my own edits"});
    QVERIFY(macro->Modified());
    // Two windows: the terminal and the macro that kept its edits.
    QCOMPARE(rig.form->MdiArea()->subWindowList().size(), 2);
  }

  // Without "System.cfg" there is no parameters file to ask for: the upload
  // ends where reading it failed, told in the terminal view as any upload
  // that asks nothing, and the empty window goes.
  void parametersUploadStopsWithoutSystemCfg() {
    TRig rig;
    QVERIFY(rig.online);
    QVERIFY(std::remove((rig.sim->StorePath() + "/System.cfg").c_str()) == 0);
    rig.form->Item("UploadParameters1")->trigger();
    // No message box may appear. The failure is told only in the terminal view, as the existing
    // comment says.
    QVERIFY2(rig.host.Messages().empty(), Joined(rig.host.MessageTexts()).c_str());
    const QString view = rig.terminal->OutputView()->toPlainText();
    QVERIFY2(view.contains(QStringLiteral("[Uploading System.cfg ...")), qPrintable(view));
    QVERIFY2(view.contains(QStringLiteral("... Failed.]")), qPrintable(view));
    // Exactly one upload is announced. The parameters file itself is never asked for.
    QCOMPARE(view.count(QStringLiteral("[Uploading ")), 1);
    QVERIFY(!view.contains(QStringLiteral("Invalid")));
    // The empty window closes later rather than at once, so the count is awaited.
    QTRY_COMPARE(rig.form->MdiArea()->subWindowList().size(), 1);  // the terminal only
    QVERIFY(!rig.host.ProgressVisible());
  }

  void controllerFilesGoBothWays() {
    TRig rig;
    QVERIFY(rig.online);
    // PC to controller under the file's own name.
    rig.dir.Write("NOTES.TXT", "to the controller\r\n");
    // The download's file dialog picks NOTES.TXT, and the controller stores the file under that
    // same name.
    rig.answers.push_back(rig.dir.Path() + "NOTES.TXT");
    rig.form->Item("DownloadFile1")->trigger();
    QCOMPARE(test::ReadFile(rig.sim->StorePath() + "/NOTES.TXT"),
             std::string("to the controller\r\n"));

    // Controller to PC: the file is picked from the listing.
    TContrFilesDialog* picker = rig.form->ContrFilesDialog();
    QStringList rows;
    // Registered before the trigger because the picker opens during it. The callback records every
    // row, selects the first entry that starts with KPLSAVE if there is one, and clicks OK.
    test::WhenShown(picker, [&] {
      for (int i = 0; i < picker->DirList()->count(); ++i)
        rows << picker->DirList()->item(i)->text();
      const auto found =
          picker->DirList()->findItems(QStringLiteral("KPLSAVE"), Qt::MatchStartsWith);
      if (!found.isEmpty()) picker->DirList()->setCurrentItem(found.front());
      picker->OKBtn()->click();
    });
    const std::string target = rig.dir.Path() + "copy.mac";
    // The second answer is for the dialog that asks where the fetched file goes on the PC.
    rig.answers.push_back(target);
    rig.form->Item("UploadFile1")->trigger();
    QCOMPARE(picker->windowTitle(), QStringLiteral("Controller Files"));
    // At least two rows must be listed. On failure the rows are printed one per line.
    QVERIFY2(rows.size() >= 2, qPrintable(rows.join(QLatin1Char('\n'))));
    QCOMPARE(picker->PickedFile(), std::string("KPLSAVE.MAC"));
    QCOMPARE(test::ReadFile(target), test::ReadFile(rig.sim->StorePath() + "/KPLSAVE.MAC"));
  }

  void anOfflineTerminalRefusesDocumentCommands() {
    TRig rig;
    QVERIFY(rig.online);
    // Marking the terminal offline makes each document command refuse before any transfer starts.
    rig.terminal->Terminal().Offline = true;
    rig.Activate(rig.form->NewMacro());
    rig.form->Item("DownloadMacro1")->trigger();
    rig.form->Item("UploadMacro1")->trigger();
    QCOMPARE(rig.host.MessageTexts(), (std::vector<std::string>{"The terminal Sim is offline.",
                                                                "The terminal Sim is offline."}));
    // Two windows: the terminal and the macro created above. The refused upload opened none.
    QCOMPARE(rig.form->MdiArea()->subWindowList().size(), 2);  // no new window
  }
};

}  // namespace rr

// QTEST_MAIN creates the application and runs the private slots in order. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(rr::DocumentTransferTest)
#include "DocumentTransferTest.moc"
