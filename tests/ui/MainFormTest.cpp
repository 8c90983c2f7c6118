#include <QAbstractButton>
#include <QMdiArea>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "app/Configuration.h"
#include "app/ui/MainForm.h"
#include "common/Constants.h"
#include "common/ui/Placement.h"
#include "common/ui/QtHost.h"
#include "support/TempDir.h"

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
    QCOMPARE(&form.Configuration(), raw);
    QVERIFY(form.MdiArea() != nullptr);
    QCOMPARE(form.MdiArea()->subWindowList().size(), 0);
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
    QCOMPARE(seenFormat, Qt::PlainText);
    QCOMPARE(seenTitle, QStringLiteral("Warning"));
  }

  void placementRoundTripsThroughAWindow() {
    QWidget w;
    w.show();
    const TFormPlacement stored{40, 30, 300, 400, TWindowState::Maximized};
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
