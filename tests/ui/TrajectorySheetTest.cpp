// The trajectory sheet in the main window: bound to a stations window,
// patterns added and dragged with the mouse, the view zoomed, panned and
// its grid sized, the station map edited, and the sheet moved to and from
// the controller simulator, saved and opened through the menus.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>

#include "app/ui/FirmVerDlg.h"
#include "app/ui/MainForm.h"
#include "common/ByteStream.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "stations/Stations.h"
#include "stations/ui/StationGridView.h"
#include "stations/ui/StationsTable.h"
#include "support/MainWindowRig.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"
#include "trajectory/PatternTransfer.h"
#include "trajectory/Sheet.h"
#include "trajectory/StationMap.h"
#include "trajectory/ui/BCGDialog.h"
#include "trajectory/ui/Metafile.h"
#include "trajectory/ui/TrajecrotySheet.h"

// std::string values, shown when they differ.
#define COMPARE_TEXT(actual, expected)                                                 \
  do {                                                                                 \
    const std::string got_ = (actual);                                                 \
    const std::string want_ = (expected);                                              \
    QVERIFY2(got_ == want_, ("got \"" + got_ + "\", want \"" + want_ + "\"").c_str()); \
  } while (false)

namespace rr {

namespace {

using Transport = test::TSimulator::TTransport;
using Strings = std::vector<std::string>;

std::string Joined(const Strings& texts) {
  std::string all;
  for (const std::string& text : texts) all += (all.empty() ? "" : "|") + text;
  return all;
}

Strings MapEntries(const TSheet& sheet) {
  Strings out;
  for (int i = 0; i < sheet.StationMap.Count(); ++i) {
    const TStationMAP& e = sheet.StationMap.Get(i);
    out.push_back(sheet.StationMap.Key(i) + ">" + e.EndStation + ":" +
                  std::to_string(e.PatternNumber));
  }
  return out;
}

// Each pattern as the controller holds it: number, then P0 ... P16 rounded.
Strings ControllerForms(const TSheet& sheet) {
  Strings out;
  for (const TPatternListEntry& entry : sheet.Patterns) {
    std::string form = std::to_string(entry.Pattern.Number) + ":";
    for (int i = 0; i < TTrajectoryPattern::kTransferredCount; ++i) {
      form += " " + PatternValueText(entry.Pattern.P[static_cast<std::size_t>(i)]);
    }
    out.push_back(form);
  }
  return out;
}

Strings PatternTexts(const TSheet& sheet) {
  Strings out;
  for (const TPatternListEntry& entry : sheet.Patterns) out.push_back(entry.Text);
  return out;
}

// Little-endian fields of a metafile.
void Put16(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, std::int64_t value) {
  Put16(out, static_cast<int>(value & 0xFFFF));
  Put16(out, static_cast<int>((value >> 16) & 0xFFFF));
}

// An enhanced metafile of one rectangle: header, rectangle, end.
std::string SmallEmf() {
  std::string emf;
  for (std::int64_t v : {1, 88, 0, 0, 100, 100, 0, 0, 2646, 2646, 0x464D4520, 0x10000, 132, 3}) {
    Put32(emf, v);
  }
  Put16(emf, 1);  // handles
  Put16(emf, 0);
  for (std::int64_t v : {0, 0, 0, 1024, 768, 320, 240}) Put32(emf, v);
  for (std::int64_t v : {43, 24, 10, 10, 90, 90}) Put32(emf, v);  // rectangle
  for (std::int64_t v : {14, 20, 0, 16, 20}) Put32(emf, v);       // end
  return emf;
}

// A placeable Windows metafile of one rectangle.
std::string SmallWmf() {
  std::string wmf;
  Put32(wmf, 0x9AC6CDD7);
  const int words[] = {0, 0, 0, 1000, 1000, 1440, 0, 0};
  int checksum = 0xCDD7 ^ 0x9AC6;
  for (int w : words) {
    Put16(wmf, w);
    checksum ^= w;
  }
  Put16(wmf, checksum);
  for (int w : {1, 9, 0x0300}) Put16(wmf, w);
  Put32(wmf, 19);  // words in the metafile
  Put16(wmf, 0);
  Put32(wmf, 7);  // longest record
  Put16(wmf, 0);
  Put32(wmf, 7);
  for (int w : {0x041B, 900, 900, 100, 100}) Put16(wmf, w);  // rectangle
  Put32(wmf, 3);
  Put16(wmf, 0);  // end
  return wmf;
}

Strings BoxItems(const QComboBox* box) {
  Strings out;
  for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
  return out;
}

void SendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers keys = Qt::NoModifier) {
  QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, keys);
  QApplication::sendEvent(target, &event);
}

// A press, moves in a few steps and a release, as a hand drags.
void Drag(QWidget* target, QPointF from, QPointF to) {
  SendMouse(target, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
  SendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int step = 1; step <= 4; ++step) {
    const QPointF at = from + (to - from) * (step / 4.0);
    SendMouse(target, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
  }
  SendMouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace

class TrajectorySheetTest : public QObject {
  Q_OBJECT

  struct TRig : test::TMainWindowRig {
    explicit TRig(std::optional<Transport> transport = std::nullopt) {
      form->resize(1280, 900);
      MakeActive();
      if (transport) ConnectSimulator(*transport, Strings{});
    }

    // A new sheet through Trajectory, New, bound to the only stations window.
    TTrajecrotySheet* NewSheet() {
      form->Item("NewTrajectory")->trigger();
      return qobject_cast<TTrajecrotySheet*>(form->ActiveDocument());
    }
    std::string Sim(const std::string& query) { return sim->Query(query).value_or("<silent>"); }
  };

  // Stations "name:T,R" typed into the table of a QX7 window (AnDim 100,
  // LnDim 1000), each name entered as the user would.
  static void AddStations(TStationsTable& window, const Strings& setups) {
    for (const std::string& setup : setups) {
      const auto colon = setup.find(':');
      const int row = window.Stations().Count() + 1;
      window.SetCurrentCell(1, row);
      QAbstractItemModel* model = window.StGrid()->model();
      model->setData(model->index(row - 1, 0), QString::fromStdString(setup.substr(0, colon)),
                     Qt::EditRole);
      QTest::keyClick(window.StGrid(), Qt::Key_Return);
      model->setData(model->index(row - 1, 1),
                     QString::fromStdString(setup.substr(colon + 1) + ",0,0,0"), Qt::EditRole);
    }
    window.SyncModel();
  }

  static void NewPattern(TTrajecrotySheet& sheet, int type) {
    const QString name = QStringLiteral("NewTrajectorytype%1").arg(type) + QLatin1Char('1');
    sheet.PopupMenu()->findChild<QAction*>(name)->trigger();
  }

  static QPointF ScreenOf(const TTrajecrotySheet& sheet, const TFPoint& point) {
    const TRealPoint p = WorldToScreen(sheet.Sheet().View, point.Position());
    return {p.X, p.Y};
  }

  static TTrajectory& Drawn(TTrajecrotySheet& sheet) {
    return dynamic_cast<TTrajectory&>(sheet.Sheet().Trajectories.Get(0));
  }

  // Indexes of P1 ... P16 that differ by more than a rounding.
  static std::vector<int> Changed(const TTrajectoryPattern& before,
                                  const TTrajectoryPattern& after) {
    std::vector<int> changed;
    for (int i = 1; i <= 16; ++i) {
      const double a = before.P[static_cast<std::size_t>(i)];
      const double b = after.P[static_cast<std::size_t>(i)];
      if (std::fabs(a - b) > 1e-6 * std::max(1.0, std::fabs(a))) changed.push_back(i);
    }
    return changed;
  }

 private slots:
  void zoomGridAndPanKeepToTheirLimits() {
    TRig rig;
    TTrajecrotySheet* sheet = rig.form->NewTrajectory();
    QWidget* area = sheet->DrawingArea();
    QCOMPARE(sheet->Sheet().View.Scale, 0.01);
    for (int i = 0; i < 10; ++i) sheet->Button("btZoomIn")->click();
    QCOMPARE(sheet->Sheet().View.Scale, 0.64);
    for (int i = 0; i < 12; ++i) sheet->Button("btZoomOut")->click();
    QCOMPARE(sheet->Sheet().View.Scale, 0.0025);
    // Ctrl with the left button zooms in, with the right one out.
    SendMouse(area, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton,
              Qt::ControlModifier);
    SendMouse(area, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(sheet->Sheet().View.Scale, 0.005);
    const double ox = sheet->Sheet().View.OriginX;
    const double oy = sheet->Sheet().View.OriginY;
    SendMouse(area, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::RightButton,
              Qt::ControlModifier);
    SendMouse(area, QEvent::MouseMove, {80, 90}, Qt::NoButton, Qt::RightButton,
              Qt::ControlModifier);
    SendMouse(area, QEvent::MouseButtonRelease, {80, 90}, Qt::RightButton, Qt::NoButton);
    QCOMPARE(sheet->Sheet().View.Scale, 0.0025);
    QCOMPARE(sheet->Sheet().View.OriginX, ox);
    QCOMPARE(sheet->Sheet().View.OriginY, oy);
    // The right button alone pans: the world follows the mouse.
    SendMouse(area, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::RightButton);
    SendMouse(area, QEvent::MouseMove, {80, 90}, Qt::NoButton, Qt::RightButton);
    SendMouse(area, QEvent::MouseButtonRelease, {80, 90}, Qt::RightButton, Qt::NoButton);
    QCOMPARE(sheet->Sheet().View.OriginX, ox + 30);
    QCOMPARE(sheet->Sheet().View.OriginY, oy + 40);
    QCOMPARE(sheet->Sheet().View.Scale, 0.0025);
    // The mouse's world position in the third panel.
    QVERIFY(sheet->StatusPanel(2)->text().startsWith(QStringLiteral("OffsetAngle=0.00 ,  X=")));

    // The grid size is brought into 1000 ... 100000, and the box shows what
    // is used once the typing is done.
    const struct {
      int typed;
      int used;
    } sizes[] = {{50, 1000}, {200000, 100000}, {5000, 5000}, {1000, 1000}, {100000, 100000}};
    for (const auto& s : sizes) {
      sheet->eGridSize()->setValue(s.typed);
      QCOMPARE(sheet->Sheet().GridSize, s.used);
      emit sheet->eGridSize()->editingFinished();
      QCOMPARE(sheet->eGridSize()->value(), s.used);
    }
    // The angle offset in tenths of a degree turns the view.
    sheet->SpinEdit1()->setValue(900);
    QCOMPARE(sheet->Sheet().View.Angle, std::numbers::pi / 2);
  }

  // A drag of each handle changes the parameters that handle stands for,
  // and nothing else; the parameter grid shows the result.
  void aDragOfEachHandleChangesExactlyItsParameters() {
    TRig rig;
    TStationsTable* stations = rig.NewStations();
    QVERIFY(stations != nullptr);
    // A at 0 degrees, B at 90 degrees, both 200 pixels from the centre.
    AddStations(*stations, {"A:0,20000", "B:9000,20000"});
    TTrajecrotySheet* sheet = rig.NewSheet();
    QVERIFY(sheet != nullptr);
    QCOMPARE(BoxItems(sheet->StatCB1()), (Strings{"A", "B"}));
    QCOMPARE(sheet->StatCB1()->currentText(), QStringLiteral("A"));
    QCOMPARE(sheet->StatCB2()->currentText(), QStringLiteral("B"));
    QWidget* area = sheet->DrawingArea();
    QVERIFY(area->width() > 500 && area->height() > 450);

    struct THandle {
      const char* what;
      int segment;  // 1 ... 3
      char point;   // 'a' start, 'b' end, 'm' HandleA, 'n' HandleB
      std::vector<int> changes;
    };
    const struct {
      int type;
      std::vector<THandle> handles;
    } cases[] = {
        {30,
         {{"first segment's end", 1, 'b', {1, 2}},
          {"first segment's tangent", 1, 'n', {4}},
          {"last segment's tangent", 2, 'm', {5}},
          {"last segment's start", 2, 'a', {6, 7}}}},
        {50,
         {{"first segment's end", 1, 'b', {1, 2}},
          {"middle start", 2, 'a', {11, 12}},
          {"middle end", 2, 'b', {13, 14}},
          {"middle's first tangent", 2, 'm', {5}},
          {"middle's last tangent", 2, 'n', {15}},
          {"last segment's tangent", 3, 'm', {16}},
          {"last segment's start", 3, 'a', {6, 7}}}},
        // The middle segment of type 51 is radial: its end keeps the angle
        // of its start (P13 = P11).
        {51,
         {{"middle start", 2, 'a', {11, 12, 13}},
          {"middle end", 2, 'b', {14}},
          {"last segment's start", 3, 'a', {6, 7}}}},
    };
    for (const auto& c : cases) {
      NewPattern(*sheet, c.type);
      TTrajectoryPattern* pattern = sheet->Sheet().SelectedPattern();
      QVERIFY(pattern != nullptr);
      QCOMPARE(pattern->PatternType, c.type);
      for (const THandle& h : c.handles) {
        // A click without a move first, so the pattern is what the drawing
        // says before the drag is compared.
        SendMouse(area, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        SendMouse(area, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
        const TTrajectoryPattern before = *pattern;
        TTrajectory& trajectory = Drawn(*sheet);
        TPLine& segment = h.segment == 1   ? *trajectory.Segment1
                          : h.segment == 2 ? *trajectory.Segment2
                                           : *trajectory.Segment3;
        const TFPoint& point = h.point == 'a'   ? *segment.StartPoint
                               : h.point == 'b' ? *segment.EndPoint
                               : h.point == 'm' ? *segment.HandleA
                                                : *segment.HandleB;
        const QPointF from = ScreenOf(*sheet, point);
        QVERIFY2(area->rect().contains(from.toPoint()), h.what);
        // Along the handle's own line for a tangent, sideways for a point.
        const TFPoint& anchor = h.point == 'm' ? *segment.StartPoint : *segment.EndPoint;
        QPointF move(17, -13);
        if (h.point == 'm' || h.point == 'n') {
          const QPointF along = from - ScreenOf(*sheet, anchor);
          const double length = std::hypot(along.x(), along.y());
          QVERIFY2(length > 5, h.what);
          move = along * (20 / length);
        }
        Drag(area, from, from + move);
        const std::vector<int> changed = Changed(before, *pattern);
        QVERIFY2(changed == h.changes,
                 (std::to_string(c.type) + " " + h.what + ": changed " + Joined([&] {
                    Strings s;
                    for (int i : changed) s.push_back("P" + std::to_string(i));
                    return s;
                  }()))
                     .c_str());
        QVERIFY(sheet->Modified());
        // The grid shows the pattern as it is now.
        for (int row = 1; row < sheet->PGrid()->rowCount(); ++row) {
          const int slot = sheet->PGrid()->item(row, 0)->text().mid(1).toInt();
          QCOMPARE(sheet->PGrid()->item(row, 2)->text().toStdString(),
                   PatternValueText(pattern->P[static_cast<std::size_t>(slot)]));
        }
      }
      if (c.type == 51) {
        QCOMPARE(pattern->P[13], pattern->P[11]);
      }
      if (c.type == 50) {
        // A double click turns the middle segment towards the centre: its
        // start goes halfway to the line from the centre through its end.
        const TTrajectoryPattern before = *pattern;
        const QPointF at(5, 5);
        SendMouse(area, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        SendMouse(area, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        const double x3 = before.P[11], y3 = before.P[12], x4 = before.P[13], y4 = before.P[14];
        QVERIFY(std::fabs(pattern->P[11] - (y3 * x4 / y4 + x3) / 2) < 1e-6 * std::fabs(x3));
        QVERIFY(std::fabs(pattern->P[12] - (y3 + y4 * x3 / x4) / 2) < 1e-6 * std::fabs(y3));
        QCOMPARE(Changed(before, *pattern), (std::vector<int>{11, 12}));
      }
    }
    QCOMPARE(PatternTexts(sheet->Sheet()), (Strings{"00 type 30", "01 type 50", "02 type 51"}));
  }

  void theParameterGridShowsUnitsLabelsAndTakesEdits() {
    TRig rig;
    TStationsTable* stations = rig.NewStations();
    AddStations(*stations, {"A:0,20000", "B:9000,20000"});
    TTrajecrotySheet* sheet = rig.NewSheet();
    QVERIFY(sheet != nullptr);
    // No pattern: no grid, and a release leaves no drawing.
    QVERIFY(sheet->PGrid()->isHidden());
    SendMouse(sheet->DrawingArea(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton,
              Qt::LeftButton);
    SendMouse(sheet->DrawingArea(), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton,
              Qt::NoButton);
    QCOMPARE(sheet->Sheet().Trajectories.Count(), 0);

    NewPattern(*sheet, 51);
    QVERIFY(!sheet->PGrid()->isHidden());
    QCOMPARE(sheet->PGrid()->rowCount(), 17);
    QCOMPARE(sheet->PGrid()->item(0, 2)->text(), QStringLiteral("51"));
    // The middle segment starts at 45 degrees: 4500 in 1/100 degree.
    QCOMPARE(sheet->PGrid()->item(11, 2)->text(), QStringLiteral("4500"));
    QCOMPARE(sheet->PGrid()->item(13, 2)->text(), QStringLiteral("4500"));
    QVERIFY(!(sheet->PGrid()->item(0, 2)->flags() & Qt::ItemIsEditable));
    const QString degree = QStringLiteral("[0.01") + QChar(0xB0) + QStringLiteral("]");
    for (int row = 1; row <= 16; ++row) {
      const QString unit = sheet->PGrid()->item(row, 3)->text();
      if (row == 2 || row == 7 || row == 10 || row == 11 || row == 13) {
        QCOMPARE(unit, degree);
      } else if (row == 3 || row == 8) {
        QCOMPARE(unit, QStringLiteral("[1%]"));
      } else {
        QCOMPARE(unit, QStringLiteral("[0.001\"]"));
      }
    }
    // Labels of the type's row in the third panel.
    sheet->PGrid()->setCurrentCell(11, 2);
    QCOMPARE(sheet->StatusPanel(2)->text(), QStringLiteral("3-rd segment: Iinit T"));
    sheet->PGrid()->setCurrentCell(0, 2);
    QCOMPARE(sheet->StatusPanel(2)->text(), QStringLiteral("Traj. Type51"));

    // An edit goes into the pattern and the drawing at once.
    TTrajectoryPattern* pattern = sheet->Sheet().SelectedPattern();
    const TRealPoint endBefore = Drawn(*sheet).Segment1->EndPoint->Position();
    sheet->PGrid()->item(1, 2)->setText(QStringLiteral("5000"));
    QCOMPARE(pattern->P[1], 5000.0);
    const TRealPoint endAfter = Drawn(*sheet).Segment1->EndPoint->Position();
    QVERIFY(std::hypot(endAfter.X - endBefore.X, endAfter.Y - endBefore.Y) > 1);
    QVERIFY(sheet->Modified());

    NewPattern(*sheet, 30);
    QCOMPARE(sheet->PGrid()->rowCount(), 11);
    // From A at the top (reached along +Y) the first segment leaves along
    // -Y, P1 long.
    const TRealPoint firstEnd = Drawn(*sheet).Segment1->EndPoint->Position();
    QVERIFY(std::fabs(firstEnd.X) < 1e-6);
    QVERIFY(std::fabs(firstEnd.Y - 10000) < 1e-6);
    sheet->PGrid()->setCurrentCell(1, 2);
    QCOMPARE(sheet->StatusPanel(2)->text(), QStringLiteral("1-st segment: Length"));
    NewPattern(*sheet, 10);
    QCOMPARE(sheet->PGrid()->rowCount(), 3);
    QCOMPARE(sheet->PGrid()->item(1, 0)->text(), QStringLiteral("P9"));
    QCOMPARE(sheet->PGrid()->item(2, 0)->text(), QStringLiteral("P10"));

    // Delete asks; No keeps the pattern, Yes takes it and selects the first.
    rig.host.AnswerNext(mbNo);
    sheet->Button("SpeedButton2")->click();
    QCOMPARE(rig.host.MessageTexts(), Strings{"Delete current trajectory. Are you sure?"});
    QCOMPARE(sheet->Sheet().Patterns.size(), std::size_t{3});
    rig.host.AnswerNext(mbYes);
    sheet->Button("SpeedButton2")->click();
    QCOMPARE(PatternTexts(sheet->Sheet()), (Strings{"00 type 51", "01 type 30"}));
    QCOMPARE(sheet->TrajCB()->currentIndex(), 0);
    QCOMPARE(BoxItems(sheet->TrajCB()), (Strings{"00 type 51", "01 type 30"}));
  }

  void stationsAreDrawnInTheirColoursAndHiddenOnRequest() {
    TRig rig;
    TStationsTable* stations = rig.NewStations();
    AddStations(*stations, {"A:0,20000", "B:9000,-20000", "C:18000,15000"});
    TTrajecrotySheet* sheet = rig.NewSheet();
    QVERIFY(sheet != nullptr);
    const auto coloursAt = [sheet](const char* name) {
      const TSheet& model = sheet->Sheet();
      const auto& marker =
          dynamic_cast<const TFStation&>(model.Stations.Get(model.MarkerIndex(name)));
      const TRealPoint p = WorldToScreen(model.View, marker.Position());
      bool red = false;
      bool blue = false;
      for (int dx = -8; dx <= 8; ++dx) {
        for (int dy = -8; dy <= 8; ++dy) {
          const QColor c = sheet->BackBuffer().pixelColor(Rnd(p.X) + dx, Rnd(p.Y) + dy);
          red = red || c == QColor(255, 0, 0);
          blue = blue || c == QColor(0, 0, 255);
        }
      }
      return std::pair{red, blue};
    };
    QCOMPARE(coloursAt("A"), std::pair(true, false));
    // A negative radius: reached with the arm reversed, drawn blue, on the
    // other side of the centre.
    QCOMPARE(coloursAt("B"), std::pair(false, true));
    const auto& b = dynamic_cast<const TFStation&>(sheet->Sheet().Stations.Get(1));
    QVERIFY(b.X < -19999);
    // Only the two chosen stations once "All Stations" is off.
    sheet->AllStations1()->trigger();
    QCOMPARE(coloursAt("C"), std::pair(false, false));
    QCOMPARE(coloursAt("A"), std::pair(true, false));
    sheet->AllStations1()->trigger();
    QCOMPARE(coloursAt("C"), std::pair(true, false));
  }

  // The map on the sheet's pages and in the stations window kept in step;
  // a station's map takes no more lines than it has.
  void theMapPagesEditTheStationsMap() {
    TRig rig;
    TStationsTable* stations = rig.NewStations();
    AddStations(*stations, {"A:0,20000", "B:9000,20000", "C:18000,20000"});
    TTrajecrotySheet* sheet = rig.NewSheet();
    NewPattern(*sheet, 30);
    NewPattern(*sheet, 50);
    QCOMPARE(sheet->pStat()->text(), QStringLiteral("Start Station: A"));
    // A -> B with pattern 1, A -> C with pattern 0.
    sheet->btAddMap()->click();
    sheet->StatCB2()->setCurrentIndex(2);
    emit sheet->StatCB2()->activated(2);
    sheet->TrajCB()->setCurrentIndex(0);
    emit sheet->TrajCB()->activated(0);
    sheet->btAddMap()->click();
    QCOMPARE(MapEntries(sheet->Sheet()), (Strings{"A>B:1", "A>C:0"}));
    QCOMPARE(sheet->MapGrid()->item(0, 1)->text(), QStringLiteral("B"));
    QCOMPARE(sheet->MapGrid()->item(1, 2)->text(), QStringLiteral("0"));
    QCOMPARE(sheet->pTraj()->text(), QStringLiteral("Trajectory 0"));
    QCOMPARE(sheet->TrajMapGrid()->item(0, 1)->text(), QStringLiteral("A"));
    QCOMPARE(sheet->TrajMapGrid()->item(0, 2)->text(), QStringLiteral("C"));
    // The stations window's map parameter holds the same lines, and the
    // window knows it has changed.
    const TStationsObject& objects = stations->Stations();
    const int m = MapParamIndex(objects);
    QVERIFY(m >= 0);
    QCOMPARE(objects.Get(0).Param(m).GetCell(2, 1), std::string("B"));
    QCOMPARE(objects.Get(0).Param(m).GetCell(3, 2), std::string("0"));
    QVERIFY(stations->Modified());

    // Selecting the first row chooses its end station and its pattern.
    sheet->MapGrid()->setCurrentCell(0, 1);
    QCOMPARE(sheet->StatCB2()->currentText(), QStringLiteral("B"));
    QCOMPARE(sheet->TrajCB()->currentText(), QStringLiteral("01 type 50"));
    // DelMap empties it; the other line moves up, here and in the stations.
    sheet->btDelMap()->click();
    QCOMPARE(MapEntries(sheet->Sheet()), (Strings{"A>C:0"}));
    QCOMPARE(objects.Get(0).Param(m).GetCell(2, 1), std::string("C"));
    QCOMPARE(objects.Get(0).Param(m).GetCell(2, 2), std::string("-"));

    // A pattern column that holds no number is reported when its row is
    // chosen, and nothing else happens.
    sheet->MapGrid()->setCurrentCell(1, 1);
    sheet->MapGrid()->item(0, 2)->setText(QStringLiteral("x"));
    rig.host.ClearMessages();
    sheet->MapGrid()->setCurrentCell(0, 1);
    QCOMPARE(rig.host.MessageTexts(), Strings{"'x' is not a valid integer value"});
    QCOMPARE(MapEntries(sheet->Sheet()), (Strings{"A>C:0"}));
    sheet->MapGrid()->item(0, 2)->setText(QStringLiteral("0"));

    // A full map refuses one more line and says so.
    const int lines = objects.MapSize;
    for (int i = 1; i < lines; ++i) sheet->btAddMap()->click();
    QCOMPARE(static_cast<int>(sheet->Sheet().StationMap.Count()), lines);
    rig.host.ClearMessages();
    sheet->btAddMap()->click();
    QCOMPARE(rig.host.MessageTexts(), Strings{MapFullText("A", lines)});
    QCOMPARE(static_cast<int>(sheet->Sheet().StationMap.Count()), lines);

    // Closed while the map grid has the focus: the grid's edits are
    // taken on the way out, and the stations window stays as it is.
    QVERIFY(rig.MakeActive());
    sheet->PageControl1()->setCurrentIndex(1);
    sheet->MapGrid()->setFocus();
    const QPointer<TTrajecrotySheet> alive(sheet);
    sheet->SetModified(false);
    QVERIFY(sheet->parentWidget()->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive.isNull());
    QCOMPARE(objects.Get(0).Param(m).GetCell(2, 1), std::string("C"));
  }

  void trajectoryCommandsNeedAStationsWindowWithTrajectories() {
    TRig rig(Transport::Tcp);
    QVERIFY(rig.online);
    for (const char* item : {"NewTrajectory", "UploadTrajectory"}) {
      rig.host.ClearMessages();
      rig.form->Item(item)->trigger();
      QCOMPARE(rig.host.MessageTexts(), Strings{"No station form...."});
      QCOMPARE(rig.host.Messages().front().Icon, TMsgIcon::Warning);
    }
    // A stations window made for the base model (QX4) has no trajectories.
    rig.form->NewStations();
    for (const char* item : {"NewTrajectory", "UploadTrajectory"}) {
      rig.host.ClearMessages();
      rig.form->Item(item)->trigger();
      QCOMPARE(rig.host.MessageTexts(),
               Strings{"The firmware version doesn`t support trajectories."});
    }
    QVERIFY(qobject_cast<TTrajecrotySheet*>(rig.form->ActiveDocument()) == nullptr);
    COMPARE_TEXT(rig.Sim("stats patterns").substr(0, 10), std::string("defined=0 "));
    const struct {
      const char* pointer;
      bool supported;
    } pointers[] = {
        {"Ver_QX4", false},       {"Ver_QX7", true}, {"Ver_QXT", true}, {"Ver_QX6;QX3", false},
        {"Ver_QX8Y;QX8YP", true}, {"", false},       {"A7", true},      {"A5", false}};
    for (const auto& p : pointers) {
      QVERIFY2(FirmwareSupportsTrajectories(p.pointer) == p.supported, p.pointer);
    }
  }

  // New stations, a bound sheet, patterns of every type, a map; download,
  // upload into a new sheet, save, reopen: the same patterns and maps.
  void aTrajectoryControllerRound() {
    TRig rig(Transport::Tcp);
    QVERIFY(rig.online);
    TStationsTable* stations = rig.NewStations();
    AddStations(*stations, {"A:0,20000", "B:9000,20000", "C:-4500,15000"});
    TTrajecrotySheet* sheet = rig.NewSheet();
    QVERIFY(sheet != nullptr);
    for (int type : {10, 30, 50, 51}) NewPattern(*sheet, type);
    // A -> B with pattern 2, A -> C with pattern 3, B -> C with pattern 1.
    sheet->TrajCB()->setCurrentIndex(2);
    emit sheet->TrajCB()->activated(2);
    sheet->btAddMap()->click();
    sheet->StatCB2()->setCurrentIndex(2);
    emit sheet->StatCB2()->activated(2);
    sheet->TrajCB()->setCurrentIndex(3);
    emit sheet->TrajCB()->activated(3);
    sheet->btAddMap()->click();
    sheet->StatCB1()->setCurrentIndex(1);
    emit sheet->StatCB1()->activated(1);
    sheet->TrajCB()->setCurrentIndex(1);
    emit sheet->TrajCB()->activated(1);
    sheet->btAddMap()->click();
    const Strings map{"A>B:2", "A>C:3", "B>C:1"};
    QCOMPARE(MapEntries(sheet->Sheet()), map);
    const Strings patterns = ControllerForms(sheet->Sheet());
    QCOMPARE(patterns.size(), std::size_t{4});

    // The controller takes map lines only for stations it has; these have
    // empty maps.
    for (const char* name : {"A", "B", "C"}) {
      QVERIFY(rig.sim->Control(std::string("station ") + name));
    }

    // Download: patterns and map lines in the controller.
    rig.Activate(sheet);
    rig.form->Item("DownloadTrajectory")->trigger();
    QVERIFY2(rig.host.MessageTexts().empty(), Joined(rig.host.MessageTexts()).c_str());
    COMPARE_TEXT(rig.Sim("patterns"), std::string("0:10|1:30|2:50|3:51"));
    COMPARE_TEXT(rig.Sim("maps"), std::string("A,0,B,2|A,1,C,3|B,0,C,1"));
    QVERIFY(!rig.host.ProgressVisible());
    QVERIFY(!sheet->Locked());

    // Upload into a new sheet bound to the same stations.
    rig.form->Item("UploadTrajectory")->trigger();
    auto* uploaded = qobject_cast<TTrajecrotySheet*>(rig.form->ActiveDocument());
    QVERIFY(uploaded != nullptr && uploaded != sheet);
    QVERIFY2(rig.host.MessageTexts().empty(), Joined(rig.host.MessageTexts()).c_str());
    QCOMPARE(uploaded->FileName(), std::string("(Uploaded from Sim) NoName1"));
    QVERIFY(uploaded->Modified());
    QCOMPARE(ControllerForms(uploaded->Sheet()), patterns);
    QCOMPARE(MapEntries(uploaded->Sheet()), map);
    QCOMPARE(uploaded->StationsWindow(), stations);

    // Save (asks for a name) and reopen.
    const std::string path = rig.dir.Path() + "cell.trj";
    rig.answers.push_back(path);
    rig.form->Item("SaveTrajectory")->trigger();
    QCOMPARE(rig.asked.back().Title, QStringLiteral("Save Trajecoty As"));
    QCOMPARE(rig.asked.back().Filter,
             QStringLiteral("Trajectory files (TRJ)|*.trj|All files (*.*)|*.*"));
    QCOMPARE(uploaded->FileName(), path);
    QVERIFY(!uploaded->Modified());
    rig.answers.push_back(path);
    rig.form->Item("LoadTrajectory")->trigger();
    QCOMPARE(rig.asked.back().FilterIndex, 5);
    auto* reopened = qobject_cast<TTrajecrotySheet*>(rig.form->ActiveDocument());
    QVERIFY(reopened != nullptr && reopened != uploaded);
    QCOMPARE(reopened->FileName(), path);
    QCOMPARE(ControllerForms(reopened->Sheet()), patterns);
    QCOMPARE(MapEntries(reopened->Sheet()), map);
    QCOMPARE(BoxItems(reopened->StatCB1()), (Strings{"A", "B", "C"}));

    // Download Current: the selected pattern only, with a grid edit.
    rig.sim->Control("patterns clear");
    reopened->TrajCB()->setCurrentIndex(1);
    emit reopened->TrajCB()->activated(1);
    reopened->PGrid()->item(1, 2)->setText(QStringLiteral("12345"));
    rig.form->Item("DownloadCurrentTrajectory")->trigger();
    COMPARE_TEXT(rig.Sim("patterns"), std::string("1:30"));
    COMPARE_TEXT(rig.Sim("patternvalue 1").substr(0, 9), std::string("30 12345 "));
    QVERIFY(!rig.host.ProgressVisible());
    QVERIFY(!reopened->Locked());
    // The same through the document's own Download Current (Ctrl+F8).
    rig.sim->Control("patterns clear");
    rig.form->Item("DownloadCurrentAll")->trigger();
    COMPARE_TEXT(rig.Sim("patterns"), std::string("1:30"));
    QVERIFY(!rig.host.ProgressVisible());
  }

  // While a transfer runs the sheet takes no edits and does not close.
  void aRunningTransferLocksTheSheet() {
    TRig rig(Transport::Tcp);
    QVERIFY(rig.online);
    TStationsTable* stations = rig.NewStations();
    AddStations(*stations, {"A:0,20000", "B:9000,20000"});
    TTrajecrotySheet* sheet = rig.NewSheet();
    NewPattern(*sheet, 30);
    NewPattern(*sheet, 50);
    bool tried = false;
    rig.host.OnProcessEvents([&] {
      if (tried) return;
      tried = true;
      QVERIFY(sheet->Locked());
      QVERIFY(!sheet->PGrid()->isEnabled());
      rig.host.AnswerNext(mbYes);
      sheet->DeletePattern();
      NewPattern(*sheet, 51);
      sheet->btAddMap()->click();
      QVERIFY(!sheet->parentWidget()->close());
    });
    rig.Activate(sheet);
    rig.form->Item("DownloadTrajectory")->trigger();
    rig.host.OnProcessEvents(nullptr);
    QVERIFY(tried);
    QVERIFY(!sheet->Locked());
    QCOMPARE(PatternTexts(sheet->Sheet()), (Strings{"00 type 30", "01 type 50"}));
    COMPARE_TEXT(rig.Sim("patterns"), std::string("0:30|1:50"));
    QVERIFY(rig.host.MessageTexts().empty());
  }

  // The desktop record holds the whole sheet; a sheet made from it, as
  // the desktop files make their windows, shows the same.
  void theDesktopRecordRestoresTheSheet() {
    TRig rig;
    TStationsTable* stations = rig.NewStations();
    AddStations(*stations, {"A:0,20000", "B:9000,20000", "C:18000,20000"});
    TTrajecrotySheet* sheet = rig.NewSheet();
    NewPattern(*sheet, 50);
    NewPattern(*sheet, 51);
    sheet->btAddMap()->click();
    sheet->Button("btZoomIn")->click();
    sheet->SpinEdit1()->setValue(150);
    TByteWriter out;
    sheet->WriteDesktopState(out);
    auto* restored = qobject_cast<TTrajecrotySheet*>(rig.form->NewDocument(TTrajecrotySheet::kTag));
    QVERIFY(restored != nullptr && restored != sheet);
    TByteReader in(out.Data());
    restored->ReadDesktopState(in);
    QVERIFY(in.AtEnd());
    QCOMPARE(ControllerForms(restored->Sheet()), ControllerForms(sheet->Sheet()));
    QCOMPARE(MapEntries(restored->Sheet()), (Strings{"A>B:1"}));
    QCOMPARE(restored->Sheet().View.Scale, 0.02);
    QCOMPARE(restored->Sheet().View.Angle, sheet->Sheet().View.Angle);
    QCOMPARE(restored->Sheet().View.OriginX, sheet->Sheet().View.OriginX);
    QCOMPARE(restored->TrajCB()->currentText(), QStringLiteral("01 type 51"));
    QCOMPARE(restored->StatCB2()->currentText(), QStringLiteral("B"));
    QCOMPARE(restored->Sheet().Trajectories.Count(), 1);
    QCOMPARE(restored->FileName(), sheet->FileName());
    QVERIFY(restored->StationsWindow() == nullptr);
    // Dropping the stations window's name binds it again: its markers and
    // map replace the sheet's, the patterns stay.
    QMimeData other;
    other.setText(QStringLiteral("A"));
    QVERIFY(!restored->DropStations(stations->StatNameLabel(), &other));
    QMimeData drag;
    drag.setData(QString::fromLatin1(TTrajecrotySheet::kDragFormat), QByteArray());
    QVERIFY(!restored->DropStations(restored, &drag));
    QVERIFY(restored->DropStations(stations->StatNameLabel(), &drag));
    QCOMPARE(restored->StationsWindow(), stations);
    QCOMPARE(ControllerForms(restored->Sheet()), ControllerForms(sheet->Sheet()));
    QCOMPARE(MapEntries(restored->Sheet()), (Strings{"A>B:1"}));
    QCOMPARE(BoxItems(restored->StatCB1()), (Strings{"A", "B", "C"}));
    // A damaged file opens no window and says why.
    const std::string bytes = out.Data().substr(out.Data().size() - 100);
    rig.dir.Write("damaged.trj", bytes.substr(0, 60));
    const int windows = static_cast<int>(rig.form->MdiArea()->subWindowList().size());
    rig.host.ClearMessages();
    QVERIFY(rig.form->OpenDocument(rig.dir.Path() + "damaged.trj") == nullptr);
    QCOMPARE(rig.host.MessageTexts().size(), std::size_t{1});
    QVERIFY(rig.host.MessageTexts().front().find(kUnreadableTrajectoryFile) != std::string::npos);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(static_cast<int>(rig.form->MdiArea()->subWindowList().size()), windows);
  }

  void aBackgroundPictureLoadsOrLeavesTheOldOne() {
    TRig rig;
    TTrajecrotySheet* sheet = rig.form->NewTrajectory();
    rig.dir.Write("plan.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                  "<rect x='0' y='0' width='100' height='100' fill='#00ff00'/></svg>");
    rig.dir.Write("broken.svg", "not a drawing");
    TBCGDialog* dialog = rig.form->BCGDialog();
    const auto setBackground = [&](const std::string& file) {
      test::WhenShown(dialog, [dialog, file] {
        dialog->eFile()->setText(QString::fromStdString(file));
        dialog->eW()->setText(QStringLiteral("20000"));
        dialog->eH()->setText(QStringLiteral("10000"));
        dialog->OKBtn()->click();
      });
      sheet->PopupMenu1()->findChild<QAction*>(QStringLiteral("MenuItem6"))->trigger();
    };
    setBackground(rig.dir.Path() + "plan.svg");
    QVERIFY(sheet->HasBackground());
    QCOMPARE(dialog->lWdim()->text(), QStringLiteral("[1\"]"));
    QCOMPARE(sheet->Sheet().BackgroundWidth, 20000);
    QCOMPARE(sheet->Sheet().BackgroundFile, rig.dir.Path() + "plan.svg");
    // 200 x 100 pixels of green around the centre.
    const QPoint centre(Rnd(sheet->Sheet().View.OriginX), Rnd(sheet->Sheet().View.OriginY));
    QCOMPARE(sheet->BackBuffer().pixelColor(centre + QPoint(90, 45)), QColor(0, 255, 0));
    QCOMPARE(sheet->BackBuffer().pixelColor(centre + QPoint(110, 45)), QColor(Qt::white));
    rig.host.ClearMessages();
    setBackground(rig.dir.Path() + "broken.svg");
    QCOMPARE(rig.host.MessageTexts().size(), std::size_t{1});
    QVERIFY(rig.host.MessageTexts().front().starts_with("Cannot load the background picture "));
    QVERIFY(sheet->HasBackground());
    QCOMPARE(sheet->Sheet().BackgroundFile, rig.dir.Path() + "plan.svg");
    // Metafiles are drawn as the same kind of picture; a damaged one is
    // refused and leaves the picture shown.
    rig.dir.Write("plan.emf", SmallEmf());
    rig.dir.Write("plan.wmf", SmallWmf());
    rig.dir.Write("cut.emf", SmallEmf().substr(0, 60));
    QCOMPARE(MetafileKindOf(SmallEmf()), TMetafileKind::Emf);
    QCOMPARE(MetafileKindOf(SmallWmf()), TMetafileKind::Wmf);
    QCOMPARE(MetafileKindOf("<svg/>"), TMetafileKind::None);
    if (MetafilesSupported()) {
      for (const char* name : {"plan.emf", "plan.wmf"}) {
        rig.host.ClearMessages();
        setBackground(rig.dir.Path() + name);
        QVERIFY2(rig.host.MessageTexts().empty(), Joined(rig.host.MessageTexts()).c_str());
        QCOMPARE(sheet->Sheet().BackgroundFile, rig.dir.Path() + name);
        QVERIFY(sheet->HasBackground());
      }
      rig.host.ClearMessages();
      setBackground(rig.dir.Path() + "cut.emf");
      QCOMPARE(rig.host.MessageTexts().size(), std::size_t{1});
      QCOMPARE(sheet->Sheet().BackgroundFile, rig.dir.Path() + "plan.wmf");
    }

    // The picture's file as the dialog filters it.
    rig.answers.push_back(rig.dir.Path() + "other.svg");
    dialog->btFile()->click();
    QCOMPARE(dialog->eFile()->text().toStdString(), rig.dir.Path() + "other.svg");
    QCOMPARE(rig.asked.back().Filter, QString::fromLatin1(TBCGDialog::kPictureFilter));
  }
};

}  // namespace rr

QTEST_MAIN(rr::TrajectorySheetTest)
#include "TrajectorySheetTest.moc"
