/*
 * Runs three Qt Test suites from one main: the robot-model selection dialog, the about box, and
 * the main form's busy state. Each dialog test opens a configuration in a fresh temporary folder,
 * builds the dialog on it, and drives exec() through zero-delay timers that fire once the modal
 * loop is running, then reads the chosen version pointer. One test edits the configuration's ini
 * file after the dialog is built, which shows that the list is filled at construction while the
 * pointer follows the file at OK. The busy test checks which menu items SetBusy disables and which
 * it later restores.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <string>

#include "config/Configuration.h"
#include "app/ui/AboutBox.h"
#include "app/ui/FirmVerDlg.h"
#include "app/ui/MainForm.h"
#include "support/TempDir.h"

namespace rr {

namespace {

// Replaces the first occurrence of `from` in the file's text by `to`.
void EditFile(const test::TTempDir& dir, const std::string& name, const std::string& from,
              const std::string& to) {
  // A missing `from` makes QVERIFY2 record the failure and return from this helper only, so the
  // calling test keeps running.
  std::string text = dir.Read(name);
  const std::size_t at = text.find(from);
  QVERIFY2(at != std::string::npos, from.c_str());
  // Only the first match is replaced, so `from` should be unique in the file.
  text.replace(at, from.size(), to);
  dir.Write(name, text);
}

}  // namespace

// Every test builds its own dialog on a configuration opened in an empty temporary folder, so the
// default index is in effect.
class FirmVerDlgTest : public QObject {
  Q_OBJECT

 private slots:
  // The object names are checked because the tests look controls up with findChild.
  void controlsCarryTheirNamesAndCaptions() {
    test::TTempDir dir;
    auto config = TConfiguration::Open(dir.Path(), {});
    TFirmVerDlg dlg(*config);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Create New Stations"));
    auto* label = dlg.findChild<QLabel*>(QStringLiteral("Label1"));
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), QStringLiteral("Select robot model"));
    // The accessor must hand back the same widget that findChild finds under the name "ListBox".
    QVERIFY(dlg.findChild<QListWidget*>(QStringLiteral("ListBox")) == dlg.ListBox());
    auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("OKBtn"));
    auto* cancel = dlg.findChild<QPushButton*>(QStringLiteral("CancelBtn"));
    QVERIFY(ok != nullptr && cancel != nullptr);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    // Because OK is the default button, Enter in the dialog triggers it.
    QVERIFY(ok->isDefault());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
  }

  // The rows follow the default index in order, 14 in all; later tests depend on these positions
  // (row 0, 2, 4 and 7).
  void listsTheVersionNamesOfTheDefaultIndex() {
    test::TTempDir dir;
    auto config = TConfiguration::Open(dir.Path(), {});
    TFirmVerDlg dlg(*config);
    const QStringList expected = {
        QStringLiteral("QX3/QX6 Series"),       QStringLiteral("QX3E/QX6E Series"),
        QStringLiteral("QX4 Series"),           QStringLiteral("QX4S Series"),
        QStringLiteral("QX7 Series"),           QStringLiteral("QX7Y Series"),
        QStringLiteral("QX7Y2/QX10Y2 Series"),  QStringLiteral("QX8/QX11 Series"),
        QStringLiteral("QX8Y/QX11Y Series"),    QStringLiteral("QX8Y2/QX11Y2 Series"),
        QStringLiteral("QXT Series"),           QStringLiteral("Corvelle (QX7X)"),
        QStringLiteral("Corvelle Atmospheric"), QStringLiteral("Corvelle Vacuum")};
    QStringList shown;
    for (int i = 0; i < dlg.ListBox()->count(); ++i) shown << dlg.ListBox()->item(i)->text();
    QCOMPARE(shown, expected);
  }

  void okWithoutASelectionGivesNothing() {
    test::TTempDir dir;
    auto config = TConfiguration::Open(dir.Path(), {});
    TFirmVerDlg dlg(*config);
    // A zero-delay timer fires only after exec() has started its own event loop, so the click
    // reaches the shown modal dialog and exec() returns; with &dlg as context, the call is dropped
    // if the dialog is gone.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.OKBtn()->click(); });
    QCOMPARE(dlg.exec(), static_cast<int>(QDialog::Accepted));
    // With no current row, OK still accepts, but the pointer stays empty.
    QCOMPARE(dlg.VersionPointer(), std::string());
  }

  void okWithARowGivesItsPointer() {
    test::TTempDir dir;
    auto config = TConfiguration::Open(dir.Path(), {});
    TFirmVerDlg dlg(*config);
    QTimer::singleShot(0, &dlg, [&dlg] {
      // Row 4 is the fifth name, "QX7 Series", whose pointer is checked below.
      dlg.ListBox()->setCurrentRow(4);
      dlg.OKBtn()->click();
    });
    QCOMPARE(dlg.exec(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(dlg.VersionPointer(), std::string("Ver_QX7;QX7P;QX7E;QX7PE"));
  }

  void cancelClosesWithCancelAndNothingPicked() {
    test::TTempDir dir;
    auto config = TConfiguration::Open(dir.Path(), {});
    TFirmVerDlg dlg(*config);
    QTimer::singleShot(0, &dlg, [&dlg] {
      // A row picked before Cancel must not leak into the pointer.
      dlg.ListBox()->setCurrentRow(2);
      dlg.CancelBtn()->click();
    });
    QCOMPARE(dlg.exec(), static_cast<int>(QDialog::Rejected));
    QCOMPARE(dlg.VersionPointer(), std::string());
  }

  void showingAgainClearsThePointer() {
    test::TTempDir dir;
    auto config = TConfiguration::Open(dir.Path(), {});
    TFirmVerDlg dlg(*config);
    QTimer::singleShot(0, &dlg, [&dlg] {
      dlg.ListBox()->setCurrentRow(0);
      dlg.OKBtn()->click();
    });
    dlg.exec();
    QCOMPARE(dlg.VersionPointer(), std::string("Ver_QX3;QX3P;QX6;QX6P"));
    // The "unset" sentinel tells a lambda that never ran apart from one that read an empty
    // pointer.
    std::string seenAtShow = "unset";
    QTimer::singleShot(0, &dlg, [&dlg, &seenAtShow] {
      // This runs at the first turn of the second exec's loop, before any click, so an empty value
      // means showing the dialog cleared the pointer left by the first run.
      seenAtShow = dlg.VersionPointer();
      dlg.reject();
    });
    dlg.exec();
    QCOMPARE(seenAtShow, std::string());
    QCOMPARE(dlg.VersionPointer(), std::string());
  }

  void doubleClickOnARowActsAsOK() {
    test::TTempDir dir;
    auto config = TConfiguration::Open(dir.Path(), {});
    TFirmVerDlg dlg(*config);
    // show() is used instead of exec() because the mouse events need a mapped window, and exec()
    // would block this code.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QListWidget* list = dlg.ListBox();
    // Row 7 is "QX8/QX11 Series"; the centre of its rectangle is in viewport coordinates, as QTest
    // mouse calls on the viewport expect.
    const QPoint at = list->visualItemRect(list->item(7)).center();
    // A real double click: press and release, then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // No exec() return value exists here, so result() shows that the double click accepted the
    // dialog synchronously.
    QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.VersionPointer(), std::string("Ver_QX8;QX11"));
  }

  void anEditedEntryIsSeenAtOKWhileTheListKeepsTheOldName() {
    test::TTempDir dir;
    auto config = TConfiguration::Open(dir.Path(), {});
    TFirmVerDlg dlg(*config);
    // The file changes after the dialog was built; the edited entry holds the name and pointer
    // behind row 2.
    EditFile(dir, "REZedad.ini", "FirmVer3=Ver_QX4;QX4P;QX4F;QX4PR,QX4 Series",
             "FirmVer3=Ver_QX4N;QX4NP,QX4N Series");
    // The list is not reloaded, so row 2 still shows the old name.
    QCOMPARE(dlg.ListBox()->item(2)->text(), QStringLiteral("QX4 Series"));
    QTimer::singleShot(0, &dlg, [&dlg] {
      dlg.ListBox()->setCurrentRow(2);
      dlg.OKBtn()->click();
    });
    dlg.exec();
    // The pointer reflects the edit, so it comes from the file at OK rather than from what was
    // loaded at construction.
    QCOMPARE(dlg.VersionPointer(), std::string("Ver_QX4N;QX4NP"));
    QCOMPARE(dlg.ListBox()->item(2)->text(), QStringLiteral("QX4 Series"));
  }
};

// These tests check the about box's texts, its OK button, and how the main form's Help > About
// shows it.
class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheBuildsTexts() {
    TAboutBox box;
    QCOMPARE(box.windowTitle(), QStringLiteral("About VE Roro Dav"));
    // The box must keep itself above other windows.
    QVERIFY(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Pairs of object name and expected text, each looked up with findChild.
    struct Label {
      const char* name;
      const char* text;
    } labels[] = {
        {"ProductName", "VE Roro Dav"},
        {"Version", "Version 1.0.4"},
        {"Copyright", "Copyright (C) 2026 The VE Roro Dav developers"},
        {"Comments", "Operate and configure robot controllers."},
    };
    for (const Label& l : labels) {
      auto* label = box.findChild<QLabel*>(QString::fromLatin1(l.name));
      // On failure, the missing object name is the message.
      QVERIFY2(label != nullptr, l.name);
      QCOMPARE(label->text(), QString::fromLatin1(l.text));
    }
    QCOMPARE(box.OKButton()->text(), QStringLiteral("OK"));
  }

  void okHidesTheBox() {
    TAboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.OKButton()->click();
    QVERIFY(!box.isVisible());
  }

  // Triggering the action blocks inside the box's modal loop, so the timer below is what closes
  // it.
  void helpAboutShowsItModally() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QString title;
    bool modal = false;
    // If no TAboutBox is the active modal widget, the lambda returns with title empty and modal
    // false, which fail the checks below.
    QTimer::singleShot(0, &form, [&title, &modal] {
      auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      title = box->windowTitle();
      modal = box->isModal();
      box->OKButton()->click();
    });
    // trigger() returns only after the modal box is closed, so title and modal are set by then.
    form.Item("HelpAboutItem")->trigger();
    QCOMPARE(title, QStringLiteral("About VE Roro Dav"));
    QVERIFY(modal);
    // Made for the one showing and gone afterwards.
    QVERIFY(form.findChild<TAboutBox*>() == nullptr);
  }
};

// Busy state: while set, link-dependent menu items and the current terminal drop out of the menu
// inputs.
class BusyTest : public QObject {
  Q_OBJECT

 private slots:
  void busyTakesTheTransfersAwayAndGivesThemBack() {
    test::TTempDir dir;
    TMainForm form(dir.Path(), TConfiguration::Open(dir.Path(), {}));
    QVERIFY(!form.Busy());
    form.SetBusy(true);
    QVERIFY(form.Busy());
    // While busy, the gathered inputs report no current terminal even where one exists.
    QVERIFY(!form.GatherMenuInputs().HasCurrentTerminal);
    QVERIFY(form.GatherMenuInputs().Busy);
    // These items need a link, so busy disables all of them.
    for (const char* name : {"Tools1", "UploadMacro1", "DownloadAll", "PortSettings1"}) {
      QVERIFY2(!form.Item(name)->isEnabled(), name);
    }
    // Items that do not depend on a link stay as they were.
    QVERIFY(form.Item("FileOpenItem")->isEnabled());
    QVERIFY(form.Item("HelpAboutItem")->isEnabled());
    // Clearing busy restores the inputs, but each item is re-enabled only if its own conditions
    // hold.
    form.SetBusy(false);
    QVERIFY(!form.Busy());
    QVERIFY(!form.GatherMenuInputs().Busy);
    // Still no terminal is current, so the Tools menu stays away.
    QVERIFY(!form.Item("Tools1")->isEnabled());
  }
};

}  // namespace rr

// One QApplication serves all three suites; each test object lives in its own scope, so it is
// destroyed before the next suite runs.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  int status = 0;
  {
    rr::FirmVerDlgTest test;
    // qExec returns nonzero when any test fails, so the OR of the statuses is nonzero if any suite
    // failed.
    status |= QTest::qExec(&test, argc, argv);
  }
  {
    rr::AboutBoxTest test;
    status |= QTest::qExec(&test, argc, argv);
  }
  {
    rr::BusyTest test;
    status |= QTest::qExec(&test, argc, argv);
  }
  return status;
}

#include "FirmVerDlgTest.moc"
