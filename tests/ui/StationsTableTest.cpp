// The stations window in the main window: made for a profile, edited in the
// table and the form, copied, pasted and deleted, saved and opened, and moved
// to and from the controller simulator through the menus, over TCP and over
// a pseudo-terminal.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QtTest>
#include <deque>
#include <memory>

#include "app/ui/FirmVerDlg.h"
#include "app/ui/MainForm.h"
#include "common/ByteStream.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "stations/StationGrid.h"
#include "stations/Stations.h"
#include "stations/ui/FormGrid.h"
#include "stations/ui/StationGridView.h"
#include "stations/ui/StationsTable.h"
#include "support/MainWindowRig.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

namespace {

using Transport = test::TSimulator::TTransport;
using Strings = std::vector<std::string>;

constexpr const char* kQX7 = "Ver_QX7;QX7P;QX7E;QX7PE";

std::string Joined(const Strings& texts) {
  std::string all;
  for (const std::string& text : texts) all += (all.empty() ? "" : "|") + text;
  return all;
}

Strings Names(const TStationsObject& stations) {
  Strings names;
  for (int i = 0; i < stations.Count(); ++i) names.push_back(stations.Get(i).Name());
  return names;
}

std::string FileOf(const TStationsObject& stations) {
  TByteWriter out;
  stations.SaveToStream(out);
  return out.Data();
}

}  // namespace

class StationsTableTest : public QObject {
  Q_OBJECT

  // The main window with scripted file dialogs, and optionally a terminal
  // connected to the simulator.
  struct TRig : test::TMainWindowRig {
    explicit TRig(std::optional<Transport> transport = std::nullopt) {
      MakeActive();
      if (!transport) return;
      ConnectSimulator(*transport,
                       *transport == Transport::Pty ? Strings{"--baud", "9600"} : Strings{});
    }

    std::string History() { return sim->Query("history").value_or("<silent>"); }
    std::string SimStations() { return sim->Query("stations").value_or("<silent>"); }
    std::string SimValue(const std::string& station, const std::string& mnemonic) {
      return sim->Query("stationvalue " + station + " " + mnemonic).value_or("<silent>");
    }
  };

  // Puts `text` into a cell of the table as an edit that was confirmed
  // would, then Enter when asked.
  static void Type(TStationsTable& window, int col, int row, const QString& text,
                   bool enter = false) {
    window.SetCurrentCell(col, row);
    QAbstractItemModel* model = window.StGrid()->model();
    model->setData(model->index(row - 1, col - 1), text, Qt::EditRole);
    if (enter) QTest::keyClick(window.StGrid(), Qt::Key_Return);
  }

  // A window of the QX7 profile holding the stations `names`, made as the
  // user would: a name typed into the empty last row and Enter.
  static void AddStations(TStationsTable& window, const Strings& names) {
    for (const std::string& name : names) {
      Type(window, 1, window.Stations().Count() + 1, QString::fromStdString(name), true);
    }
  }

  // The simulator's round for one transport: new, edit, download, upload
  // into a new window, save, reopen, download current station, download
  // current parameter, and an offline terminal.
  void ControllerRound(Transport transport) {
    TRig rig(transport);
    QVERIFY(rig.online);
    TStationsTable* window = rig.NewStations();
    QVERIFY(window != nullptr);
    AddStations(*window, {"STA1", "STA2"});
    Type(*window, 2, 1, QStringLiteral("1000,2000,3000,4000,5000"));
    Type(*window, 2, 2, QStringLiteral("-100,-200,-300,-400,-500"));
    Type(*window, 3, 2, QStringLiteral("350"));
    QCOMPARE(Names(window->Stations()), (Strings{"STA1", "STA2"}));

    // Download: everything, then the save question.
    rig.host.AnswerNext(mbYes);
    rig.form->Item("DownloadStations1")->trigger();
    QCOMPARE(rig.host.MessageTexts(), Strings{"Save stations?"});
    QCOMPARE(rig.SimStations(), std::string("STA1|STA2"));
    QCOMPARE(rig.SimValue("STA1", "RSC"), std::string("1000,2000,3000,4000,5000"));
    QCOMPARE(rig.SimValue("STA2", "RSC"), std::string("-100,-200,-300,-400,-500"));
    QCOMPARE(rig.SimValue("STA2", "RPS"), std::string("350"));
    QVERIFY(rig.History().find("|SAV") != std::string::npos);
    QVERIFY(!rig.host.ProgressVisible());
    QVERIFY(!window->Locked());

    // Upload into a new window: the same stations, cell for cell.
    rig.host.ClearMessages();
    rig.form->Item("UploadStations1")->trigger();
    auto* uploaded = qobject_cast<TStationsTable*>(rig.form->ActiveDocument());
    QVERIFY2(uploaded != nullptr && uploaded != window, Joined(rig.host.MessageTexts()).c_str());
    QVERIFY2(rig.host.MessageTexts().empty(), Joined(rig.host.MessageTexts()).c_str());
    QCOMPARE(uploaded->FileName(), std::string("(Uploaded from Sim) NoName1"));
    QVERIFY(uploaded->Modified());
    QCOMPARE(uploaded->LastTerminal(), &rig.terminal->Terminal());
    window->SyncModel();
    QCOMPARE(FileOf(uploaded->Stations()), FileOf(window->Stations()));
    QCOMPARE(uploaded->Grid().Cell(2, 1), std::string("1000,2000,3000,4000,5000"));
    QCOMPARE(uploaded->Grid().RowCount(), 4);

    // Save (untitled: asks for a name) and reopen from the file.
    const std::string path = rig.dir.Path() + "cell.sta";
    rig.answers.push_back(path);
    rig.form->Item("SaveStations")->trigger();
    QCOMPARE(uploaded->FileName(), path);
    QVERIFY(!uploaded->Modified());
    QCOMPARE(rig.asked.back().Title, QStringLiteral("Save Stations As"));
    QCOMPARE(rig.asked.back().Filter,
             QStringLiteral("Stations files (STA)|*.sta|All files (*.*)|*.*"));
    QCOMPARE(rig.asked.back().DefaultSuffix, QStringLiteral("sta"));
    QCOMPARE(test::ReadFile(path), FileOf(window->Stations()));
    rig.answers.push_back(path);
    rig.form->Item("LoadStations")->trigger();
    QCOMPARE(rig.asked.back().FilterIndex, 4);
    auto* reopened = qobject_cast<TStationsTable*>(rig.form->ActiveDocument());
    QVERIFY(reopened != nullptr && reopened != uploaded);
    QCOMPARE(reopened->FileName(), path);
    QCOMPARE(FileOf(reopened->Stations()), FileOf(window->Stations()));

    // Download current station: an empty controller gets STA2 only.
    QVERIFY(rig.sim->Control("stations clear"));
    reopened->SetCurrentCell(2, 2);
    rig.host.ClearMessages();
    rig.host.AnswerNext(mbNo);
    rig.form->Item("DownloadCurrentStations")->trigger();
    QCOMPARE(rig.host.MessageTexts(), Strings{"Save stations?"});
    QCOMPARE(rig.SimStations(), std::string("STA2"));
    QCOMPARE(rig.SimValue("STA2", "RSC"), std::string("-100,-200,-300,-400,-500"));
    QVERIFY(!rig.host.ProgressVisible());

    // Download current parameter, Ctrl+F9 in the table: in a name column
    // nothing is sent; in the speed column that parameter of every station.
    QVERIFY(rig.MakeActive());
    reopened->StGrid()->setFocus();
    rig.sim->Control("history clear");
    rig.host.ClearMessages();
    reopened->SetCurrentCell(1, 1);
    QTest::keyClick(reopened->StGrid(), Qt::Key_F9, Qt::ControlModifier);
    QCOMPARE(rig.History(), std::string());
    reopened->SetCurrentCell(3, 1);
    QTest::keyClick(reopened->StGrid(), Qt::Key_F9, Qt::ControlModifier);
    QCOMPARE(rig.History(), std::string("NTC STA1|SPS STA1,400|ENT1 |NTC STA2|SPS STA2,350|ENT1 "));
    QVERIFY(rig.host.MessageTexts().empty());
    QCOMPARE(rig.SimStations(), std::string("STA2|STA1"));

    // An offline terminal: every command refused with its message, nothing
    // new on the screen, nothing sent.
    const int windows = rig.Windows();
    rig.terminal->Terminal().Offline = true;
    rig.sim->Control("history clear");
    for (const char* item : {"UploadStations1", "DownloadStations1", "DownloadCurrentStations",
                             "Do1"}) {
      rig.host.ClearMessages();
      rig.form->Item(item)->trigger();
      QCOMPARE(rig.host.MessageTexts(), Strings{"The terminal Sim is offline."});
    }
    QCOMPARE(rig.Windows(), windows);
    QCOMPARE(rig.History(), std::string());
  }

 private slots:
  void newStationsAreLaidOutForTheChosenProfile() {
    TRig rig;
    TStationsTable* window = rig.NewStations();
    QVERIFY(window != nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("stations  [NoName1]"));
    QCOMPARE(window->Tag(), 104);
    QCOMPARE(window->Stations().ProfilePointer, std::string(kQX7));
    QCOMPARE(window->Grid().ColCount(), 22);
    QCOMPARE(window->Grid().RowCount(), 2);
    QCOMPARE(window->StGrid()->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Station\nName"));
    QCOMPARE(window->StGrid()->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("Pickup\nCoordinates"));
    QCOMPARE(window->StatusPanel(2)->text(),
             QStringLiteral("Stations format: Ver_QX7;QX7P;QX7E;QX7PE "));
    QCOMPARE(window->Tabs()->isTabVisible(3), true);   // Mapping
    QCOMPARE(window->Tabs()->isTabVisible(4), false);  // Misc
    QVERIFY(!window->Control("eP2_1")->isHidden());
    QVERIFY(window->Control("eS0t1")->isHidden());
    QVERIFY(!window->Control("eC2Panel")->isHidden());
    QCOMPARE(qobject_cast<QLabel*>(window->Control("lP3_3"))->text(),
             QStringLiteral("Vacuum Search Time out"));
    QCOMPARE(window->FormGrid("gP1_1")->ColCount(), 5);
    QCOMPARE(window->FormGrid("gM1_1")->RowCount(), 9);
    // No station yet: the form is hidden and names nothing.
    QVERIFY(window->Tabs()->isHidden());
    QCOMPARE(window->StatNameLabel()->text(), QString());

    // The picker cancelled, or OK without a row: nothing is made.
    TFirmVerDlg* picker = rig.form->FirmVerDialog();
    test::WhenShown(picker, [picker] { picker->CancelBtn()->click(); });
    rig.form->Item("mNewStations")->trigger();
    test::WhenShown(picker, [picker] {
      picker->ListBox()->clearSelection();
      picker->OKBtn()->click();
    });
    rig.form->Item("mNewStations")->trigger();
    QCOMPARE(rig.Windows(), 1);
  }

  void enterInTheNameColumnMakesAndGuardsStations() {
    TRig rig;
    TStationsTable* window = rig.NewStations();
    QVERIFY(window != nullptr);
    QVERIFY(rig.MakeActive());
    QVERIFY(!window->Modified());

    // A real editor: typed, then Enter.
    window->StGrid()->setFocus();
    window->SetCurrentCell(1, 1);
    window->StGrid()->edit(window->StGrid()->currentIndex());
    auto* editor = window->StGrid()->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    editor->setText(QStringLiteral("STA1"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(window->Stations().Count(), 1);
    QCOMPARE(window->Grid().RowCount(), 3);
    QCOMPARE(window->Stations().GetValue(0, 1, 1, 1), std::string("400"));
    QVERIFY(window->Modified());
    QCOMPARE(window->StGrid()->model()->headerData(0, Qt::Vertical).toString(),
             QStringLiteral("STA1"));
    QCOMPARE(window->StatNameLabel()->text(), QStringLiteral("\tStation: STA1"));
    QVERIFY(!window->Tabs()->isHidden());

    // The same name again on the last row: refused with its warning.
    AddStations(*window, {"STA2"});
    Type(*window, 1, 3, QStringLiteral("STA1"), true);
    QCOMPARE(rig.host.MessageTexts(), Strings{"Dublicate ..."});
    QCOMPARE(rig.host.Messages().front().Icon, TMsgIcon::Warning);
    QCOMPARE(Names(window->Stations()), (Strings{"STA1", "STA2"}));
    QCOMPARE(window->Grid().Cell(1, 3), std::string());

    // Enter on the last station's row after its first cell was cleared:
    // no second station, and the station keeps its values.
    rig.host.ClearMessages();
    Type(*window, 2, 2, QString());
    Type(*window, 1, 2, QStringLiteral("STA2"), true);
    QCOMPARE(Names(window->Stations()), (Strings{"STA1", "STA2"}));
    QCOMPARE(window->Stations().GetValue(1, 1, 1, 1), std::string("400"));
    QVERIFY(rig.host.MessageTexts().empty());
  }

  void theFormFollowsTheCurrentRowAndGoesBackIntoIt() {
    TRig rig;
    TStationsTable* window = rig.NewStations();
    QVERIFY(window != nullptr);
    QVERIFY(rig.MakeActive());
    AddStations(*window, {"A", "B"});
    window->StGrid()->setFocus();
    window->SetCurrentCell(2, 2);
    QCOMPARE(window->CurrentStationRow(), 2);
    QCOMPARE(window->StatNameLabel()->text(), QStringLiteral("\tStation: B"));
    QCOMPARE(window->StatusPanel(0)->text(), QStringLiteral("     2:   2 "));
    auto* speed = qobject_cast<QLineEdit*>(window->Control("eP2_1"));
    QCOMPARE(speed->text(), QStringLiteral("400"));

    // An edit in the table reaches the form once the row is left.
    Type(*window, 3, 1, QStringLiteral("123"));
    window->SetCurrentCell(3, 2);
    QCOMPARE(window->Stations().GetValue(0, 1, 1, 1), std::string("123"));

    // An edit in the form reaches the station and its row once the focus
    // is back in the table.
    speed->setFocus();
    QTRY_VERIFY(speed->hasFocus());
    speed->setText(QStringLiteral("777"));
    window->FormGrid("gP1_1")->SetCell(2, 1, "-42");
    window->StGrid()->setFocus();
    QTRY_VERIFY(window->StGrid()->hasFocus());
    QCOMPARE(window->Grid().Cell(3, 2), std::string("777"));
    QCOMPARE(window->Grid().Cell(2, 2), std::string("0,0,-42,0,0"));
    QCOMPARE(window->Stations().GetValue(1, 1, 1, 1), std::string("777"));

    // Saving takes the form when it has the focus.
    speed->setFocus();
    QTRY_VERIFY(speed->hasFocus());
    speed->setText(QStringLiteral("888"));
    const std::string path = rig.dir.Path() + "form.sta";
    rig.answers.push_back(path);
    QVERIFY(window->SaveAs());
    QCOMPARE(window->Stations().GetValue(1, 1, 1, 1), std::string("888"));
    QCOMPARE(test::ReadFile(path), FileOf(window->Stations()));
  }

  void copyPasteAndDeleteKeepNamesUnique() {
    TRig rig;
    TStationsTable* window = rig.NewStations();
    QVERIFY(window != nullptr);
    AddStations(*window, {"A", "B"});
    Type(*window, 2, 1, QStringLiteral("1,2,3,4,5"));
    window->SetCurrentCell(1, 1);
    window->PopupMenu1()->findChild<QAction*>(QStringLiteral("Copy1"))->trigger();

    // Pasted into the empty row with an empty answer: "?"; with a name the
    // table has: the next free one.
    const auto paste = [&](std::optional<std::string> answer) {
      window->SetCurrentCell(1, window->Stations().Count() + 1);
      rig.host.InputNext(std::move(answer));
      window->PopupMenu1()->findChild<QAction*>(QStringLiteral("Paste1"))->trigger();
    };
    paste(std::string());
    paste(std::string("A"));
    paste(std::string("C"));
    paste(std::nullopt);  // Cancel
    QCOMPARE(Names(window->Stations()), (Strings{"A", "B", "?", "?_2", "C"}));
    QCOMPARE(window->Grid().Cell(2, 5), std::string("1,2,3,4,5"));
    QCOMPARE(window->Grid().RowCount(), 7);

    // Delete asks; No keeps the station.
    rig.host.ClearMessages();
    window->SetCurrentCell(2, 2);
    rig.host.AnswerNext(mbNo);
    window->PopupMenu1()->findChild<QAction*>(QStringLiteral("DeleteStation1"))->trigger();
    QCOMPARE(window->Stations().Count(), 5);
    QCOMPARE(rig.host.MessageTexts(), Strings{"Delete current station. Are you sure?"});
    QCOMPARE(rig.host.Messages().front().Icon, TMsgIcon::Warning);
    QCOMPARE(rig.host.Messages().front().Buttons, mbYes | mbNo);
    rig.host.AnswerNext(mbYes);
    window->PopupMenu1()->findChild<QAction*>(QStringLiteral("DeleteStation1"))->trigger();
    QCOMPARE(Names(window->Stations()), (Strings{"A", "?", "?_2", "C"}));
    QCOMPARE(window->StatNameLabel()->text(), QStringLiteral("\tStation: ?"));
    // On the empty row there is nothing to copy or delete.
    rig.host.ClearMessages();
    window->SetCurrentCell(1, 5);
    window->PopupMenu1()->findChild<QAction*>(QStringLiteral("DeleteStation1"))->trigger();
    QVERIFY(rig.host.MessageTexts().empty());

    // Another window of another profile refuses the copy whole.
    TStationsTable* other = rig.NewStations(QStringLiteral("QX4 Series"));
    QVERIFY(other != nullptr && other != window);
    AddStations(*other, {"X"});
    rig.host.ClearMessages();
    other->SetCurrentCell(1, 2);
    other->PopupMenu1()->findChild<QAction*>(QStringLiteral("Paste1"))->trigger();
    QCOMPARE(rig.host.MessageTexts(),
             Strings{"The copied station belongs to the stations format Ver_QX7;QX7P;QX7E;QX7PE "
                     "and cannot be pasted into stations of the format "
                     "Ver_QX4;QX4P;QX4F;QX4PR."});
    QCOMPARE(Names(other->Stations()), Strings{"X"});
    // A window of the same profile takes it.
    TStationsTable* same = rig.NewStations();
    same->SetCurrentCell(1, 1);
    rig.host.InputNext(std::string("Z"));
    same->PopupMenu1()->findChild<QAction*>(QStringLiteral("Paste1"))->trigger();
    QCOMPARE(Names(same->Stations()), Strings{"Z"});
    QCOMPARE(same->Grid().Cell(2, 1), std::string("1,2,3,4,5"));
  }

  void stationFilesOpenByExtensionAndDamagedOnesLeaveNoWindow() {
    TRig rig;
    TStationsTable* window = rig.NewStations();
    AddStations(*window, {"CASS1", "PM1"});
    TByteWriter out;
    window->SaveToStream(out);
    rig.dir.Write("good.STA", out.Data());
    auto* opened = qobject_cast<TStationsTable*>(rig.form->OpenDocument(rig.dir.Path() + "good.STA"));
    QVERIFY(opened != nullptr);
    QCOMPARE(opened->windowTitle(),
             QString::fromStdString("stations  [" + rig.dir.Path() + "good.STA]"));
    QCOMPARE(Names(opened->Stations()), (Strings{"CASS1", "PM1"}));
    QVERIFY(!opened->Modified());
    QCOMPARE(opened->StatNameLabel()->text(), QStringLiteral("\tStation: CASS1"));

    const int windows = rig.Windows();
    rig.dir.Write("bad.sta", out.Data().substr(0, out.Data().size() - 7));
    QVERIFY(rig.form->OpenDocument(rig.dir.Path() + "bad.sta") == nullptr);
    QCOMPARE(rig.host.MessageTexts(),
             Strings{"Cannot open file " + rig.dir.Path() + "bad.sta. Stream read error"});
    QTRY_COMPARE(rig.Windows(), windows);

    // The desktop files make their stations windows from the kinds too.
    QVERIFY(qobject_cast<TStationsTable*>(rig.form->NewDocument(TStationsTable::kTag)) != nullptr);

    // Print and Print Preview are not offered by this window.
    rig.host.ClearMessages();
    opened->PrintPreview();
    opened->PrintDocument();
    QCOMPARE(rig.host.MessageTexts(),
             (Strings{"This function is not supported", "This function is not supported"}));
  }

  void theDesktopRecordKeepsTheTableAndItsMarks() {
    TRig rig;
    TStationsTable* window = rig.NewStations();
    AddStations(*window, {"A", "B"});
    Type(*window, 3, 2, QStringLiteral("321"));
    window->SetTableHeight(150);
    QVERIFY(window->Modified());
    TByteWriter record;
    window->WriteDesktopState(record);

    auto* restored = qobject_cast<TStationsTable*>(rig.form->NewDocument(TStationsTable::kTag));
    TByteReader in(record.Data());
    restored->ReadDesktopState(in);
    QCOMPARE(in.Remaining(), std::size_t{0});
    QCOMPARE(restored->FileName(), window->FileName());
    QVERIFY(restored->Modified());
    QVERIFY(restored->Untitled());
    QCOMPARE(restored->TableHeight(), 150);
    QCOMPARE(FileOf(restored->Stations()), FileOf(window->Stations()));
    QCOMPARE(restored->Stations().GetValue(1, 1, 1, 1), std::string("321"));
  }

  // What a person sees: every line of every header, a form with room for
  // its pages once there is a station, values that fit their columns.
  void theTableAndTheFormHaveRoomForWhatTheyShow() {
    TRig rig;
    rig.form->resize(1280, 800);
    TStationsTable* window = rig.NewStations();
    QVERIFY(window != nullptr);
    // "End@Effector@Number" takes three lines.
    const QFontMetrics metrics(window->StGrid()->font());
    QVERIFY(window->StGrid()->horizontalHeader()->height() >= 3 * metrics.lineSpacing());

    // The pages come with the first station; the form then gets the height
    // its tallest page asks for and the table keeps the rest.
    AddStations(*window, {"A"});
    QWidget* form = window->Spliter()->widget(1);
    QTRY_VERIFY(form->height() >= form->sizeHint().height());
    QVERIFY(window->TableHeight() > 0);
    // The grids of the form are never squeezed below their rows.
    for (const char* name : {"gP1_1", "gC2_1", "gS1_1", "gM1_1"}) {
      TFormGrid* grid = window->FormGrid(name);
      QCOMPARE(grid->minimumSizeHint(), grid->sizeHint());
      QVERIFY2(grid->columnWidth(0) >= grid->fontMetrics().horizontalAdvance("-9999999"), name);
    }
    // The map of eight stations shows whole.
    window->Tabs()->setCurrentIndex(3);
    TFormGrid* map = window->FormGrid("gM1_1");
    QTRY_VERIFY(map->isVisible());
    QTRY_VERIFY(map->height() >= map->sizeHint().height());
    QVERIFY(!map->verticalScrollBar()->isVisible());

    // A height the user chose stays when the pages come back (the empty
    // last row hides them).
    window->SetTableHeight(150);
    const int chosen = window->TableHeight();
    window->SetCurrentCell(1, 2);
    QVERIFY(window->Tabs()->isHidden());
    window->SetCurrentCell(1, 1);
    QVERIFY(!window->Tabs()->isHidden());
    QCoreApplication::processEvents();
    QCOMPARE(window->TableHeight(), chosen);
  }

  void aStationsControllerRoundOverTcp() { ControllerRound(Transport::Tcp); }
  void aStationsControllerRoundOverASerialLine() { ControllerRound(Transport::Pty); }

  // While a transfer runs, the window's stations cannot change under it and
  // the window does not go.
  void aRunningTransferLocksTheWindow() {
    TRig rig(Transport::Tcp);
    QVERIFY(rig.online);
    TStationsTable* window = rig.NewStations();
    AddStations(*window, {"A", "B", "C"});
    QPointer<TStationsTable> alive(window);
    bool tried = false;
    rig.host.OnProcessEvents([&] {
      if (tried || alive.isNull()) return;
      tried = true;
      // What a user may do while the progress dialog is up.
      window->SetCurrentCell(1, 1);
      rig.host.AnswerNext(mbYes);
      window->DeleteItem();
      window->PasteItem();
      window->RefreshItem();
      QVERIFY(!window->parentWidget()->close());
      QVERIFY(window->Locked());
      QVERIFY(!window->StGrid()->isEnabled());
    });
    rig.form->Item("DownloadStations1")->trigger();
    rig.host.OnProcessEvents(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(tried);
    QVERIFY(!alive.isNull());
    QVERIFY(!window->Locked());
    QVERIFY(window->StGrid()->isEnabled());
    QCOMPARE(Names(window->Stations()), (Strings{"A", "B", "C"}));
    QCOMPARE(rig.SimStations(), std::string("A|B|C"));
    // The delete was never asked; the save question was (and taken as Yes).
    QCOMPARE(rig.host.MessageTexts(), Strings{"Save stations?"});
    // Unlocked, the window closes again.
    window->SetModified(false);
    QVERIFY(window->parentWidget()->close());
  }

  void positionsAreReadFromTheRobotIntoTheForm() {
    TRig rig(Transport::Tcp);
    QVERIFY(rig.online);
    TStationsTable* window = rig.NewStations();
    AddStations(*window, {"A"});
    window->SetCurrentCell(1, 1);
    qobject_cast<QPushButton*>(window->Control("btPickupTeach"))->click();
    QCOMPARE(rig.History(), std::string("RCP T|RCP R|RCP Z|RCP Z1|RCP Z2"));
    TFormGrid* pickup = window->FormGrid("gP1_1");
    QCOMPARE(*pickup->Cell(0, 1), std::string("1000"));
    QCOMPARE(*pickup->Cell(4, 1), std::string("5000"));
    rig.sim->Control("history clear");
    qobject_cast<QPushButton*>(window->Control("btGetCurrDefl"))->click();
    QCOMPARE(rig.History(), std::string("RCP Z|RCP Z1|RCP Z2"));
    QCOMPARE(*window->FormGrid("gC2_1")->Cell(2, 1), std::string("5000"));
    // The positions are in the station and its row at once, even though
    // the focus never left the table.
    QCOMPARE(window->Stations().Get(0).Param(0).Cells(),
             (Strings{"1000", "2000", "3000", "4000", "5000"}));
    QCOMPARE(window->Grid().Cell(2, 1), std::string("1000,2000,3000,4000,5000"));
    QCOMPARE(window->Grid().Cell(16, 1), std::string("3000,4000,5000"));
    window->SetCurrentCell(1, 2);
    window->SetCurrentCell(1, 1);
    QCOMPARE(*pickup->Cell(4, 1), std::string("5000"));

    // A robot with a Y axis is asked for it as "G", as the header shows it.
    TStationsTable* withY = rig.NewStations(QStringLiteral("QX7Y Series"));
    QVERIFY(withY != nullptr && withY != window);
    AddStations(*withY, {"B"});
    withY->SetCurrentCell(1, 1);
    rig.sim->Control("history clear");
    qobject_cast<QPushButton*>(withY->Control("btPickupTeach"))->click();
    QCOMPARE(rig.History(), std::string("RCP T|RCP R|RCP G|RCP Z|RCP Z1|RCP Z2"));
    QCOMPARE(*withY->FormGrid("gP1_1")->Cell(2, 0), std::string("G"));
    rig.Activate(window);

    // An offline terminal is refused with its message.
    rig.terminal->Terminal().Offline = true;
    rig.sim->Control("history clear");
    qobject_cast<QPushButton*>(window->Control("btGetCurrScanPos"))->click();
    QCOMPARE(rig.host.MessageTexts(), Strings{"The terminal Sim is offline."});
    QCOMPARE(rig.History(), std::string());
  }
};

}  // namespace rr

QTEST_MAIN(rr::StationsTableTest)
#include "StationsTableTest.moc"
