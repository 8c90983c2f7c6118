// Errors that leave an event handler: shown in an error box with their
// text, and the program goes on. Runs on the program's own application
// object, so every event passes the same place as in the program.
#include <QAction>
#include <QMetaObject>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "app/ui/Application.h"
#include "app/ui/MainForm.h"
#include "config/Configuration.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

class HandlerErrorTest : public QObject {
  Q_OBJECT

 private slots:
  void timerHandlersReportTheirErrorAndTheLoopGoesOn() {
    test::TTestHost host;
    // A std::exception shows its own text; anything else a plain one.
    QTimer::singleShot(0, [] { throw std::runtime_error("Stream read error"); });
    QTimer::singleShot(0, [] { throw 42; });
    bool later = false;
    QTimer::singleShot(5, [&later] { later = true; });
    QTRY_VERIFY(later);
    const std::vector<test::TRecordedMessage>& shown = host.Messages();
    QCOMPARE(shown.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(shown[0].Text), QStringLiteral("Stream read error"));
    QCOMPARE(shown[0].Icon, TMsgIcon::Error);
    QCOMPARE(shown[0].Buttons, TMsgButtons{mbOK});
    QCOMPARE(QString::fromStdString(shown[1].Text), QStringLiteral("Unknown error."));
  }

  void aControllerWithAnOddVersionReplyCostsAnErrorBoxNotTheProgram() {
    test::TSimulator sim;
    test::TTempDir dir;
    test::TTestHost host;
    host.TestClock().SetRealWaitLimit(2000);
    host.SetAppPath(dir.Path());
    auto config = TConfiguration::Open(dir.Path(), {});
    host.SetConfiguration(config.get());
    {
      TMainForm form(dir.Path(), std::move(config));
      form.show();
      TTerminalForm* terminal = form.CreateTerminal();
      QVERIFY(terminal->Connect("Sim", sim.TcpPreset(), true));
      // The shell version is the character after "ersion ": here no digit.
      QVERIFY(sim.Control("reply .ver Version X.12"));
      host.ClearMessages();

      // Through the event loop, as a click on the item would come.
      QMetaObject::invokeMethod(form.Item("UploadFile1"), "trigger", Qt::QueuedConnection);
      QTRY_VERIFY(!host.Messages().empty());
      const test::TRecordedMessage& shown = host.Messages().front();
      QCOMPARE(QString::fromStdString(shown.Text), QStringLiteral("'X' is not a valid integer value"));
      QCOMPARE(shown.Icon, TMsgIcon::Error);

      // Nothing is left half-done: no progress, the terminal answers again.
      QVERIFY(!host.ProgressVisible());
      QVERIFY(!terminal->Terminal().OperationBusy);
      QVERIFY(terminal->Terminal().BusyDepth == 0);
      QVERIFY(sim.Control("reply .ver off"));
      QCOMPARE(QString::fromStdString(terminal->Terminal().SendCommand("RFV\r").Prompt),
               QStringLiteral(">"));
      QVERIFY(form.Item("UploadFile1")->isEnabled());
      terminal->Terminal().CloseLink();
    }
    host.SetConfiguration(nullptr);
  }
};

}  // namespace rr

int main(int argc, char** argv) {
  rr::TApplication app(argc, argv);
  rr::HandlerErrorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "HandlerErrorTest.moc"
