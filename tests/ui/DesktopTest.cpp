// The desktop files in the main window: the automatic desktop written at
// close and read at the next start with every kind of window, its place,
// content and bindings, terminals reconnected to the simulator over TCP and
// a pseudo-terminal; damaged and foreign files at start; Open and Save
// Desktop; a window that cannot be written costs only itself.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSplitter>
#include <QtTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/DesktopFile.h"
#include "app/MenuState.h"
#include "app/ui/FirmVerDlg.h"
#include "app/ui/MainForm.h"
#include "ccd/ui/YGraphic.h"
#include "scanning/ui/TScanningData.h"
#include "common/Constants.h"
#include "common/FileUtil.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "diagnostic/ui/InfoForm.h"
#include "document/ui/TextEdit.h"
#include "jogging/ui/JoggingForm.h"
#include "script/ui/ScriptForm.h"
#include "stations/Stations.h"
#include "stations/ui/StationGridView.h"
#include "stations/ui/StationsTable.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"
#include "trajectory/ui/TrajecrotySheet.h"

namespace rr {

namespace {

using Strings = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

  // One program start on the folder `dir`: the main window shown, so the
  // automatic desktop loads as at a real start.
  struct TStart {
    explicit TStart(const std::string& dir, test::TTestHost& host) : host_(host) {
      auto config = TConfiguration::Open(dir, {});
      host.SetConfiguration(config.get());
      form = std::make_unique<TMainForm>(dir, std::move(config));
      form->show();
    }
    ~TStart() {
      if (!form) return;
      for (QMdiSubWindow* frame : form->MdiArea()->subWindowList()) {
        if (auto* document = qobject_cast<TCustomMDIChild*>(frame->widget())) {
          document->SetModified(false);
        }
      }
      form.reset();
      host_.SetConfiguration(nullptr);
    }
    // Waits for the desktop to have loaded (CanQuit comes back).
    bool Loaded() { return QTest::qWaitFor([this] { return form->CanQuit(); }, 20000); }
    // File, Exit as the user does it: true when the window closed.
    bool Quit() {
      form->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return !form->isVisible();
    }
    std::vector<QMdiSubWindow*> Children() const {
      QList<QMdiSubWindow*> list = form->MdiArea()->subWindowList(QMdiArea::CreationOrder);
      return {list.begin(), list.end()};
    }
    TStationsTable* NewStations() {
      TFirmVerDlg* picker = form->FirmVerDialog();
      test::WhenShown(picker, [picker] {
        const auto rows = picker->ListBox()->findItems(QStringLiteral("QX7 Series"), Qt::MatchExactly);
        if (!rows.isEmpty()) picker->ListBox()->setCurrentItem(rows.front());
        picker->OKBtn()->click();
      });
      form->Item("mNewStations")->trigger();
      return qobject_cast<TStationsTable*>(form->ActiveDocument());
    }

    test::TTestHost& host_;
    std::unique_ptr<TMainForm> form;
  };

  struct TRig {
    TRig() {
      host.TestClock().SetRealWaitLimit(2000);
      host.SetAppPath(dir.Path());
      SetFileDialogHandler([this](TFileDialogRequest& request) -> std::optional<std::string> {
        asked.push_back(request);
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
      });
    }
    ~TRig() { SetFileDialogHandler(nullptr); }
    std::string AutoDesktop() const { return dir.Path() + kAutoDesktopName; }

    test::TTempDir dir;
    test::TTestHost host;
    std::deque<std::optional<std::string>> answers;
    std::vector<TFileDialogRequest> asked;
  };

  static TDesktopRead ReadBack(const std::string& bytes, TConfiguration& configuration) {
    return ReadDesktop(bytes, CoreRecordSkipper(configuration));
  }

  static void Place(QWidget* client, QRect bounds) {
    qobject_cast<QMdiSubWindow*>(client->parentWidget())->setGeometry(bounds);
  }

  // Stations typed into a QX7 window's table.
  static void AddStations(TStationsTable& window, const Strings& names) {
    for (const std::string& name : names) {
      const int row = window.Stations().Count() + 1;
      window.SetCurrentCell(1, row);
      QAbstractItemModel* model = window.StGrid()->model();
      model->setData(model->index(row - 1, 0), QString::fromStdString(name), Qt::EditRole);
      QTest::keyClick(window.StGrid(), Qt::Key_Return);
      model->setData(model->index(row - 1, 1), QStringLiteral("9000,20000,0,0,0"), Qt::EditRole);
    }
    window.SyncModel();
  }

 private slots:
  // The whole working state survives a quit and a new start: the same
  // windows in the same order, places and contents (their records are the
  // same bytes), the sheet bound to its stations window again, terminals
  // on TCP and on a pseudo-terminal reconnected with their jogging and
  // diagnostic windows, the maximised window maximised.
  void aWholeDesktopComesBackAtTheNextStart() {
    TRig rig;
    test::TSimulator tcp(test::TSimulator::TTransport::Tcp, Strings{"--no-ftp"});
    test::TSimulator pty(test::TSimulator::TTransport::Pty);
    std::string saved;
    {
      TStart first(rig.dir.Path(), rig.host);
      QVERIFY(first.Loaded());
      TTerminalForm* overTcp = first.form->CreateTerminal();
      QVERIFY(overTcp->Connect("OverTcp", tcp.TcpPreset(), true));
      overTcp->ShowDiagnosticWindow();
      overTcp->ShowJoggingWindow();
      QVERIFY(overTcp->DiagnosticWindow() != nullptr && overTcp->JoggingWindow() != nullptr);
      TTerminalForm* overPty = first.form->CreateTerminal();
      QVERIFY(overPty->Connect("OverPty", pty.SerialPreset(9600), true));
      Place(overPty, QRect(30, 40, 500, 300));

      TStationsTable* stations = first.NewStations();
      QVERIFY(stations != nullptr);
      AddStations(*stations, {"A1", "B2", "C3"});
      stations->SetCurrentCell(1, 2);
      stations->ShowStation(1);
      TTrajecrotySheet* sheet = first.form->NewTrajectory();
      sheet->BindStations(stations);
      QCOMPARE(sheet->StationsWindow(), stations);
      first.form->NewCcdGraph();
      first.form->NewScanning();
      TScriptForm* script = first.form->NewScript();
      script->SetLines({"SEND .ver", "WAIT 10"});
      TTextEdit* macro = first.form->NewMacro();
      macro->SetLines({"MACRO HOME", "  MOVA A1", "END"});
      macro->SetModified(true);
      qobject_cast<QMdiSubWindow*>(macro->parentWidget())->showMaximized();

      for (QMdiSubWindow* frame : first.Children()) {
        auto* document = qobject_cast<TCustomMDIChild*>(frame->widget());
        if (document != nullptr && document != macro) document->SetModified(false);
      }
      // The windows settle as they do for a user before the quit.
      QTest::qWait(50);
      // The macro's save question: No, it stays modified in the desktop.
      rig.host.AnswerNext(mbNo);
      QVERIFY(first.Quit());
      saved = ReadFile(rig.AutoDesktop());
      QVERIFY(!saved.empty());
    }
    const std::vector<std::string> messagesBefore = rig.host.MessageTexts();

    TStart second(rig.dir.Path(), rig.host);
    QVERIFY(second.Loaded());
    QVERIFY(rig.host.MessageTexts() == messagesBefore);
    // Terminals: reconnected, each with its bound windows.
    std::vector<TTerminalForm*> terminals = second.form->Terminals();
    QCOMPARE(terminals.size(), std::size_t{2});
    for (TTerminalForm* terminal : terminals) QVERIFY(!terminal->Terminal().Offline);
    const auto tcpTerminal = std::find_if(terminals.begin(), terminals.end(), [](TTerminalForm* t) {
      return t->Terminal().TerminalName == "OverTcp";
    });
    QVERIFY(tcpTerminal != terminals.end());
    QVERIFY((*tcpTerminal)->DiagnosticWindow() != nullptr);
    QVERIFY((*tcpTerminal)->JoggingWindow() != nullptr);
    // Documents: contents, the binding, the maximised macro active.
    TTextEdit* macro = nullptr;
    TStationsTable* stations = nullptr;
    TTrajecrotySheet* sheet = nullptr;
    for (QMdiSubWindow* frame : second.Children()) {
      if (auto* s = qobject_cast<TStationsTable*>(frame->widget())) stations = s;
      if (auto* s = qobject_cast<TTrajecrotySheet*>(frame->widget())) sheet = s;
      auto* text = qobject_cast<TTextEdit*>(frame->widget());
      if (text != nullptr && text->KindTag() == "macro") macro = text;
    }
    QVERIFY(macro != nullptr && stations != nullptr && sheet != nullptr);
    QCOMPARE(macro->Lines(), (Strings{"MACRO HOME", "  MOVA A1", "END"}));
    QVERIFY(macro->Modified());
    QVERIFY(qobject_cast<QMdiSubWindow*>(macro->parentWidget())->isMaximized());
    QCOMPARE(second.form->MdiArea()->activeSubWindow()->widget(), macro);
    QCOMPARE(stations->Stations().Count(), 3);
    QCOMPARE(sheet->StationsWindow(), stations);

    // Written again, the desktop holds the same records in the same order.
    QTest::qWait(50);
    const std::string again = rig.dir.Path() + "again.DSK";
    QVERIFY(second.form->SaveForms(again));
    TDesktopRead before = ReadBack(saved, second.form->Configuration());
    TDesktopRead after = ReadBack(ReadFile(again), second.form->Configuration());
    QCOMPARE(int(before.Status), int(TDesktopRead::TStatus::Whole));
    QCOMPARE(int(after.Status), int(TDesktopRead::TStatus::Whole));
    // The jogging and diagnostic windows are bare tags wherever they stand
    // in the stack: they come back with their terminal, in its record.
    const auto ownRecords = [](const TDesktopRead& read) {
      std::vector<TDesktopWindow> windows;
      for (const TDesktopWindow& window : read.Desktop.Windows) {
        if (window.Tag != kTagBoundWindow) windows.push_back(window);
      }
      return windows;
    };
    const std::vector<TDesktopWindow> was = ownRecords(before);
    const std::vector<TDesktopWindow> now = ownRecords(after);
    QCOMPARE(now.size(), was.size());
    QCOMPARE(was.size(), std::size_t{8});
    for (std::size_t i = 0; i < was.size(); ++i) {
      QCOMPARE(now[i].Tag, was[i].Tag);
      const auto differ = std::mismatch(was[i].Record.begin(), was[i].Record.end(),
                                        now[i].Record.begin(), now[i].Record.end());
      QVERIFY2(was[i].Record == now[i].Record,
               ("record " + std::to_string(i) + " of kind " + std::to_string(was[i].Tag) +
                " differs at byte " + std::to_string(differ.first - was[i].Record.begin()))
                   .c_str());
    }
    QCOMPARE(after.Desktop.Bindings.size(), before.Desktop.Bindings.size());
    QVERIFY(!before.Desktop.Bindings.empty());
  }

  // The automatic desktop cut anywhere: the program starts, may quit, says
  // what it opened, and keeps a copy of the damaged file before its own
  // close overwrites it.
  void aDamagedAutomaticDesktopNeverStopsTheStart() {
    TRig rig;
    std::string whole;
    {
      TStart first(rig.dir.Path(), rig.host);
      QVERIFY(first.Loaded());
      for (int i = 0; i < 3; ++i) first.form->NewMacro()->SetLines({"line " + std::to_string(i)});
      for (QMdiSubWindow* frame : first.Children()) {
        qobject_cast<TCustomMDIChild*>(frame->widget())->SetModified(false);
      }
      QVERIFY(first.Quit());
      whole = ReadFile(rig.AutoDesktop());
    }
    TDesktopRead read = ReadBack(whole, *TConfiguration::FromText(DefaultConfigText() + "\r\n"));
    QCOMPARE(read.Desktop.Windows.size(), std::size_t{3});
    std::vector<std::pair<std::size_t, std::size_t>> cuts;  // cut, windows expected
    cuts.emplace_back(20, 0);
    for (std::size_t i = 0; i < read.Desktop.Windows.size(); ++i) {
      const TDesktopWindow& window = read.Desktop.Windows[i];
      cuts.emplace_back(window.EndOffset - window.Record.size() / 2 - 1, i);
    }
    cuts.emplace_back(whole.size() - 50, 3);
    for (const auto& [cut, windows] : cuts) {
      const std::string label = "cut at " + std::to_string(cut);
      WriteFile(rig.AutoDesktop(), std::string_view(whole).substr(0, cut));
      rig.host.ClearMessages();
      TStart start(rig.dir.Path(), rig.host);
      QVERIFY2(start.Loaded(), label.c_str());
      QVERIFY2(start.Children().size() == windows, label.c_str());
      const Strings messages = rig.host.MessageTexts();
      QVERIFY2(messages.size() == 1, label.c_str());
      QVERIFY2(messages[0].find("is damaged") != std::string::npos, messages[0].c_str());
      QVERIFY2(messages[0].find(kAutoDesktopName + std::string(".damaged")) != std::string::npos,
               messages[0].c_str());
      QCOMPARE(ReadFile(rig.AutoDesktop() + ".damaged"), std::string(whole.substr(0, cut)));
      QVERIFY2(start.Quit(), label.c_str());
    }
    // Another version, or no desktop file at all: nothing said.
    for (const std::string& bytes : {std::string("\x0eVer 0.9.0.00.0 and more"), std::string()}) {
      if (bytes.empty()) {
        std::filesystem::remove(rig.AutoDesktop());
      } else {
        WriteFile(rig.AutoDesktop(), bytes);
      }
      rig.host.ClearMessages();
      TStart start(rig.dir.Path(), rig.host);
      QVERIFY(start.Loaded());
      QVERIFY(rig.host.MessageTexts().empty());
      QVERIFY(start.Children().empty());
      QVERIFY(start.Quit());
    }
  }

  // Open Desktop closes what is open (a Cancel to a save question keeps
  // everything) and opens the file's windows; Save Desktop writes where it
  // is told, and a place that cannot be written is said and leaves the old
  // file.
  void openAndSaveNamedDesktops() {
    TRig rig;
    TStart start(rig.dir.Path(), rig.host);
    QVERIFY(start.Loaded());
    start.form->NewMacro()->SetLines({"saved with the desktop"});
    const std::string named = rig.dir.Path() + "work.DSK";
    rig.answers.push_back(named);
    start.form->Item("SaveDesktop1")->trigger();
    QCOMPARE(rig.asked.back().Title, QStringLiteral("Save Desktop"));
    QCOMPARE(rig.asked.back().Filter, QStringLiteral("Desktop File (*.DSK)|*.DSK"));
    QCOMPARE(rig.asked.back().DefaultSuffix, QStringLiteral("DSK"));
    const std::string bytes = ReadFile(named);
    QVERIFY(!bytes.empty());

    // Over an existing file: the question, then a folder that is not there.
    rig.answers.push_back(named);
    rig.host.AnswerNext(mbNo);
    start.form->Item("SaveDesktop1")->trigger();
    QCOMPARE(rig.host.MessageTexts().back(), "Yes to overwrite " + named);
    QVERIFY(!start.form->SaveForms(rig.dir.Path() + "no-such-folder/x.DSK"));
    QCOMPARE(int(rig.host.Messages().back().Icon), int(TMsgIcon::Error));
    QCOMPARE(ReadFile(named), bytes);

    // Two more windows, one modified: Cancel to its question keeps them all.
    start.form->NewMacro()->SetLines({"other"});
    TTextEdit* modified = start.form->NewMacro();
    modified->SetModified(true);
    rig.answers.push_back(named);
    rig.host.AnswerNext(mbCancel);
    start.form->Item("OpenDesktop1")->trigger();
    QCOMPARE(rig.asked.back().Title, QStringLiteral("Open Desktop"));
    QCOMPARE(start.Children().size(), std::size_t{3});

    modified->SetModified(false);
    rig.answers.push_back(named);
    start.form->Item("OpenDesktop1")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(start.form->CanQuit());
    const std::vector<QMdiSubWindow*> children = start.Children();
    QCOMPARE(children.size(), std::size_t{1});
    QCOMPARE(qobject_cast<TTextEdit*>(children[0]->widget())->Lines(),
             Strings{"saved with the desktop"});
  }

  // A sheet whose stations the record cannot tell apart is left out, with
  // the reason; the other windows are written.
  void aWindowThatCannotBeWrittenCostsOnlyItself() {
    TRig rig;
    TStart start(rig.dir.Path(), rig.host);
    QVERIFY(start.Loaded());
    TStationsTable* stations = start.NewStations();
    QVERIFY(stations != nullptr);
    AddStations(*stations, {"CASSETTE_01", "CASSETTE_02"});
    TTrajecrotySheet* sheet = start.form->NewTrajectory();
    sheet->BindStations(stations);
    start.form->NewMacro();
    const std::string path = rig.dir.Path() + "clash.DSK";
    rig.host.ClearMessages();
    QVERIFY(start.form->SaveForms(path));
    const Strings messages = rig.host.MessageTexts();
    QCOMPARE(messages.size(), std::size_t{1});
    QVERIFY2(messages[0].find("are not in the desktop file") != std::string::npos, messages[0].c_str());
    QVERIFY2(messages[0].find("same 10 characters") != std::string::npos, messages[0].c_str());
    const TDesktopRead read = ReadBack(ReadFile(path), start.form->Configuration());
    QCOMPARE(int(read.Status), int(TDesktopRead::TStatus::Whole));
    QCOMPARE(read.Desktop.Windows.size(), std::size_t{2});
    for (const TDesktopWindow& window : read.Desktop.Windows) QVERIFY(window.Tag != kTagTrajectory);
  }
};

}  // namespace rr

QTEST_MAIN(rr::DesktopTest)
#include "DesktopTest.moc"
