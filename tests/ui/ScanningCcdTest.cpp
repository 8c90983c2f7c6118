// The scanning window and the CCD graph in the main window against the
// controller simulator: what they plot is exactly what the simulator holds,
// each failure has its message, and both come back whole from their files
// and desktop records.
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QLineSeries>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScatterSeries>
#include <QValueAxis>
#include <QtTest>
#include <deque>
#include <memory>

#include "app/ui/MainForm.h"
#include "ccd/CcdData.h"
#include "ccd/ui/YGraphic.h"
#include "common/ByteStream.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "scanning/ScanningData.h"
#include "scanning/ui/TScanningData.h"
#include "support/MainWindowRig.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

namespace {

using Strings = std::vector<std::string>;
using Transport = test::TSimulator::TTransport;

// "OK v1 v2 ..." as the simulator's control channel answers.
std::string Values(const QList<QPointF>& points, double x = -1) {
  // Starts with "OK" so the result compares directly with a control-channel reply. A negative x
  // (the default) takes every point; otherwise only points whose x equals x. So Values(points, 1)
  // gives slot 1's samples in plotting order. Each y is truncated to a long: a point (1, 10012.0)
  // adds " 10012".
  std::string values = "OK";
  for (const QPointF& p : points) {
    if (x < 0 || p.x() == x) values += " " + std::to_string(static_cast<long>(p.y()));
  }
  return values;
}

// The simulator's samples as the graph shows them: below 0 as 0.
std::string Shown(const std::string& samples) {
  // Splits the sample list on spaces, skipping empty words, and raises each value to at least 0:
  // "-5 12" becomes "OK 0 12". QString::toInt gives 0 for a word that is no number, so such a word
  // also shows as 0.
  std::string shown = "OK";
  for (const QString& word : QString::fromStdString(samples).split(u' ', Qt::SkipEmptyParts)) {
    shown += " " + std::to_string(std::max(word.toInt(), 0));
  }
  return shown;
}

}  // namespace

// Each test builds its own rig, so the simulator, the windows and the recorded messages of one
// test never reach the next.
class ScanningCcdTest : public QObject {
  Q_OBJECT

  struct TRig : test::TMainWindowRig {
    explicit TRig(Transport transport) {
      // TCP runs with "--no-ftp"; every other transport is a serial line at 9600 baud.
      ConnectSimulator(transport, transport == Transport::Tcp ? Strings{"--no-ftp"}
                                                              : Strings{"--baud", "9600"});
      sim->Control("station A");
      // Clearing after the station setup means History() holds only what the test itself causes.
      sim->Control("history clear");
    }

    template <typename T>
    T* Active() const {
      // qobject_cast yields null when the active document is of another kind or there is none,
      // which the callers check with QVERIFY.
      return qobject_cast<T*>(form->ActiveDocument());
    }
    // A query that gets no answer turns into "<silent>", so it fails as a visible string mismatch
    // instead of dereferencing an empty optional.
    std::string History() { return sim->Query("history").value_or("<silent>"); }
  };

  // Tools, Scanning, with `answer` typed as the station.
  static TTScanningData* Scan(TRig& rig, const std::string& answer) {
    // The answer is queued before the trigger because the station prompt comes while the action
    // runs.
    rig.host.InputNext(answer);
    rig.form->Item("Scanning")->trigger();
    // Null when the scan ended without leaving a scanning window active.
    return rig.Active<TTScanningData>();
  }

 private slots:
  void aScanPlotsExactlyTheSimulatorsValues() {
    TRig rig(Transport::Tcp);
    QVERIFY(rig.online);
    QVERIFY(rig.sim->Control("scanpos A 10000"));
    QVERIFY(rig.sim->Control("scandata 1 10012 10190 10371 10555"));
    QVERIFY(rig.sim->Control("scandata 2 9995 10380"));
    // Cleared after the setup commands, so only the scan's own traffic would be recorded from here
    // on.
    QVERIFY(rig.sim->Control("history clear"));
    // Three slots: the station's slot count written as the table would.
    rig.terminal->Terminal().SendCommand("NOS A,3\r");
    TTScanningData* scan = Scan(rig, "A");
    QVERIFY(scan != nullptr);
    QCOMPARE(rig.host.MessageTexts(), Strings{});

    // The samples, point for point, as the simulator holds them.
    const QList<QPointF> points = scan->SampleSeries()->points();
    // Six points: four samples in slot 1 and two in slot 2.
    QCOMPARE(points.size(), 6);
    QCOMPARE(Values(points, 1), "OK " + *rig.sim->Query("scandata 1"));
    QCOMPARE(Values(points, 2), "OK " + *rig.sim->Query("scandata 2"));

    // Lime slot bars at 10000, 10187, 10374 across the whole width, silver
    // band edges 37.4 above and below.
    const std::vector<QLineSeries*>& bars = scan->BarSeries();
    // Nine series: for each of the three slots, a centre bar and two band edges. The edges sit
    // 37.4 away, which equals 0.2 × 187. For example, slot 2's centre is 10000 + 187 = 10187, with
    // edges at 10224.4 and 10149.6.
    QCOMPARE(bars.size(), std::size_t{9});
    const double expected[] = {10000,   10037.4, 9962.6,  10187,  10224.4,
                               10149.6, 10374,   10411.4, 10336.6};
    for (std::size_t i = 0; i < bars.size(); ++i) {
      const QList<QPointF> bar = bars[i]->points();
      QCOMPARE(bar.size(), 2);
      QVERIFY(qAbs(bar[0].y() - expected[i]) < 1e-6);
      QCOMPARE(bar[0].x(), 0.0);
      QCOMPARE(bar[1].x(), 3.0);
      // Every third series, starting at index 0, is a centre bar and so lime; the two after it are
      // its silver edges.
      QCOMPARE(bars[i]->pen().color(), i % 3 == 0 ? QColor(0, 255, 0) : QColor(192, 192, 192));
    }
    QCOMPARE(scan->SampleSeries()->color(), QColor(255, 255, 0));
    // Every point lies inside the axes, which say what they show.
    QVERIFY(scan->AxisY()->min() <= 9962.6 && scan->AxisY()->max() >= 10555);
    QVERIFY(!scan->AxisX()->titleText().isEmpty());
    QCOMPARE(scan->AxisY()->titleText(), QStringLiteral("Scan position"));
    QCOMPARE(scan->Report()->toPlainText(),
             QStringLiteral("\n      Station: A\nScan position: 10000\n        Pitch: 187\n"
                            "        Slots: 3"));
    // An untitled window is named NoName1 until it is saved.
    QCOMPARE(scan->windowTitle(), QStringLiteral("scanning  [NoName1]"));
  }

  void scanFailuresGiveTheirMessages() {
    struct TCase {
      const char* name;
      const char* control;  // nullptr: none
      std::string answer;
      Strings messages;
      bool closes;
      const char* history;
    };
    const std::vector<TCase> cases = {
        // An empty answer is a blank: refused before anything is sent.
        {"empty answer", nullptr, "", {"Unknown station name."}, true, ""},
        {"no such station", nullptr, "Q", {"Unknown station name."}, true, "RFV|.sScanPosZ[16]"},
        {"silent controller", "silent on", "A", {"No comunication."}, true, nullptr},
        // A reply that is no number: said, and what came before stays.
        {"pitch no number",
         "reply RPI about",
         "A",
         {"'about' is not a valid integer value"},
         false,
         "RFV|.sScanPosZ[0]|RPI A|RFV"},
        {"refused data sets",
         "refuse RDS",
         "A",
         {"Can't read data scanned.", "Can't read data scanned."},
         false,
         "RFV|.sScanPosZ[0]|RPI A|RFV|RMS A|RDS 1|RDS 2"},
    };
    // A fresh rig per case keeps one case's control settings, such as "silent on", out of the
    // others.
    for (const TCase& c : cases) {
      TRig rig(Transport::Tcp);
      QVERIFY(rig.online);
      // A null control means the simulator runs with its defaults.
      if (c.control != nullptr) QVERIFY(rig.sim->Control(c.control));
      const int before = rig.Windows();
      Scan(rig, c.answer);
      // The wait lets queued closes and message boxes run before the window count is read.
      QTest::qWait(20);
      QCOMPARE(rig.host.MessageTexts(), c.messages);
      // Failing cases close the window they opened; the others keep one window with whatever was
      // read before the failure.
      QCOMPARE(rig.Windows(), c.closes ? before : before + 1);
      // A null history skips the history check for that case.
      if (c.history != nullptr) QCOMPARE(rig.History(), std::string(c.history));
    }
  }

  void aScanComesBackFromItsFileAndItsDesktopRecord() {
    TRig rig(Transport::Tcp);
    QVERIFY(rig.online);
    TTScanningData* scan = Scan(rig, "A");
    QVERIFY(scan != nullptr);
    const TScanningData data = scan->Data();
    QCOMPARE(data.Samples.size(), std::size_t{6});

    const std::string path = rig.dir.Path() + "a.scn";
    // The queued path is the answer the save dialog takes when SaveAs asks for a name.
    rig.answers.push_back(path);
    // Saving as .scn yields true; saving as a picture yields false.
    QVERIFY(scan->SaveAs());
    QCOMPARE(rig.asked.back().Filter,
             QStringLiteral("Scanning data (*.SCN)|*.SCN|SVG picture (*.SVG)|*.SVG|"
                            "PNG picture (*.PNG)|*.PNG|All files (*.*)|*.*"));
    // OpenDocument picks the window kind from the file extension.
    auto* opened = qobject_cast<TTScanningData*>(rig.form->OpenDocument(path));
    QVERIFY(opened != nullptr);
    QVERIFY(opened->Data() == data);
    QCOMPARE(Values(opened->SampleSeries()->points()), Values(scan->SampleSeries()->points()));
    QCOMPARE(opened->BarSeries().size(), scan->BarSeries().size());

    TByteWriter record;
    scan->WriteDesktopState(record);
    auto* restored = rig.form->NewScanning();
    TByteReader in(record.Data());
    restored->ReadDesktopState(in);
    // AtEnd shows that ReadDesktopState consumed exactly the bytes WriteDesktopState produced.
    QVERIFY(in.AtEnd());
    QVERIFY(restored->Data() == data);
    QCOMPARE(restored->FileName(), path);
    TByteWriter again;
    restored->WriteDesktopState(again);
    // The same picture and file name; placement follows the new window.
    QCOMPARE(again.Data().substr(0, 155), record.Data().substr(0, 155));

    // A damaged file opens no window and says why.
    rig.host.ClearMessages();
    const int before = rig.Windows();
    std::string cut = test::ReadFile(path);
    // Dropping the last three bytes makes the file too short to read, which produces "Stream read
    // error".
    cut.resize(cut.size() - 3);
    const std::string damaged = rig.dir.Path() + "cut.scn";
    WriteFileBytes(damaged, cut);
    QVERIFY(rig.form->OpenDocument(damaged) == nullptr);
    QTest::qWait(20);
    // The failed open leaves no window behind.
    QCOMPARE(rig.Windows(), before);
    QCOMPARE(rig.host.MessageTexts(),
             Strings{"Cannot open file " + damaged + ". Stream read error"});
  }

  void saveAsAPictureWritesThePictureAndKeepsTheDocument() {
    TRig rig(Transport::Tcp);
    TTScanningData* scan = Scan(rig, "A");
    QVERIFY(scan != nullptr);
    const std::string svg = rig.dir.Path() + "scan.svg";
    const std::string png = rig.dir.Path() + "scan.PNG";
    // Both answers are queued up front: the first SaveAs takes the SVG path, the second the PNG
    // path.
    rig.answers.push_back(svg);
    rig.answers.push_back(png);
    // False because a picture export does not make the document titled.
    QVERIFY(!scan->SaveAs());
    QVERIFY(!scan->SaveAs());
    const std::string picture = test::ReadFile(svg);
    // rfind with position 0 tests whether the string starts with the prefix.
    QVERIFY(picture.rfind("<?xml", 0) == 0);
    QVERIFY(picture.find("<svg") != std::string::npos);
    // A PNG file starts with byte 0x89 followed by "PNG".
    QVERIFY(test::ReadFile(png).rfind("\x89PNG", 0) == 0);
    QCOMPARE(scan->FileName(), std::string("NoName1"));
    QVERIFY(scan->Untitled());
  }

  void aCcdUploadPlotsExactlyTheSimulatorsSamples() {
    TRig rig(Transport::Pty);
    QVERIFY(rig.online);
    rig.form->Item("UploadCCDBIN1")->trigger();
    auto* graph = rig.Active<TYGraphic>();
    QVERIFY(graph != nullptr);
    QCOMPARE(rig.host.MessageTexts(), Strings{});

    const QList<QPointF> points = graph->Series()->points();
    QCOMPARE(points.size(), 600);
    // Shown clamps negative samples to 0, matching how the graph plots them.
    QCOMPARE(Values(points), Shown(*rig.sim->Query("ccdsamples")));
    // Each sample is plotted at its index, 0 to 599.
    for (int i = 0; i < points.size(); ++i) QCOMPARE(points[i].x(), double(i));

    const QStringList info = graph->InfoMemo()->toPlainText().split(u'\n');
    QCOMPARE(info.size(), 4);
    QCOMPARE(info[0], QStringLiteral("Wafer Diameter = 200          Offset Length  = 125"));
    QCOMPARE(info[1], QStringLiteral("Serial Number  = PA-0042      Offset Angle   = 2710"));
    QVERIFY(info[2].startsWith(QStringLiteral("Date           = ")));
    QVERIFY(info[2].endsWith(QStringLiteral("Flat Angle     = 900")));
    QCOMPARE(info[3], QStringLiteral("Status         = Compensation limit reached"));
    QCOMPARE(graph->FileName(), std::string("(Uploaded from Sim) NoName1"));
    // An uploaded graph counts as unsaved and untitled until it is saved to a file.
    QVERIFY(graph->Modified());
    QVERIFY(graph->Untitled());

    // Zoomed to 95 %, out to 50 %, back to the whole graph.
    const auto range = [graph] {
      return TValueRange{graph->AxisX()->min(), graph->AxisX()->max()};
    };
    const TValueRange full{0, 599};
    // The graph opens zoomed to 95 % of the full 0 to 599 range.
    QVERIFY(range() == ZoomRange(full, 95));
    // Actions are found by object name, so changes to their captions or shortcuts do not affect
    // the test.
    for (QAction* action : graph->PopupMenu()->actions()) {
      if (action->objectName() == QStringLiteral("mZoomOut")) action->trigger();
    }
    QVERIFY(range() == ZoomRange(full, 50));
    // The Y axis stays at -1000 to 3000 while X is zoomed.
    QCOMPARE(graph->AxisY()->min(), -1000.0);
    QCOMPARE(graph->AxisY()->max(), 3000.0);
    for (QAction* action : graph->PopupMenu()->actions()) {
      if (action->objectName() == QStringLiteral("mActualSize")) action->trigger();
    }
    QVERIFY(range() == full);
    QVERIFY(!graph->AxisX()->titleText().isEmpty());
    QVERIFY(!graph->AxisY()->titleText().isEmpty());

    Strings items;
    for (QAction* action : graph->PopupMenu()->actions()) {
      items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    QCOMPARE(items, (Strings{"&Save", "Save &As", "-", "Print Pre&view", "&Print", "-",
                             "Actual Si&ze", "&Zoom Out"}));
    for (QAction* action : graph->PopupMenu()->actions()) {
      if (action->objectName() == QStringLiteral("mPrint") ||
          action->objectName() == QStringLiteral("mPrintPreview")) {
        action->trigger();
      }
    }
    graph->PrintPreview();
    // Three messages: Print and Print Preview from the menu, plus the direct PrintPreview call.
    QCOMPARE(rig.host.MessageTexts(), Strings(3, "This function is not supported"));
  }

  void aFailedCcdUploadClosesTheWindowAndAsksNothingMore() {
    TRig rig(Transport::Pty);
    QVERIFY(rig.online);
    // The simulator refuses the upload command, so the upload fails at its first step.
    QVERIFY(rig.sim->Control("refuse .CCD"));
    const int before = rig.Windows();
    rig.form->Item("UploadCCDBIN1")->trigger();
    QTest::qWait(20);
    QCOMPARE(rig.Windows(), before);
    const std::string history = rig.History();
    // QVERIFY2 prints the history on failure. Neither .PSPR nor RWD may appear, meaning nothing
    // more was asked after the refusal.
    QVERIFY2(history.find(".PSPR") == std::string::npos, history.c_str());
    QVERIFY2(history.find("RWD") == std::string::npos, history.c_str());
  }

  void aGraphComesBackFromItsFileAndItsDesktopRecord() {
    TRig rig(Transport::Pty);
    QVERIFY(rig.online);
    rig.form->Item("UploadCCDBIN1")->trigger();
    auto* graph = rig.Active<TYGraphic>();
    QVERIFY(graph != nullptr);
    // The Return key between the two entries puts a line break into the notes, which must come
    // back from the file.
    QTest::keyClicks(graph->NotesMemo(), QStringLiteral("edge looks clean"));
    QTest::keyClick(graph->NotesMemo(), Qt::Key_Return);
    QTest::keyClicks(graph->NotesMemo(), QStringLiteral("flat at 290"));
    const std::string path = rig.dir.Path() + "wafer.bin";
    rig.answers.push_back(path);
    // The graph is untitled, so Save asks for a name and takes the queued path.
    QVERIFY(graph->Save());
    QCOMPARE(rig.asked.back().Filter,
             QStringLiteral("Binary data|*.bin|SVG picture|*.svg|PNG picture|*.png"));
    QVERIFY(!graph->Modified());

    auto* opened = qobject_cast<TYGraphic*>(rig.form->OpenDocument(path));
    QVERIFY(opened != nullptr);
    QVERIFY(opened->Data().Samples == graph->Data().Samples);
    // The notes are stored in the .bin file along with the samples.
    QCOMPARE(opened->NotesMemo()->toPlainText(), QStringLiteral("edge looks clean\nflat at 290"));
    QCOMPARE(opened->InfoMemo()->toPlainText(), graph->InfoMemo()->toPlainText());
    QCOMPARE(Values(opened->Series()->points()), Values(graph->Series()->points()));
    QVERIFY(!opened->Modified());

    TByteWriter record;
    opened->WriteDesktopState(record);
    auto* restored = rig.form->NewCcdGraph();
    TByteReader in(record.Data());
    restored->ReadDesktopState(in);
    QVERIFY(in.AtEnd());
    QVERIFY(restored->Data() == opened->Data());
    QCOMPARE(restored->FileName(), path);
    QCOMPARE(restored->InfoMemo()->toPlainText(), opened->InfoMemo()->toPlainText());
    QCOMPARE(Values(restored->Series()->points()), Values(opened->Series()->points()));

    // A raw file of 1200 bytes shows 600 samples.
    const std::string raw = rig.dir.Path() + "raw.BIN";
    // 1200 bytes of 0x02 read as 600 two-byte samples. Both bytes are equal, so each sample is
    // 0x0202 = 514 whichever byte order is used.
    WriteFileBytes(raw, std::string(1200, '\x02'));
    auto* rawGraph = qobject_cast<TYGraphic*>(rig.form->OpenDocument(raw));
    QVERIFY(rawGraph != nullptr);
    QCOMPARE(rawGraph->Series()->points().size(), 600);
    QCOMPARE(rawGraph->Series()->points()[599].y(), double(0x0202));
  }

  void filesOpenByExtensionAndTheDesktopMakesBothKinds() {
    test::TTempDir dir;
    test::TTestHost host;
    // A main window of its own without the rig, so only the windows this test opens are counted.
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    // A BIN file in any letter case is a graph, its bytes raw samples; an
    // SCN file of another form opens as an empty picture under its name.
    dir.Write("c.Bin", std::string("\x01\x02"
                                   "binary"));
    dir.Write("d.scn", std::string(120, 'x'));
    auto* graph = qobject_cast<TYGraphic*>(form.OpenDocument(dir.Path() + "c.Bin"));
    QVERIFY(graph != nullptr);
    // The two adjacent literals make 2 + 6 = 8 bytes, which give four two-byte samples. They are
    // split so that the hex escape \x02 does not absorb the "b" of "binary".
    QCOMPARE(graph->Series()->points().size(), 4);
    // The title carries the full path as it was passed to OpenDocument.
    QCOMPARE(graph->windowTitle().toStdString(), "graphic  [" + dir.Path() + "c.Bin]");
    auto* scan = qobject_cast<TTScanningData*>(form.OpenDocument(dir.Path() + "d.scn"));
    QVERIFY(scan != nullptr);
    // 120 bytes of 'x' open as an empty scan with no samples and no message.
    QVERIFY(scan->Data() == TScanningData{});
    QVERIFY(scan->SampleSeries()->points().isEmpty());
    QCOMPARE(host.MessageTexts(), Strings{});
    // The desktop files make both kinds by their tags.
    QVERIFY(qobject_cast<TYGraphic*>(form.NewDocument(TYGraphic::kTag)) != nullptr);
    QVERIFY(qobject_cast<TTScanningData*>(form.NewDocument(TTScanningData::kTag)) != nullptr);
    // Four windows: the two opened files plus one made from each tag.
    QCOMPARE(form.MdiArea()->subWindowList().size(), 4);
  }

 private:
  // If the open fails, QVERIFY records the failure and returns from this helper only, so the
  // calling test carries on.
  static void WriteFileBytes(const std::string& path, const std::string& bytes) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // QIODevice::write takes its length as qint64, hence the cast from size_t.
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
};

}  // namespace rr

// QTEST_MAIN supplies main, creating the application object and running every private slot in
// order. The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(rr::ScanningCcdTest)
#include "ScanningCcdTest.moc"
