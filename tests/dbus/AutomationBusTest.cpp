// The running program driven only through its automation server on a
// private session bus (the test runs under dbus-run-session), with the
// controller simulator on loopback behind the default terminal.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QProcess>
#include <QStringList>
#include <QtTest>
#include <memory>
#include <string>

#include "common/Constants.h"
#include "support/Simulator.h"
#include "support/TempDir.h"

namespace rr {

namespace {

const QString kService = QStringLiteral("dde.REZedad");
const QString kPath = QStringLiteral("/DDEServer");
const QString kInterface = QStringLiteral("dde.DDEServer");

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Collects the property changes the server announces.
class TChangeWatcher : public QObject {
  Q_OBJECT

 public:
  QStringList Changes;

 public slots:
  void PropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                         const QStringList& /*invalidated*/) {
    for (auto it = changed.begin(); it != changed.end(); ++it) {
      Changes << interfaceName + QLatin1Char(' ') + it.key() + QLatin1Char('=') +
                     it.value().toString();
    }
  }
};

}  // namespace

class AutomationBusTest : public QObject {
  Q_OBJECT

  // One program on the bus, with its own folder; `preset` empty means no
  // default terminal.
  struct TProgram {
    explicit TProgram(const std::string& preset, int motionLimitMs = 0) {
      std::string text = DefaultConfigText();
      if (!preset.empty()) {
        text = Replace(text, "DefTerminal=ON", "DefTerminal=ne ON");
        text = Replace(text, "DefPort=1\r\n", "DefPort=17\r\n");
        text = Replace(text, "Port16=", "Port17=" + preset + "\r\nPort16=");
      }
      dir.Write("REZedad.ini", text + "\r\n");
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("REZEDAD_HOME"), QString::fromStdString(dir.Path()));
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
      if (motionLimitMs > 0) {
        env.insert(QStringLiteral("REZEDAD_TEST_MOTION_LIMIT_MS"), QString::number(motionLimitMs));
      }
      process.setProcessEnvironment(env);
      process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      process.setStandardOutputFile(QProcess::nullDevice());
      process.start(QStringLiteral(REZEDAD_PROGRAM), {});
    }
    ~TProgram() {
      process.terminate();
      if (!process.waitForFinished(5000)) process.kill();
      process.waitForFinished(2000);
    }
    test::TTempDir dir;
    QProcess process;
  };

  static bool WaitForService() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return QTest::qWaitFor([bus] { return bus->isServiceRegistered(kService).value(); }, 15000);
  }

  static std::unique_ptr<QDBusInterface> Server() {
    auto server = std::make_unique<QDBusInterface>(kService, kPath, kInterface,
                                                   QDBusConnection::sessionBus());
    server->setTimeout(120000);
    return server;
  }

  // Runs a request; returns DDEStatus, and the result through `result`.
  static QString Execute(QDBusInterface& server, const QString& request,
                         QString* result = nullptr) {
    const QDBusMessage reply = server.call(QStringLiteral("Execute"), request);
    if (reply.type() == QDBusMessage::ErrorMessage)
      return QStringLiteral("<D-Bus error ") + reply.errorMessage() + QLatin1Char('>');
    if (result != nullptr) *result = server.property("DDEResult").toString();
    return server.property("DDEStatus").toString();
  }

 private slots:
  void initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run this test under dbus-run-session");
  }

  void withoutADefaultTerminal() {
    TProgram program("");
    QVERIFY(WaitForService());
    auto server = Server();
    TChangeWatcher watcher;
    QVERIFY(QDBusConnection::sessionBus().connect(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), &watcher,
        SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));

    QCOMPARE(Execute(*server, QStringLiteral("SEND\nTerminal1\nSVN")),
             QStringLiteral("ERROR: Unknown terminal name."));
    QCOMPARE(Execute(*server, QStringLiteral("SEND\nDEFF\nSVN")),
             QStringLiteral("ERROR: No default terminal."));
    // Not the current terminal's name: no upload, and the caller is told.
    QCOMPARE(Execute(*server, QStringLiteral("UPLOADMACRO\nX")),
             QStringLiteral("ERROR: Unknown terminal name."));
    QCOMPARE(Execute(*server, QStringLiteral("UPLOADMACRO\nDEFF")),
             QStringLiteral("ERROR: No default terminal."));
    QCOMPARE(Execute(*server, QStringLiteral("NEWPARAMETERS")), QStringLiteral("OK"));
    // Four lines do not fit SENDMOVECMD: nothing changes.
    QCOMPARE(Execute(*server, QStringLiteral("SENDMOVECMD\nDEFF\nHOM\n0")), QStringLiteral("OK"));
    QDBusReply<QString> item = server->call(QStringLiteral("Request"), QStringLiteral("DDEStatus"));
    QCOMPARE(item.value(), QStringLiteral("OK"));

    QTRY_VERIFY(watcher.Changes.contains(
        QStringLiteral("dde.DDEServer DDEStatus=ERROR: Unknown terminal name.")));
    QTRY_COMPARE(watcher.Changes.last(), QStringLiteral("dde.DDEServer DDEStatus=OK"));
  }

  void withTheSimulatorBehindTheDefaultTerminal() {
    test::TSimulator sim(test::TSimulator::TTransport::Tcp, {"--motion-ms", "300"});
    // The minute of an endless motion is shortened here only: the program
    // runs in real time.
    TProgram program(sim.TcpPreset(), 1500);
    QVERIFY(WaitForService());
    auto server = Server();
    QString result;
    // The default terminal connects after the window shows.
    QVERIFY(QTest::qWaitFor(
        [&] {
          return Execute(*server, QStringLiteral("SEND\nDEFF\nRFV"), &result).isEmpty() &&
                 result == QStringLiteral("QX7P-1.04");
        },
        15000));

    QCOMPARE(Execute(*server, QStringLiteral("SEND\nDEFF\nXYZ 1")),
             QStringLiteral("ERROR: Invalid command. XYZ 1\r"));

    // A motion that ends, once the servo is on.
    QCOMPARE(Execute(*server, QStringLiteral("SEND\nDEFF\nSVN")), QString());
    QCOMPARE(Execute(*server, QStringLiteral("SENDMOVECMD\nDEFF\nMVA 1"), &result),
             QStringLiteral(">"));
    QCOMPARE(result.toUInt(nullptr, 16) & 0x80u, 0u);

    // While a motion is waited for, the bus is still served: a reading
    // answers at once, and the motion's reply comes when it has ended.
    QVERIFY(sim.Control("motion 1500"));
    QDBusPendingCall moving =
        server->asyncCall(QStringLiteral("Execute"), QStringLiteral("SENDMOVECMD\nDEFF\nMVA 9"));
    QTest::qWait(300);
    QDBusReply<QString> during =
        server->call(QStringLiteral("Request"), QStringLiteral("DDEStatus"));
    QVERIFY(during.isValid());
    QVERIFY(!moving.isFinished());
    moving.waitForFinished();
    QVERIFY(!moving.isError());
    QCOMPARE(server->property("DDEStatus").toString(), QStringLiteral(">"));
    QVERIFY(sim.Control("motion 300"));

    // Homing with the servo off is waited for, not refused.
    QVERIFY(sim.Control("servo off"));
    QCOMPARE(Execute(*server, QStringLiteral("SENDMOVECMD\nDEFF\nHOM"), &result),
             QStringLiteral(">"));
    QCOMPARE(result.toUInt(nullptr, 16) & 0x490u, 0x410u);
    // Any other motion with the servo off is.
    QCOMPARE(Execute(*server, QStringLiteral("SENDMOVECMD\nDEFF\nMVA 2")),
             QStringLiteral("ERROR: Servo off."));

    // The servo drops during a motion: SENDMOVEBREAK sees it.
    QVERIFY(sim.Control("servo on"));
    QVERIFY(sim.Control("motion forever"));
    QVERIFY(sim.Control("servo off-after 200"));
    QCOMPARE(Execute(*server, QStringLiteral("SENDMOVEBREAK\nDEFF\nMVA 3"), &result),
             QStringLiteral(">"));
    QCOMPARE(result.toUInt(nullptr, 16) & 0x410u, 0x410u);

    // A motion that never ends returns at the limit with the last word.
    QVERIFY(sim.Control("servo on"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(Execute(*server, QStringLiteral("SENDMOVECMD\nDEFF\nMVA 4"), &result),
             QStringLiteral(">"));
    QVERIFY(clock.elapsed() >= 1500);
    QCOMPARE(result.toUInt(nullptr, 16) & 0x80u, 0x80u);
    QVERIFY(sim.Control("motion 300"));
    QVERIFY(sim.Control("motion stop"));

    // The info line of the "_FE" family.
    const QString status = Execute(*server, QStringLiteral("SEND\nDEFF\n_FEPZ 1"), &result);
    QVERIFY2(result.count(QLatin1Char('@')) == 3, qPrintable(result));
    QCOMPARE(status, result);

    // A command that ends in an error: the caller gets its answer with the
    // error in the status, and the program goes on serving (the user sees
    // the error in a box meanwhile).
    QVERIFY(sim.Control("reply .ver Version X.12"));
    QCOMPARE(Execute(*server, QStringLiteral("UPLOADMACRO\nDEFF")),
             QStringLiteral("ERROR: 'X' is not a valid integer value"));
    QVERIFY(sim.Control("reply .ver off"));
    QCOMPARE(Execute(*server, QStringLiteral("SEND\nDEFF\nRFV"), &result), QString());
    QCOMPARE(result, QStringLiteral("QX7P-1.04"));

    // A terminal name that is no terminal's uploads nothing.
    QCOMPARE(Execute(*server, QStringLiteral("UPLOADMACRO\n../../x")),
             QStringLiteral("ERROR: Unknown terminal name."));

    // A controller that talks without end and never gives a prompt: the
    // SEND ends as a time-out with its reason, and meanwhile the server
    // still answers a reading within a second.
    QVERIFY(sim.Control("silent on"));
    QVERIFY(sim.Control("dribble 100"));
    QDBusPendingCall endless =
        server->asyncCall(QStringLiteral("Execute"), QStringLiteral("SEND\nDEFF\nRFV\n1000"));
    QTest::qWait(1500);
    {
      QDBusInterface quick(kService, kPath, kInterface, QDBusConnection::sessionBus());
      quick.setTimeout(1000);
      QDBusReply<QString> reading =
          quick.call(QStringLiteral("Request"), QStringLiteral("DDEStatus"));
      QVERIFY2(reading.isValid(), qPrintable(reading.error().message()));
    }
    QVERIFY(!endless.isFinished());
    endless.waitForFinished();
    QVERIFY(!endless.isError());
    QCOMPARE(server->property("DDEStatus").toString(),
             QStringLiteral("ERROR: Reply time-out: no prompt after 3 s of incoming bytes."));
    QVERIFY(sim.Control("dribble off"));

    // A controller that stops answering: SEND says so (and the terminal is
    // offline from then on), and a motion command finds no motion.
    QCOMPARE(Execute(*server, QStringLiteral("SEND\nDEFF\nRFV\n500"), &result),
             QStringLiteral("ERROR: The terminal is offline."));
    QCOMPARE(result, QString());
    QCOMPARE(Execute(*server, QStringLiteral("SENDMOVECMD\nDEFF\nMVA 5"), &result), QString());
  }
};

}  // namespace rr

QTEST_GUILESS_MAIN(rr::AutomationBusTest)
#include "AutomationBusTest.moc"
