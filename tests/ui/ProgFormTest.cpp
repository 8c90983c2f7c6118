/*
 * Checks TProgForm, a non-modal, stay-on-top progress window titled Upload/Download that starts
 * hidden. ShowProgress takes an optional terminal, a total, a caption and a mode. The mode decides
 * which of the bar, the two labels and the Cancel button are visible or enabled. A 100 ms timer
 * drives Tick, which refreshes them from steps added with AddStepsDone or from the block count of
 * the terminal's link. The tests also cover hiding, the Cancel confirmation answered through the
 * test host, and what happens when the watched terminal is destroyed while the form is up.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "support/MemoryConnection.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"
#include "terminal/ui/ProgForm.h"

namespace rr {

class ProgFormTest : public QObject {
  Q_OBJECT

 private slots:
  void startsHiddenWithItsControls() {
    TProgForm form;
    QVERIFY(!form.isVisible());
    QVERIFY(!form.isModal());
    QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(form.windowTitle(), QStringLiteral("Upload/Download"));
    QVERIFY(form.findChild<QProgressBar*>(QStringLiteral("ProgressBar")) != nullptr);
    QVERIFY(form.findChild<QLabel*>(QStringLiteral("Label1")) != nullptr);
    QVERIFY(form.findChild<QLabel*>(QStringLiteral("Label2")) != nullptr);
    auto* cancel = form.findChild<QPushButton*>(QStringLiteral("bCancel"));
    QVERIFY(cancel != nullptr);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(form.ProgressBar()->minimum(), 0);
    QCOMPARE(form.ProgressBar()->maximum(), 100);
    QCOMPARE(form.Timer()->interval(), 100);
    QVERIFY(!form.Timer()->isActive());
  }

  void showsTheControlsOfEachMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<bool>("label1");
    QTest::addColumn<bool>("label2");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("file of unknown size") << -2 << false << false << true << false;
    QTest::newRow("message without Cancel") << -1 << false << false << false << false;
    QTest::newRow("file of known size") << 0 << true << true << true << false;
    QTest::newRow("steps") << 1 << true << true << true << true;
    QTest::newRow("message with Cancel") << 2 << false << false << false << true;
  }

  // Per the rows above: -2 shows only Label2, -1 shows nothing, 0 shows bar and both labels, 1
  // adds an enabled Cancel, and 2 shows only an enabled Cancel.
  void showsTheControlsOfEachMode() {
    QFETCH(int, mode);
    QFETCH(bool, bar);
    QFETCH(bool, label1);
    QFETCH(bool, label2);
    QFETCH(bool, cancel);
    TProgForm form;
    // A previous operation in another mode must not leak into this one.
    form.ShowProgress(nullptr, 10, "Before", mode == 2 ? 0 : 2);
    form.ShowProgress(nullptr, 1000, "Downloading file", mode);
    QVERIFY(form.isVisible());
    QCOMPARE(form.windowTitle(), QStringLiteral("Downloading file"));
    QCOMPARE(form.Mode(), mode);
    QCOMPARE(form.Total(), 1000);
    QCOMPARE(form.StepsDone(), 0);
    QCOMPARE(form.ProgressBar()->value(), 0);
    QCOMPARE(form.ProgressBar()->isVisible(), bar);
    QCOMPARE(form.Label1()->isVisible(), label1);
    QCOMPARE(form.Label2()->isVisible(), label2);
    // In mode 0 Cancel starts disabled even though the bar shows.
    QCOMPARE(form.CancelButton()->isEnabled(), cancel);
    QVERIFY(form.Timer()->isActive());
  }

  void countsStepsAsAPercentage() {
    TProgForm form;
    form.ShowProgress(nullptr, 8, "Saving", 1);
    // Three of eight steps is 3 * 100 / 8 = 37.5, shown as 38, the even neighbour.
    for (int i = 0; i < 3; ++i) form.AddStepsDone(1);
    QCOMPARE(form.StepsDone(), 3);
    // Tick refreshes the bar and label; in step mode Label2 stays empty.
    form.Tick();
    QCOMPARE(form.ProgressBar()->value(), 38);
    QCOMPARE(form.Label1()->text(), QStringLiteral("38%"));
    QCOMPARE(form.Label2()->text(), QString());
  }

  void showsTheBytesOfTheTerminalsLink() {
    TTerminal terminal;
    auto link = std::make_unique<test::TMemoryConnection>();
    TConnection* raw = link.get();
    terminal.SetLink(std::move(link));
    TProgForm form;
    form.ShowProgress(&terminal, 1024, "Downloading", 0);
    // One block shows as 128 bytes, which is 12.5% of the 1024 total.
    raw->BlocksDone = 1;
    form.Tick();
    // 12.5 goes to the even neighbour.
    QCOMPARE(form.ProgressBar()->value(), 12);
    QCOMPARE(form.Label1()->text(), QStringLiteral("12% of file."));
    QCOMPARE(form.Label2()->text(), QStringLiteral("128 bytes ..."));
    QVERIFY(!form.CancelButton()->isEnabled());
    raw->BlocksDone = 2;
    form.Tick();
    QCOMPARE(form.ProgressBar()->value(), 25);
    QCOMPARE(form.Label1()->text(), QStringLiteral("25% of file."));
    QCOMPARE(form.Label2()->text(), QStringLiteral("256 bytes ..."));
    // In file mode Cancel is disabled after one block and enabled after two.
    QVERIFY(form.CancelButton()->isEnabled());
  }

  void showsBytesOnlyForAFileOfUnknownSize() {
    TTerminal terminal;
    auto link = std::make_unique<test::TMemoryConnection>();
    link->BlocksDone = 3;
    terminal.SetLink(std::move(link));
    TProgForm form;
    // Three blocks of 128 show as 384 bytes. In mode -2 the bar stays at 0 even though this
    // exceeds the total of 1, and Cancel is enabled after the Tick.
    form.ShowProgress(&terminal, 1, "Uploading", -2);
    form.Tick();
    QCOMPARE(form.Label2()->text(), QStringLiteral("384 bytes ..."));
    QVERIFY(form.CancelButton()->isEnabled());
    QCOMPARE(form.ProgressBar()->value(), 0);
  }

  void showsNothingWithoutATotal() {
    TProgForm form;
    // With a zero total, the bar and label are left as they were instead of showing a percentage.
    form.ShowProgress(nullptr, 0, "Working", 1);
    form.AddStepsDone(1);
    form.Tick();
    QCOMPARE(form.ProgressBar()->value(), 0);
    QCOMPARE(form.Label1()->text(), QString());
  }

  void hidingStopsTheTimerAndTellsTheMainWindow() {
    TProgForm form;
    // Shown and Hidden are the signals the main window receives.
    QSignalSpy shown(&form, &TProgForm::Shown);
    QSignalSpy hidden(&form, &TProgForm::Hidden);
    form.ShowProgress(nullptr, 8, "Saving", 1);
    QCOMPARE(shown.count(), 1);
    QVERIFY(form.Timer()->isActive());
    form.HideProgress();
    QVERIFY(!form.isVisible());
    QVERIFY(!form.Timer()->isActive());
    QCOMPARE(hidden.count(), 1);
  }

  void escapeDoesNotHideIt() {
    TProgForm form;
    form.ShowProgress(nullptr, 8, "Saving", 1);
    // Escape leaves both the form and its timer running.
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    QVERIFY(form.Timer()->isActive());
  }

  void cancelAnsweredNoChangesNothing() {
    test::TTestHost host;
    // The host answers No to the next message box, so the confirmation needs no user.
    host.AnswerNext(mbNo);
    TTerminal terminal;
    TProgForm form;
    form.ShowProgress(&terminal, 8, "Saving", 1);
    QTest::mouseClick(form.CancelButton(), Qt::LeftButton);
    QCOMPARE(host.MessageTexts(),
             std::vector<std::string>{"Cancel current operation. Are you sure?"});
    QCOMPARE(host.Messages().front().Icon, TMsgIcon::Warning);
    QCOMPARE(host.Messages().front().Buttons, TMsgButtons{mbYes | mbNo});
    // A No answer raises no cancel request, sets no Canceling caption and leaves the title,
    // visibility and timer as they were.
    QVERIFY(!terminal.CancelRequested);
    QVERIFY(host.ProgressCaptions().empty());
    QCOMPARE(form.windowTitle(), QStringLiteral("Saving"));
    QVERIFY(form.isVisible());
    QVERIFY(form.Timer()->isActive());
  }

  void cancelAnsweredYesCancelsTheTerminal() {
    test::TTestHost host;
    host.AnswerNext(mbYes);
    TTerminal terminal;
    TProgForm form;
    form.ShowProgress(&terminal, 8, "Saving", 1);
    // Yes sets the terminal's CancelRequested and reports the Canceling... caption through the
    // host.
    form.Cancel();
    QVERIFY(terminal.CancelRequested);
    QCOMPARE(host.ProgressCaptions(), std::vector<std::string>{"Canceling..."});
  }

  void neverOutlivesTheTerminalItWatches() {
    test::TTestHost host;
    auto terminal = std::make_unique<TTerminal>();
    auto link = std::make_unique<test::TMemoryConnection>();
    link->BlocksDone = 2;
    terminal->SetLink(std::move(link));
    TProgForm form;
    QSignalSpy hidden(&form, &TProgForm::Hidden);
    form.ShowProgress(terminal.get(), 1024, "Downloading", 0);
    form.Tick();
    QCOMPARE(form.Label2()->text(), QStringLiteral("256 bytes ..."));
    // The terminal's window closed under a dialog that was left up.
    terminal.reset();
    // The next Tick finds the terminal gone: it hides the form, stops the timer, emits Hidden once
    // and clears ProgressTerminal.
    form.Tick();
    QVERIFY(!form.isVisible());
    QVERIFY(!form.Timer()->isActive());
    QCOMPARE(hidden.count(), 1);
    QVERIFY(form.ProgressTerminal() == nullptr);

    // The same when it goes while the Cancel question is up.
    terminal = std::make_unique<TTerminal>();
    form.ShowProgress(terminal.get(), 8, "Saving", 1);
    host.AnswerNext(mbYes);
    // The hook destroys the terminal while the question is up, so after Yes there is nothing to
    // cancel and the form hides.
    host.OnMessage([&terminal](const test::TRecordedMessage&) { terminal.reset(); });
    form.Cancel();
    QCOMPARE(host.MessageTexts().size(), std::size_t{1});
    QVERIFY(host.ProgressCaptions().empty());  // nothing was left to cancel
    QVERIFY(!form.isVisible());
  }

  void takesANewCaption() {
    TProgForm form;
    form.ShowProgress(nullptr, 8, "Saving", 1);
    // SetCaption sets the window title of a form that is already showing.
    form.SetCaption("Canceling...");
    QCOMPARE(form.windowTitle(), QStringLiteral("Canceling..."));
  }
};

}  // namespace rr

QTEST_MAIN(rr::ProgFormTest)
#include "ProgFormTest.moc"
