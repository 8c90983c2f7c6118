/*
 * Checks the main window without a controller: its title and configuration, refusal of files that
 * are not regular, the menu bar, captions and shortcuts, hidden items whose keys still fire, and
 * item states driven by the active child's kind tag and by printer presence. It also covers the
 * Window menu, the document picker, the firmware items with no terminal, the Qt host's message box
 * and the placement round trip. Each slot builds its own TMainForm over a fresh TTempDir. Child
 * windows are often plain QWidgets tagged through kKindProperty, so the menu logic runs without
 * real documents. TTestHost records messages instead of showing them, while the message-box case
 * uses TQtHost and answers a real modal box.
 */
#include <QAbstractButton>
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "config/Configuration.h"
#include "app/ui/MainForm.h"
#include "common/Constants.h"
#include "common/ui/Placement.h"
#include "app/ui/QtHost.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "app/ui/MDIChildListDlg.h"
#include "document/ui/Parameters.h"
#include <QListWidget>
#include <QPushButton>

namespace rr {

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheTitleAndOwnsTheConfiguration() {
    test::TTempDir dir;
    auto config = TConfiguration::Open(dir.Path(), {});
    TConfiguration* raw = config.get();
    TMainForm form(dir.Path(), std::move(config));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("VE Roro Dav"));
    // Comparing addresses proves the form keeps the very object it was handed, not a copy.
    QCOMPARE(&form.Configuration(), raw);
    QVERIFY(form.MdiArea() != nullptr);
    QCOMPARE(form.MdiArea()->subWindowList().size(), 0);
  }

  void aFileThatIsNoDocumentOpensNoWindowAndNeverBlocks() {
    test::TTempDir dir;
    test::TTestHost host;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    // A named pipe with no writer would block any read. Opening it must return null with an error
    // rather than hang.
    QVERIFY(::mkfifo(dir.File("pipe.mac").c_str(), 0600) == 0);
    // The name ends in .dat, but the link resolves to a device that never ends. It gets the same
    // "Not a regular file." error.
    QVERIFY(::symlink("/dev/zero", dir.File("zero.dat").c_str()) == 0);
    for (const char* name : {"pipe.mac", "zero.dat"}) {
      host.ClearMessages();
      QVERIFY(form.OpenDocument(dir.File(name)) == nullptr);
      QCOMPARE(host.MessageTexts(), std::vector<std::string>{"Cannot open file " + dir.File(name) +
                                                             ". Not a regular file."});
      QCOMPARE(host.Messages().front().Icon, TMsgIcon::Error);
    }
    QCOMPARE(form.MdiArea()->subWindowList().size(), 0);
  }

  // Both the visible captions, with their & accelerators, and the object names are checked
  // position by position, so order matters.
  void menuBarHoldsTheNineMenusInOrder() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    const QList<QAction*> top = form.menuBar()->actions();
    const QStringList expected = {
        QStringLiteral("&File"),     QStringLiteral("&Macro"),      QStringLiteral("&Parameters"),
        QStringLiteral("&Stations"), QStringLiteral("&Trajectory"), QStringLiteral("S&cript"),
        QStringLiteral("T&ools"),    QStringLiteral("&Window"),     QStringLiteral("&Help")};
    const QStringList names = {
        QStringLiteral("File1"),     QStringLiteral("Macro1"),      QStringLiteral("Parameters1"),
        QStringLiteral("Stations1"), QStringLiteral("Trajectory1"), QStringLiteral("Script1"),
        QStringLiteral("Tools1"),    QStringLiteral("Window1"),     QStringLiteral("Help1")};
    QCOMPARE(top.size(), expected.size());
    for (int i = 0; i < top.size(); ++i) {
      QCOMPARE(top[i]->text(), expected[i]);
      QVERIFY(top[i]->menu() != nullptr);
      QCOMPARE(top[i]->menu()->objectName(), names[i]);
    }
  }

  void itemsCarryTheirCaptionsAndFixedShortcuts() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    struct Case {
      const char* name;
      const char* caption;
      // An empty text means the item has no shortcut, since an empty QKeySequence prints as "".
      const char* key;  // portable text of the shortcut
    } cases[] = {
        {"FileOpenItem", "&Open...", "Ctrl+O"},
        {"FileCloseItem", "&Close", ""},
        {"FileSaveItem", "&Save", "Ctrl+S"},
        {"mPrintPreview", "Print Pre&view", ""},
        {"DownloadCurrentAll", "Download Cur&rent", "Ctrl+F8"},
        {"DownloadCurrentStations", "Download &Current", ""},
        {"Do1", "Download Current Parameter", "Ctrl+F9"},
        {"UploadCCDBIN1", "Upload &CCD samples", ""},
        {"mBackup", "&Backup Firmware", ""},
        {"Test1", "Stop", "F9"},
        {"WindowCascadeItem", "&Cascade", "Shift+F5"},
        {"WindowTileItem", "&Tile", "Shift+F4"},
        {"NextWindow1", "&Next Window", "F6"},
        {"Maximize1", "Ma&ximize", "F5"},
        {"HelpContents1", "&Using VE Roro Dav", ""},
    };
    for (const auto& c : cases) {
      QAction* item = form.Item(c.name);
      QVERIFY2(item != nullptr, c.name);
      QCOMPARE(item->objectName(), QString::fromLatin1(c.name));
      QCOMPARE(item->text(), QString::fromLatin1(c.caption));
      QCOMPARE(item->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(c.key));
    }
  }

  // A hidden item is parented to its menu but missing from the menu's action list. It is added to
  // the form's actions and stays visible, so its shortcut works while the window is active, as the
  // F9 spy shows.
  void hiddenItemsAreNotInTheirMenusButTheirKeysWork() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    const struct {
      const char* item;
      const char* menu;
    } cases[] = {{"Do1", "Stations1"}, {"Test1", "Tools1"}, {"DownloadAll", "File1"}};
    for (const auto& c : cases) {
      QAction* item = form.Item(c.item);
      QVERIFY2(item != nullptr, c.item);
      auto* menu = form.findChild<QMenu*>(QString::fromLatin1(c.menu));
      QVERIFY2(menu != nullptr, c.menu);
      QVERIFY2(!menu->actions().contains(item), c.item);
      QCOMPARE(item->parent(), menu);
      QVERIFY2(form.actions().contains(item), c.item);
      QVERIFY(item->isVisible());
    }
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QSignalSpy stop(form.Item("Test1"), &QAction::triggered);
    QTest::keyClick(&form, Qt::Key_F9);
    QCOMPARE(stop.count(), 1);
  }

  void withoutChildWindowsCloseAndWindowAreDisabled() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    // UpdateMenuItems is called by hand because no child activation has triggered it yet.
    form.UpdateMenuItems();
    const char* disabled[] = {"FileCloseItem", "FileSaveItem",      "mPrint",      "Window1",
                              "Tools1",        "WindowCascadeItem", "DownloadAll", "UploadMacro1"};
    for (const char* name : disabled) QVERIFY2(!form.Item(name)->isEnabled(), name);
    const char* enabled[] = {"FileOpenItem", "mNewMacro",    "LoadMacro", "NewConnection",
                             "Desktop1",     "FileExitItem", "Help1",     "SaveScript"};
    for (const char* name : enabled) QVERIFY2(form.Item(name)->isEnabled(), name);
    QVERIFY(form.Item("DownloadAll")->shortcut().isEmpty());
    QVERIFY(form.Item("mNewMacro")->shortcut().isEmpty());
  }

  // Tags 200 and 0 enable Close and Window but nothing that saves. Tag 102 enables Save and Save
  // Macro and gives New Macro the F2 key. Tag 104 enables Save and Save Stations.
  void activeChildDrivesTheItems() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    struct Case {
      int tag;
      bool save;
      bool saveMacro;
      bool saveStations;
      const char* newMacroKey;
    } cases[] = {
        {200, false, false, false, ""},
        {0, false, false, false, ""},
        {102, true, true, false, "F2"},
        {104, true, false, true, ""},
    };
    for (const auto& c : cases) {
      QMdiSubWindow* child = form.MdiArea()->addSubWindow(new QWidget);
      child->setProperty(TMainForm::kKindProperty, c.tag);
      child->show();
      form.MdiArea()->setActiveSubWindow(child);
      form.UpdateMenuItems();
      const QString tag = QString::number(c.tag);
      QVERIFY2(form.Item("FileCloseItem")->isEnabled(), qPrintable(tag));
      QVERIFY2(form.Item("Window1")->isEnabled(), qPrintable(tag));
      QCOMPARE(form.Item("FileSaveItem")->isEnabled(), c.save);
      QCOMPARE(form.Item("SaveMacro")->isEnabled(), c.saveMacro);
      QCOMPARE(form.Item("SaveStations")->isEnabled(), c.saveStations);
      QCOMPARE(form.Item("mNewMacro")->shortcut().toString(), QString::fromLatin1(c.newMacroKey));
      // No printer is known yet: printing stays off.
      QVERIFY(!form.Item("mPrint")->isEnabled());
      child->close();  // the area deletes it
    }
  }

  void toolButtonsFollowTheirItemsInEveryState() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    form.show();
    const struct {
      const char* button;
      const char* item;
    } pairs[] = {{"btSave", "FileSaveItem"},
                 {"btPrintPreview", "mPrintPreview"},
                 {"btPrint", "mPrint"}};
    // Tag -1 means no child at all. For every kind, the tool buttons must match their menu items.
    // Preview needs a printer and tag 101 or 104, so tag 103 with a printer still leaves it off.
    for (bool noPrinter : {true, false}) {
      form.SetNoPrinter(noPrinter);
      for (int tag : {-1, 200, 0, 101, 102, 103, 104, 110}) {
        QMdiSubWindow* child = nullptr;
        if (tag >= 0) {
          child = form.MdiArea()->addSubWindow(new QWidget);
          child->setProperty(TMainForm::kKindProperty, tag);
          child->show();
          form.MdiArea()->setActiveSubWindow(child);
        }
        for (const auto& p : pairs) {
          const QString what = QStringLiteral("%1 tag %2 printer %3")
                                   .arg(QString::fromLatin1(p.button))
                                   .arg(tag)
                                   .arg(!noPrinter);
          QVERIFY2(form.Item(p.button)->isEnabled() == form.Item(p.item)->isEnabled(),
                   qPrintable(what));
        }
        // Print Preview is for the graph and stations windows only.
        QCOMPARE(form.Item("btPrintPreview")->isEnabled(), !noPrinter && (tag == 101 || tag == 104));
        if (child != nullptr) {
          child->close();
          // The area removes the closed frame later, so the count is polled before the buttons are
          // checked.
          QTRY_COMPARE(form.MdiArea()->subWindowList().size(), 0);
          // The last window gone, nothing is left to save or print.
          for (const auto& p : pairs) QVERIFY2(!form.Item(p.button)->isEnabled(), p.button);
        }
      }
    }
  }

  void windowMenuTogglesMaximizedAndMinimizesAll() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QMdiSubWindow* a = form.MdiArea()->addSubWindow(new QWidget);
    QMdiSubWindow* b = form.MdiArea()->addSubWindow(new QWidget);
    a->show();
    b->show();
    form.MdiArea()->setActiveSubWindow(b);
    form.Item("Maximize1")->trigger();
    QVERIFY(b->isMaximized());
    form.Item("Maximize1")->trigger();
    QVERIFY(!b->isMaximized());
    // Minimise-all acts on every child, not just the active one. Done after a maximise, it also
    // clears the maximised state.
    form.Item("WindowMinimizeItem")->trigger();
    QVERIFY(a->isMinimized());
    QVERIFY(b->isMinimized());

    // With a child maximised every child goes down all the same.
    a->showNormal();
    b->showNormal();
    form.MdiArea()->setActiveSubWindow(a);
    form.Item("Maximize1")->trigger();
    QVERIFY(a->isMaximized());
    form.Item("WindowMinimizeItem")->trigger();
    QVERIFY(a->isMinimized());
    QVERIFY(b->isMinimized());
    QVERIFY(!a->isMaximized());
  }

  void documentsArePickedByFileNameWithTheActiveOneOffered() {
    test::TTempDir dir;
    test::TTestHost host;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    form.show();
    // New documents are numbered NoName1, NoName2 in creation order. The macro window is of
    // another kind and is not listed.
    TParameters* first = form.NewParameters();
    TParameters* second = form.NewParameters();
    form.NewMacro();
    form.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    TMDIChildListDlg* picker = form.ChildListDialog();
    QStringList listed;
    int preselected = -2;
    test::WhenShown(picker, [&] {
      for (int i = 0; i < picker->ChildListBox()->count(); ++i) {
        listed << picker->ChildListBox()->item(i)->text();
      }
      preselected = picker->ChildListBox()->currentRow();
      picker->ChildListBox()->setCurrentRow(1);
      picker->OKBtn()->click();
    });
    QVERIFY(form.PickWindow(kTagParameters));
    QCOMPARE(picker->windowTitle(), QStringLiteral("Select Parameters window."));
    QCOMPARE(listed, (QStringList{"NoName1", "NoName2"}));
    // The active document, the first, is offered as row 0, so OK alone would keep it. Row 1 picks
    // the second.
    QCOMPARE(preselected, 0);
    QCOMPARE(form.PickedWindow(), second);
    for (QMdiSubWindow* frame : form.MdiArea()->subWindowList()) {
      if (auto* document = qobject_cast<TCustomMDIChild*>(frame->widget())) {
        // The modified flags are cleared so the form's destruction meets no unsaved documents.
        document->SetModified(false);
      }
    }
  }

  // Backup and update pick a terminal first; with none open they end
  // without a word and without a dialog.
  void firmwareItemsWithoutATerminalEndSilently() {
    test::TTempDir dir;
    test::TTestHost host;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    for (const char* item : {"mBackup", "mRestore"}) {
      // Each item is enabled by hand so trigger reaches its handler, which must find no terminal
      // and return with no message and no modal dialog.
      form.Item(item)->setEnabled(true);
      form.Item(item)->trigger();
      QCOMPARE(host.MessageTexts(), std::vector<std::string>{});
      QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
  }

  void qtHostMessageBoxShowsPlainTextAndReturnsTheButton() {
    TQtHost host;
    QString seenText;
    Qt::TextFormat seenFormat = Qt::AutoText;
    QString seenTitle;
    // Answer the modal box from inside its own event loop.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      seenText = box->text();
      seenFormat = box->textFormat();
      seenTitle = box->windowTitle();
      box->button(QMessageBox::Ignore)->click();
    });
    const TMsgButton answer =
        Host().MessageBox("Error line: <b>SPO 1</b>", TMsgIcon::Warning, mbAbort | mbIgnore);
    QCOMPARE(answer, mbIgnore);
    QCOMPARE(seenText, QStringLiteral("Error line: <b>SPO 1</b>"));
    // The text format is plain, so the <b> tags show literally. The Warning icon supplies the
    // title.
    QCOMPARE(seenFormat, Qt::PlainText);
    QCOMPARE(seenTitle, QStringLiteral("Warning"));
  }

  void placementRoundTripsThroughAWindow() {
    QWidget w;
    w.show();
    const TFormPlacement stored{40, 30, 300, 400, TWindowState::Maximized};
    // The call reports success but does not maximise, so the captured state is Normal. The checks
    // show the field order to be Top, Left, Height, Width: 40, 30, 300 and 400.
    QVERIFY(ApplyFormPlacement(w, stored));  // maximising is left to the caller
    QVERIFY(!w.isMaximized());
    const TFormPlacement back = CaptureFormPlacement(w, w.geometry());
    QCOMPARE(back.Top, 40);
    QCOMPARE(back.Left, 30);
    QCOMPARE(back.Height, 300);
    QCOMPARE(back.Width, 400);
    QCOMPARE(back.State, TWindowState::Normal);
  }
};

}  // namespace rr

QTEST_MAIN(rr::MainFormTest)
#include "MainFormTest.moc"
