// The program's finish: its own pictures, the about box and connection
// animations, the command hint that stays with its window, and window
// arrangements that leave every window usable.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QtTest>
#include <memory>

#include "app/ui/AboutBox.h"
#include "app/ui/MainForm.h"
#include "common/ui/AnimatedIndicator.h"
#include "common/ui/ChildFrame.h"
#include "common/ui/Placement.h"
#include "config/Configuration.h"
#include "document/ui/Parameters.h"
#include "document/ui/TextEdit.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/ui/ProgForm.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

namespace {

// Two frames of 8 by 8 pixels, red then blue, looping: the smallest movie a
// decoder plays.
const unsigned char kTwoFrameGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x08, 0x00, 0x08, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x21, 0xff, 0x0b,
    0x4e, 0x45, 0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00,
    0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x02, 0x07, 0x84, 0x8f,
    0xa9, 0xcb, 0xed, 0x5d, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x2c,
    0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x80, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00,
    0x02, 0x07, 0x84, 0x8f, 0xa9, 0xcb, 0xed, 0x5d, 0x00, 0x00, 0x3b};

// The explicit length is needed because the table contains zero bytes. A construction that stops
// at the first zero would cut it short.
std::string TwoFrameGif() {
  return {reinterpret_cast<const char*>(kTwoFrameGif), sizeof kTwoFrameGif};
}

// Every picture the program bundles. Bundled maps each name to its resource path.
const char* const kBundledPictures[] = {
    "REZedad",        "terminal",        "document",
    "document-open",  "document-save",   "document-print-preview",
    "document-print", "network-connect", "application-exit"};

// For example, "terminal" gives ":/icons/terminal.svg".
QIcon Bundled(const char* name) {
  return QIcon(QStringLiteral(":/icons/") + QString::fromLatin1(name) + QStringLiteral(".svg"));
}

// How many colours a picture holds: a drawing, not a blank panel.
int ColourCount(const QImage& image) {
  // Distinct QRgb values, so alpha counts too. A uniform panel gives 1.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

// Both icons are rendered at side by side pixels and converted to ARGB32, so pixel formats cannot
// differ. A null left image returns false, so two empty icons never count as the same picture.
bool SamePicture(const QIcon& a, const QIcon& b, int side) {
  const QImage left = a.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage right = b.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
  return !left.isNull() && left == right;
}

// The tool-tip windows on the screen that show `text`.
QList<QWidget*> ShownHints(const QString& text) {
  // Only visible top-level QLabels of the ToolTip window type whose text matches exactly count.
  // Tests check that exactly one is shown or none.
  QList<QWidget*> shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* label = qobject_cast<QLabel*>(w);
    if (label != nullptr && w->windowType() == Qt::ToolTip && w->isVisible() &&
        label->text() == text) {
      shown.append(w);
    }
  }
  return shown;
}

// A main window of a usual size on the screen, as the user sees it.
struct TDesk {
  // Members are built in the order host, dir, form, so dir exists before the form's initializer
  // uses its path. The hint list gives the commands that typing in a terminal's entry line looks
  // up. Activating the window lets keyboard input and hints work.
  TDesk() : form(dir.Path(), TConfiguration::Open(dir.Path(), {})) {
    host.SetAppPath(dir.Path());
    form.SetHintList({"SVN  Servo on", "SVF  Servo off"});
    form.resize(1024, 720);
    form.show();
    form.activateWindow();
  }
  // Waits until the form is both exposed and active. Tests that type or place windows need both.
  bool Ready() { return QTest::qWaitForWindowExposed(&form) && QTest::qWaitForWindowActive(&form); }
  QMdiSubWindow* FrameOf(QWidget* client) const {
    return qobject_cast<QMdiSubWindow*>(client->parentWidget());
  }
  // The viewport rectangle in its own coordinates, starting at (0, 0), the same coordinates that
  // child frames' geometries use.
  QRect Area() const { return form.MdiArea()->viewport()->rect(); }

  test::TTestHost host;
  test::TTempDir dir;
  TMainForm form;
};

}  // namespace

class FinishTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before every test. The search path is an empty temporary directory and the theme
  // name is "none", so no themed icon can be found.
  void initTestCase() {
    // No icon theme at all: what shows is the program's own set, whatever
    // desktop the tests run on.
    QIcon::setThemeSearchPaths({QString::fromStdString(themeless_.Path())});
    QIcon::setThemeName(QStringLiteral("none"));
  }

  // Each bundled picture exists in the resources and renders at exactly 16 and 256 pixels with
  // more than three colours, so it is not blank.
  void theProgramsPicturesAreCompiledIn() {
    for (const char* name : kBundledPictures) {
      QVERIFY2(QFile::exists(QStringLiteral(":/icons/") + QString::fromLatin1(name) +
                             QStringLiteral(".svg")),
               name);
      // Readable at the smallest and the largest size a desktop asks for.
      for (int side : {16, 256}) {
        const QPixmap picture = Bundled(name).pixmap(side, side);
        QVERIFY2(!picture.isNull(), name);
        QCOMPARE(picture.size(), QSize(side, side));
        QVERIFY2(ColourCount(picture.toImage()) > 3, name);
      }
    }
  }

  // The form is never shown. Each toolbar action must carry an icon equal, at 22 pixels, to its
  // bundled picture.
  void toolButtonsShowTheProgramsPicturesWhereTheThemeHasNone() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    const struct {
      const char* button;
      const char* picture;
    } cases[] = {{"btOpen", "document-open"},
                 {"btSave", "document-save"},
                 {"btPrintPreview", "document-print-preview"},
                 {"btPrint", "document-print"},
                 {"btConnect", "network-connect"},
                 {"btQuit", "application-exit"}};
    for (const auto& c : cases) {
      QAction* button = form.Item(c.button);
      QVERIFY2(button != nullptr, c.button);
      QVERIFY2(!button->icon().isNull(), c.button);
      QVERIFY2(SamePicture(button->icon(), Bundled(c.picture), 22), c.button);
    }
  }

  void childWindowsShowThePictureOfTheirKind() {
    TDesk desk;
    QVERIFY(desk.Ready());
    TTerminalForm* terminal = desk.form.CreateTerminal();
    TTextEdit* macro = desk.form.NewMacro();
    // Terminal frames carry the "terminal" picture and document frames the "document" picture,
    // compared at 16 pixels.
    QVERIFY(SamePicture(desk.FrameOf(terminal)->windowIcon(), Bundled("terminal"), 16));
    QVERIFY(SamePicture(desk.FrameOf(macro)->windowIcon(), Bundled("document"), 16));
  }

  void theAboutBoxShowsTheLogoAndPlaysItWhenShown() {
    test::TTestHost host;
    test::TTempDir dir;
    // The app path is an empty directory, so there is no movie beside the program and the panel
    // must fall back to drawing the logo.
    host.SetAppPath(dir.Path());
    TAboutBox box;
    auto* panel = box.findChild<TAnimatedIndicator*>(QStringLiteral("Animate1"));
    QVERIFY(panel != nullptr);
    QVERIFY(!panel->UsesMovie());
    // At rest the panel shows the logo itself.
    const QImage rest = panel->CurrentFrame().toImage();
    QVERIFY(!rest.isNull());
    QVERIFY(ColourCount(rest) > 20);
    // At phase 0.0 the drawn frame equals the bundled logo picture at 64 pixels.
    QVERIFY(SamePicture(QIcon(panel->LogoFrame(0.0, 64)), Bundled("REZedad"), 64));

    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Showing the box starts one run. The phase leaves 0 while it plays.
    QVERIFY(panel->IsPlaying());
    QTRY_VERIFY(panel->Phase() > 0.0);
    // One run, then back at rest.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->IsPlaying(), TAnimatedIndicator::kCycleMs + 2000);
    QCOMPARE(panel->Phase(), 0.0);
    // The mouse over the panel plays it again.
    QTest::mouseMove(panel, panel->rect().center());
    // A move event is also sent straight to the panel, at its centre with no buttons down.
    QMouseEvent move(QEvent::MouseMove, QPointF(panel->rect().center()),
                     panel->mapToGlobal(QPointF(panel->rect().center())), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    QVERIFY(panel->IsPlaying());
    // Hiding the box stops the panel.
    box.hide();
    QVERIFY(!panel->IsPlaying());
  }

  void aMovieBesideTheProgramPlaysInsteadWhenItCanBeRead() {
    const struct {
      const char* file;
      std::string content;
      bool movie;
    } cases[] = {{"Logo.avi", TwoFrameGif(), true},
                 {"Logo.avi", "RIFF....AVI LIST not a movie this system reads", false},
                 {"Other.avi", TwoFrameGif(), false}};
    for (const auto& c : cases) {
      test::TTestHost host;
      test::TTempDir dir;
      host.SetAppPath(dir.Path());
      dir.Write(c.file, c.content);
      TAboutBox box;
      auto* panel = box.findChild<TAnimatedIndicator*>(QStringLiteral("Animate1"));
      QVERIFY(panel != nullptr);
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      QCOMPARE(panel->UsesMovie(), c.movie);
      QVERIFY(panel->IsPlaying());
      QVERIFY(!panel->CurrentFrame().isNull());
      // A movie frame has the movie's own 8 by 8 size.
      if (c.movie) QCOMPARE(panel->CurrentFrame().size(), QSize(8, 8));
    }
  }

  void theConnectionAnimationPlaysWhileOnlyAMessageShows() {
    test::TTestHost host;
    test::TTempDir dir;
    host.SetAppPath(dir.Path());
    TProgForm form;
    auto* animation = form.findChild<TAnimatedIndicator*>();
    QVERIFY(animation != nullptr);
    const struct {
      int mode;
      bool shown;
    } cases[] = {{-1, true}, {0, false}, {2, true}, {-2, false}, {1, false}, {-1, true}};
    for (const auto& c : cases) {
      // The second argument is 0 for modes -1 and 2 and 100 for the others.
      form.ShowProgress(nullptr, c.mode == -1 || c.mode == 2 ? 0 : 100, "Open port.", c.mode);
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      QCOMPARE(animation->isVisible(), c.shown);
      QCOMPARE(animation->IsPlaying(), c.shown);
      // It plays for as long as the wait lasts, not one run.
      if (c.shown) QVERIFY(animation->PlayMode() == TAnimatedIndicator::TPlayMode::WhileShown);
    }
    // Hiding the progress dialog stops the animation.
    form.HideProgress();
    QVERIFY(!animation->IsPlaying());
  }

  void theConnectionAnimationIsAMovieWhenOneIsThere() {
    test::TTestHost host;
    test::TTempDir dir;
    host.SetAppPath(dir.Path());
    // With connect.avi in the app path, the connection animation plays that movie instead of the
    // logo.
    dir.Write("connect.avi", TwoFrameGif());
    TProgForm form;
    auto* animation = form.findChild<TAnimatedIndicator*>();
    QVERIFY(animation != nullptr);
    form.ShowProgress(nullptr, 0, "Open port.", -1);
    QVERIFY(animation->UsesMovie());
    QVERIFY(animation->IsPlaying());
    form.HideProgress();
    QVERIFY(!animation->IsPlaying());
  }

  void aLongMessageWidensTheProgressDialogInsteadOfBeingCut() {
    test::TTestHost host;
    TProgForm form;
    form.ShowProgress(nullptr, 0, "Open port.", -1);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The dialog's width with the short message, for comparison below.
    const int usual = form.width();
    const std::string message =
        "Searching for a controller on every serial port at every baud rate, with SECS-I...";
    form.ShowProgress(nullptr, 0, message, 2);
    // The label must become at least as wide as its size hint, meaning the whole text fits. The
    // dialog grows to make room rather than cutting the text.
    QTRY_VERIFY(form.Message()->width() >= form.Message()->sizeHint().width());
    QVERIFY(form.width() > usual);
    QCOMPARE(form.Message()->text(), QString::fromLatin1(message));
    form.HideProgress();
  }

  // One row per action that must take the hint away. The row name is the action string itself.
  void theCommandHintLeavesWithItsWindow_data() {
    QTest::addColumn<QString>("action");
    for (const char* action :
         {"frame moved", "frame resized", "frame minimised", "frame closed", "main window moved",
          "main window minimised", "tiled", "cascaded", "another window active", "rolled up"}) {
      QTest::newRow(action) << QString::fromLatin1(action);
    }
  }

  void theCommandHintLeavesWithItsWindow() {
    QFETCH(QString, action);
    TDesk desk;
    QVERIFY(desk.Ready());
    TTerminalForm* terminal = desk.form.CreateTerminal();
    QMdiSubWindow* frame = desk.FrameOf(terminal);
    // Somewhere neither Tile nor Cascade would put it.
    frame->setGeometry(117, 93, 640, 420);
    QLineEdit* entry = terminal->EntryBox()->lineEdit();
    entry->setFocus();
    // Lower-case "svn" brings up the hint "SVN  Servo on". It shows both as one tooltip and as the
    // status bar message.
    QTest::keyClicks(entry, QStringLiteral("svn"));
    const QString hint = QStringLiteral("SVN  Servo on");
    QCOMPARE(ShownHints(hint).size(), 1);
    QCOMPARE(desk.form.statusBar()->currentMessage(), hint);

    // Each row applies one action. QTRY_VERIFY at the end allows the hint to go asynchronously.
    if (action == QLatin1String("frame moved")) {
      frame->move(frame->pos() + QPoint(40, 25));
    } else if (action == QLatin1String("frame resized")) {
      frame->resize(frame->size() + QSize(50, 30));
    } else if (action == QLatin1String("frame minimised")) {
      frame->showMinimized();
    } else if (action == QLatin1String("frame closed")) {
      frame->close();
    } else if (action == QLatin1String("main window moved")) {
      desk.form.move(desk.form.pos() + QPoint(15, 10));
    } else if (action == QLatin1String("main window minimised")) {
      desk.form.showMinimized();
    } else if (action == QLatin1String("tiled")) {
      desk.form.Item("WindowTileItem")->trigger();
    } else if (action == QLatin1String("cascaded")) {
      desk.form.Item("WindowCascadeItem")->trigger();
    } else if (action == QLatin1String("another window active")) {
      TTextEdit* macro = desk.form.NewMacro();
      // Activating another child also clears the status bar, since that message belonged to the
      // terminal.
      desk.form.MdiArea()->setActiveSubWindow(desk.FrameOf(macro));
      // The status bar's hint was the terminal's; it goes with it.
      QTRY_VERIFY(desk.form.statusBar()->currentMessage().isEmpty());
    } else if (action == QLatin1String("rolled up")) {
      // Rolling up through TChildFrame must remove the hint like the other actions.
      TChildFrame::Of(terminal)->ToggleRollUp();
    }
    QTRY_VERIFY(ShownHints(hint).isEmpty());
  }

  void theHintFollowsItsWindowOnTheNextKey() {
    TDesk desk;
    QVERIFY(desk.Ready());
    TTerminalForm* terminal = desk.form.CreateTerminal();
    QMdiSubWindow* frame = desk.FrameOf(terminal);
    QLineEdit* entry = terminal->EntryBox()->lineEdit();
    entry->setFocus();
    QTest::keyClicks(entry, QStringLiteral("svf"));
    // Just above the entry line, 5 pixels in from its left edge.
    const QList<QWidget*> first = ShownHints(QStringLiteral("SVF  Servo off"));
    QCOMPARE(first.size(), 1);
    const QPoint corner = terminal->EntryBox()->mapToGlobal(QPoint(0, 0));
    // QRect::bottom() is top + height - 1. With the entry at y = 300 the hint's bottom is 294,
    // leaving rows 295 to 299 free, which is five pixels of gap.
    QCOMPARE(first.constFirst()->geometry().left(), corner.x() + 5);
    QCOMPARE(first.constFirst()->geometry().bottom(), corner.y() - 5 - 1);
    // Moving the frame removes the hint. Shift, which types nothing, brings it back at the entry's
    // new position.
    frame->move(frame->pos() + QPoint(60, 40));
    QTRY_VERIFY(ShownHints(QStringLiteral("SVF  Servo off")).isEmpty());
    QTest::keyClick(entry, Qt::Key_Shift);
    const QList<QWidget*> shown = ShownHints(QStringLiteral("SVF  Servo off"));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst()->geometry().left(),
             terminal->EntryBox()->mapToGlobal(QPoint(5, 0)).x());
  }

  // In the rows with three cells on one line, 1000 / 3 = 333, and the last column takes the
  // remaining 334. With 4 windows, columns of 250 would fall below the 300 minimum, so a 3-column
  // grid is used and the last row's single cell spans the full width. With 5 windows in 700 by
  // 400, rows of 133 would fall below 150, so rows keep 150 and run to 450, past the area. An area
  // narrower than the minimum gets 300-wide cells stacked in halves of the height. A count of 0
  // gives no cells.
  void tileRects_data() {
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QList<QRect>>("cells");
    QTest::newRow("one fills the area")
        << QSize(1000, 600) << 1 << QSize(300, 150) << QList<QRect>{{0, 0, 1000, 600}};
    QTest::newRow("side by side while they fit")
        << QSize(1000, 600) << 3 << QSize(300, 150)
        << QList<QRect>{{0, 0, 333, 600}, {333, 0, 333, 600}, {666, 0, 334, 600}};
    QTest::newRow("a grid when columns get too narrow")
        << QSize(1000, 600) << 4 << QSize(300, 150)
        << QList<QRect>{
               {0, 0, 333, 300}, {333, 0, 333, 300}, {666, 0, 334, 300}, {0, 300, 1000, 300}};
    QTest::newRow("the grid scrolls when rows get too low")
        << QSize(700, 400) << 5 << QSize(300, 150)
        << QList<QRect>{{0, 0, 350, 150},
                        {350, 0, 350, 150},
                        {0, 150, 350, 150},
                        {350, 150, 350, 150},
                        {0, 300, 700, 150}};
    QTest::newRow("wider than the area scrolls sideways")
        << QSize(200, 400) << 2 << QSize(300, 150)
        << QList<QRect>{{0, 0, 300, 200}, {0, 200, 300, 200}};
    QTest::newRow("none") << QSize(1000, 600) << 0 << QSize(300, 150) << QList<QRect>{};
  }

  void tileRects() {
    QFETCH(QSize, area);
    QFETCH(int, count);
    QFETCH(QSize, minimum);
    QFETCH(QList<QRect>, cells);
    // The std::vector result is copied into a QList so QCOMPARE can show both lists on failure.
    const std::vector<QRect> got = TileRects(area, count, minimum);
    QCOMPARE(QList<QRect>(got.begin(), got.end()), cells);
  }

  void keepInside_data() {
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QRect>("expected");
    // The area is 600 by 400; the minimum 200 by 100.
    QTest::newRow("inside stays") << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
    // 500 + 300 = 800 passes 600, so x moves back to 300. 350 + 200 = 550 passes 400, so y moves
    // back to 200. The size is kept.
    QTest::newRow("past the right and bottom")
        << QRect(500, 350, 300, 200) << QRect(300, 200, 300, 200);
    QTest::newRow("above and left") << QRect(-50, -80, 300, 200) << QRect(0, 0, 300, 200);
    // The size is cut to the area's 600 by 400 and placed at its origin.
    QTest::newRow("larger than the area shrinks")
        << QRect(100, 100, 900, 700) << QRect(0, 0, 600, 400);
  }

  void keepInside() {
    QFETCH(QRect, bounds);
    QFETCH(QRect, expected);
    // The area and minimum are the same for every row, as the data comment states.
    QCOMPARE(KeepInside(bounds, QRect(0, 0, 600, 400), QSize(200, 100)), expected);
  }

  void tileKeepsEveryWindowUsable() {
    TDesk desk;
    QVERIFY(desk.Ready());
    QList<QMdiSubWindow*> frames;
    frames << desk.FrameOf(desk.form.CreateTerminal());
    // Even i makes a macro and odd i a parameters window: 4 macros and 3 parameters, plus the
    // terminal, 8 frames in all.
    for (int i = 0; i < 7; ++i) {
      QWidget* document = i % 2 == 0 ? static_cast<QWidget*>(desk.form.NewMacro())
                                     : static_cast<QWidget*>(desk.form.NewParameters());
      frames << desk.FrameOf(document);
    }
    desk.form.Item("WindowTileItem")->trigger();
    for (QMdiSubWindow* frame : frames) {
      const QString title = frame->windowTitle();
      // Every control of the window shows: nothing overlaps or is clipped.
      QVERIFY2(frame->width() >= frame->minimumSizeHint().width(), qPrintable(title));
      QVERIFY2(frame->height() >= frame->minimumSizeHint().height(), qPrintable(title));
      QVERIFY2(desk.Area().contains(frame->geometry()), qPrintable(title));
      for (QMdiSubWindow* other : frames) {
        if (other != frame)
          QVERIFY2(!other->geometry().intersects(frame->geometry()), qPrintable(title));
      }
    }
    // The terminal's Settings button and its check boxes all show.
    TTerminalForm* terminal = desk.form.Terminals().front();
    for (QWidget* control :
         {static_cast<QWidget*>(terminal->SettingsButton()),
          static_cast<QWidget*>(terminal->TraceBox()), static_cast<QWidget*>(terminal->LogBox())}) {
      // Each control's rectangle, mapped into terminal coordinates, must lie inside the terminal
      // and be at least as wide as its minimum size hint.
      const QRect inTerminal(control->mapTo(terminal, QPoint(0, 0)), control->size());
      QVERIFY(terminal->rect().contains(inTerminal));
      QVERIFY(control->width() >= control->minimumSizeHint().width());
    }
  }

  void tileStaysVerticalWhileItFitsAndScrollsBeyondTheGrid() {
    TDesk desk;
    QVERIFY(desk.Ready());
    QMdiSubWindow* first = desk.FrameOf(desk.form.CreateTerminal());
    QMdiSubWindow* second = desk.FrameOf(desk.form.NewMacro());
    desk.form.Item("WindowTileItem")->trigger();
    QCOMPARE(first->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(second->geometry().top(), 0);
    // QRect::right() is inclusive, so the second frame starts one pixel after the first one ends.
    QCOMPARE(second->geometry().left(), first->geometry().right() + 1);
    QCOMPARE(first->height(), desk.Area().height());
    QCOMPARE(second->height(), desk.Area().height());

    // Too small even for a grid: every window keeps its size and the area
    // scrolls to reach them.
    for (int i = 0; i < 6; ++i) desk.form.NewParameters();
    desk.form.resize(520, 420);
    QTRY_COMPARE(desk.form.size(), QSize(520, 420));
    desk.form.Item("WindowTileItem")->trigger();
    for (QMdiSubWindow* frame : desk.form.MdiArea()->subWindowList()) {
      QVERIFY(frame->width() >= frame->minimumSizeHint().width());
      QVERIFY(frame->height() >= frame->minimumSizeHint().height());
    }
    // Frames keep their minimum sizes, so the area must gain a vertical scroll range to reach
    // them.
    QTRY_VERIFY(desk.form.MdiArea()->verticalScrollBar()->maximum() > 0);
  }

  void aRestoredWindowComesBackIntoTheArea_data() {
    QTest::addColumn<bool>("maximised");
    QTest::newRow("from maximised") << true;
    QTest::newRow("from minimised") << false;
  }

  void aRestoredWindowComesBackIntoTheArea() {
    QFETCH(bool, maximised);
    TDesk desk;
    QVERIFY(desk.Ready());
    QMdiSubWindow* frame = desk.FrameOf(desk.form.NewMacro());
    // In the 1024 by 720 desk this fits. After the main window shrinks to 640 by 480, the frame
    // would start beyond the area.
    frame->setGeometry(560, 380, 420, 260);
    if (maximised) {
      frame->showMaximized();
    } else {
      frame->showMinimized();
    }
    desk.form.resize(640, 480);
    QTRY_COMPARE(desk.form.size(), QSize(640, 480));
    frame->showNormal();
    // After showNormal the frame must lie wholly inside the viewport. On failure its geometry is
    // printed.
    QTRY_VERIFY2(desk.Area().contains(frame->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                         .arg(frame->x())
                                                                         .arg(frame->y())
                                                                         .arg(frame->width())
                                                                         .arg(frame->height())));
    QVERIFY(frame->width() >= frame->minimumSizeHint().width());
  }

  void aWindowStillRollsUpToItsTitleBarAndBack() {
    TDesk desk;
    QVERIFY(desk.Ready());
    TTerminalForm* terminal = desk.form.CreateTerminal();
    QMdiSubWindow* frame = desk.FrameOf(terminal);
    TChildFrame* child = TChildFrame::Of(terminal);
    QVERIFY(child != nullptr);
    const int height = frame->height();
    const QSize minimum = frame->minimumSize();
    QVERIFY(minimum.height() > 0);
    child->ToggleRollUp();
    // Rolled up, the client area has height 0.
    QCOMPARE(terminal->height(), 0);
    QVERIFY(child->RolledUp());
    // A rolled-up window may be tiled down to its title bar.
    QCOMPARE(frame->minimumHeight(), 0);
    child->ToggleRollUp();
    // Unrolling restores both the frame's earlier height and its minimum size.
    QCOMPARE(frame->height(), height);
    QCOMPARE(frame->minimumSize(), minimum);
  }

 private:
  // Empty directory used as the only icon theme search path. As a member it lives through every
  // test.
  test::TTempDir themeless_;
};

}  // namespace rr

// Creates the application and runs FinishTest's private slots in order.
QTEST_MAIN(rr::FinishTest)
#include "FinishTest.moc"
