// The jogging and diagnostic windows of a terminal in the main window,
// against the controller simulator: keys and the stick jog its axes (and
// nothing moves while an operation runs), the diagnostic window follows its
// axes and inputs and switches its outputs, a controller without a
// description is told so and the window goes, and the jogging settings file
// is refused when damaged.
#include <linux/joystick.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QtTest>
#include <filesystem>
#include <deque>
#include <fstream>
#include <memory>

#include "app/ui/MainForm.h"
#include "common/ByteStream.h"
#include "common/ui/FileDialogs.h"
#include "config/Configuration.h"
#include "diagnostic/DiagnosticSession.h"
#include "diagnostic/ui/InfoForm.h"
#include "jogging/Jogging.h"
#include "jogging/ui/JoggingForm.h"
#include "support/MainWindowRig.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

namespace {

using Strings = std::vector<std::string>;

// The value of `key` in "T=1000 R=2000 ...".
std::string Field(const std::string& words, const std::string& key) {
  const std::string tag = key + "=";
  std::size_t at = 0;
  while ((at = words.find(tag, at)) != std::string::npos) {
    if (at == 0 || words[at - 1] == ' ') {
      const auto end = words.find(' ', at);
      return words.substr(at + tag.size(), end == std::string::npos ? end : end - at - tag.size());
    }
    at += tag.size();
  }
  return "<none>";
}

// Writes one joystick event record.
void WriteAxis(int fd, int number, int value) {
  js_event event{};
  event.type = JS_EVENT_AXIS;
  event.number = static_cast<std::uint8_t>(number);
  event.value = static_cast<std::int16_t>(value);
  QVERIFY(::write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event));
}

}  // namespace

class JoggingDiagnosticTest : public QObject {
  Q_OBJECT

  // The main window with one terminal, "Sim", on the simulator.
  struct TRig : test::TMainWindowRig {
    TRig() { ConnectSimulator(test::TSimulator::TTransport::Tcp, Strings{"--no-ftp"}); }
    TJoggingForm* OpenJogging() {
      form->Item("Jogging1")->setEnabled(true);
      form->Item("Jogging1")->trigger();
      return terminal->JoggingWindow();
    }
    TInfoForm* OpenDiagnostic() {
      form->Item("Diagnostic1")->setEnabled(true);
      form->Item("Diagnostic1")->trigger();
      return terminal->DiagnosticWindow();
    }
    std::string Axes() { return sim->Query("axes").value_or("<silent>"); }
    std::string History() { return sim->Query("history").value_or("<silent>"); }
    static void Close(QWidget* window) {
      QWidget* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
      (frame != nullptr ? frame : window)->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  };

 private slots:
  void keysJogTheAxesOnlyWhileArmedAndNoOperationRuns() {
    TRig rig;
    QVERIFY(rig.online);
    TJoggingForm* jog = rig.OpenJogging();
    QVERIFY(jog != nullptr);
    QCOMPARE(jog->windowTitle(), QStringLiteral("Jogging  [Sim]"));
    QCOMPARE(jog->StepLabel(1)->text(), QStringLiteral("20"));
    const std::string before = Field(rig.Axes(), "T");
    rig.sim->Control("history clear");

    // Not armed: a key does nothing.
    QTest::keyClick(jog->JogButton(), Qt::Key_Q);
    QCOMPARE(rig.History(), std::string());

    jog->JogButton()->click();
    QVERIFY(jog->Jogging().JogActive);
    QTest::keyClick(jog->JogButton(), Qt::Key_Q);
    QCOMPARE(rig.History(), std::string("MVRT,20"));
    QCOMPARE(Field(rig.Axes(), "T"), std::to_string(std::stoll(before) + 20));

    // The step follows the track bar and an edited maximum at once.
    jog->StepBar(1)->setValue(50);
    QCOMPARE(jog->StepLabel(1)->text(), QStringLiteral("50"));
    jog->MaxStepEdit(1)->selectAll();
    QTest::keyClicks(jog->MaxStepEdit(1), QStringLiteral("300"));
    QCOMPARE(jog->StepLabel(1)->text(), QStringLiteral("150"));
    jog->JogButton()->setFocus();
    rig.sim->Control("history clear");
    QTest::keyClick(jog->JogButton(), Qt::Key_A);
    QCOMPARE(rig.History(), std::string("MVRT,-150"));
    QCOMPARE(Field(rig.Axes(), "T"), std::to_string(std::stoll(before) + 20 - 150));

    // While an operation runs on the terminal nothing moves the robot.
    rig.sim->Control("history clear");
    rig.terminal->Terminal().OperationBusy = true;
    QTest::keyClick(jog->JogButton(), Qt::Key_Q);
    QTest::keyClick(jog->JogButton(), Qt::Key_W);
    rig.terminal->Terminal().OperationBusy = false;
    QCOMPARE(rig.History(), std::string());

    // A second Jogging item brings up the same window; closing it unbinds.
    // The changed settings are saved where the user says: the terminal's
    // name is no file, and nothing is written into the working folder.
    QCOMPARE(rig.OpenJogging(), jog);
    const int windows = rig.Windows();
    const std::string chosen = rig.dir.Path() + "/keys.jst";
    rig.answers.push_back(chosen);
    TRig::Close(jog);
    QCOMPARE(rig.terminal->JoggingWindow(), nullptr);
    QCOMPARE(rig.Windows(), windows - 1);
    QVERIFY(std::filesystem::exists(chosen));
    QVERIFY(!std::filesystem::exists(rig.terminal->Terminal().TerminalName));
  }

  void theStickJogsThroughItsDeadZoneAndNotDuringAnOperation() {
    TRig rig;
    QVERIFY(rig.online);
    TJoggingForm* jog = rig.OpenJogging();
    QVERIFY(jog != nullptr);
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    jog->AttachJoystick(fds[0], "pipe");
    // Ticking the box takes the centre.
    jog->JoystickBox()->click();
    QVERIFY(jog->JoystickBox()->isChecked());
    rig.sim->Control("history clear");

    // Up/down drives row 1, left/right row 2: each axis every second tick.
    WriteAxis(fds[1], 1, 32767);
    WriteAxis(fds[1], 0, -32767);
    QTRY_VERIFY(jog->Joystick().Y() > 100);
    QTRY_VERIFY(jog->Joystick().X() < -100);
    jog->Tick();
    jog->Tick();
    const std::string moved = rig.History();
    QVERIFY2(moved == "MVRT,20|MVRR,-20" || moved == "MVRR,-20|MVRT,20", moved.c_str());

    // Within the dead zone, and with the stick out during an operation:
    // nothing.
    rig.sim->Control("history clear");
    WriteAxis(fds[1], 1, 20 * 256);
    WriteAxis(fds[1], 0, 0);
    QTRY_VERIFY(jog->Joystick().X() == 0);
    for (int i = 0; i < 4; ++i) jog->Tick();
    WriteAxis(fds[1], 1, 32767);
    QTRY_VERIFY(jog->Joystick().Y() > 100);
    rig.terminal->Terminal().OperationBusy = true;
    for (int i = 0; i < 4; ++i) jog->Tick();
    rig.terminal->Terminal().OperationBusy = false;
    QCOMPARE(rig.History(), std::string());

    // Unplugged: said once, the box unticks, and the keys go on.
    ::close(fds[1]);
    QTRY_VERIFY(!jog->Joystick().IsOpen());
    QCOMPARE(rig.host.Messages().size(), std::size_t{1});
    QVERIFY(!jog->JoystickBox()->isChecked());
    jog->JogButton()->click();
    QTest::keyClick(jog->JogButton(), Qt::Key_W);
    QCOMPARE(rig.History(), std::string("MVRR,20"));
  }

  void aDamagedSettingsFileIsRefusedAndAGoodOneRoundTrips() {
    TRig rig;
    QVERIFY(rig.online);
    TJoggingForm* jog = rig.OpenJogging();
    QVERIFY(jog != nullptr);
    jog->StepBar(3)->setValue(70);
    const std::string good = rig.dir.Path() + "/good.jst";
    rig.answers.push_back(good);
    jog->SaveButton()->click();
    QCOMPARE(rig.asked.back().Filter, QString::fromLatin1(kJoggingFileFilter));
    const std::string bytes = test::ReadFile(good);
    QVERIFY(bytes.size() > 20);

    // Truncated, and with a joystick row no row has.
    const std::string truncated = rig.dir.Path() + "/cut.jst";
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() - 6);
    std::string badRow = bytes;
    badRow[badRow.size() - 8] = 12;
    const std::string wrongRow = rig.dir.Path() + "/row.jst";
    std::ofstream(wrongRow, std::ios::binary) << badRow;
    jog->StepBar(3)->setValue(10);
    for (const std::string& path : {truncated, wrongRow}) {
      rig.host.ClearMessages();
      rig.answers.push_back(path);
      jog->LoadButton()->click();
      QCOMPARE(rig.host.MessageTexts(), Strings{kUnreadableJoggingFile});
      QCOMPARE(jog->StepBar(3)->value(), 10);
    }

    rig.host.ClearMessages();
    rig.answers.push_back(good);
    jog->LoadButton()->click();
    QCOMPARE(rig.host.MessageTexts(), Strings{});
    QCOMPARE(jog->StepBar(3)->value(), 70);
    QCOMPARE(jog->StepLabel(3)->text(), QStringLiteral("70"));
  }

  void theDiagnosticWindowFollowsTheControllerAndSwitchesItsOutputs() {
    TRig rig;
    QVERIFY(rig.online);
    TInfoForm* info = rig.OpenDiagnostic();
    QVERIFY(info != nullptr);
    QVERIFY(rig.terminal->Terminal().DiagnosticWindowOpen);
    QVERIFY(info->Timer()->isActive());
    QCOMPARE(info->Timer()->interval(), 600);
    const TInfoObject* object = info->Session().Info();
    QVERIFY(object != nullptr);
    QVERIFY(!object->Axes.empty());
    QCOMPARE(object->Inputs.size(), std::size_t{4});
    QCOMPARE(info->OutputButton(2)->text(), QStringLiteral("Brake Z"));
    QVERIFY(info->OutputButton(2)->isVisibleTo(info));
    QVERIFY(!info->OutputButton(3)->isVisibleTo(info));

    info->Poll();
    const std::string axis = object->Axes[0].Name;
    QCOMPARE(info->AxisPosLabel(0)->text().toStdString(), Field(rig.Axes(), axis));
    QVERIFY(!TInfoForm::LampOn(info->InputLamp(0)));
    QVERIFY(info->LivenessLabel()->isHidden());

    // The controller moves and an input comes on: the next poll shows it.
    rig.terminal->Terminal().SendCommand("MVRT,35\r");
    QVERIFY(rig.sim->Control("input VacSensor1 on"));
    info->Poll();
    QCOMPARE(info->AxisPosLabel(0)->text().toStdString(), Field(rig.Axes(), axis));
    QVERIFY(TInfoForm::LampOn(info->InputLamp(0)));

    // An output button switches the output; the lamp turns at once.
    QVERIFY(!TInfoForm::LampOn(info->OutputLamp(0)));
    info->OutputButton(0)->click();
    QVERIFY(TInfoForm::LampOn(info->OutputLamp(0)));
    QCOMPARE(rig.sim->Query("output CloseValue1").value_or("?"), std::string("on"));
    info->Poll();
    QVERIFY(TInfoForm::LampOn(info->OutputLamp(0)));
    info->OutputButton(0)->click();
    QCOMPARE(rig.sim->Query("output CloseValue1").value_or("?"), std::string("off"));

    // No poll while an operation runs; the display says it waits.
    rig.sim->Control("history clear");
    rig.terminal->Terminal().OperationBusy = true;
    info->Poll();
    rig.terminal->Terminal().OperationBusy = false;
    QCOMPARE(rig.History(), std::string());
    QVERIFY(!info->LivenessLabel()->isHidden());

    TRig::Close(info);
    QCOMPARE(rig.terminal->DiagnosticWindow(), nullptr);
    QVERIFY(!rig.terminal->Terminal().DiagnosticWindowOpen);
  }

  void theTerminalsDesktopRecordCarriesItsBoundWindows() {
    TRig rig;
    QVERIFY(rig.online);
    TJoggingForm* jog = rig.OpenJogging();
    QVERIFY(jog != nullptr);
    jog->StepBar(3)->setValue(70);
    QVERIFY(rig.OpenDiagnostic() != nullptr);
    TByteWriter out;
    rig.terminal->WriteTerminalState(out);
    const std::string record = out.Data();
    QVERIFY(record.size() > std::size_t{17 + 4 + 101 + 101 + 1 + 2});

    // The windows go with their terminal; the simulator serves one
    // connection at a time.
    jog->SetModified(false);
    const QPointer<TJoggingForm> gone(jog);
    TRig::Close(rig.terminal);
    QVERIFY(gone.isNull());
    QCOMPARE(rig.Windows(), 0);

    TTerminalForm* again = rig.form->CreateTerminal();
    TByteReader in(record);
    again->ReadTerminalState(in);
    QVERIFY(in.AtEnd());
    QVERIFY(again->DiagnosticWindow() != nullptr);
    QVERIFY(again->DiagnosticWindow()->Session().Info() != nullptr);
    QVERIFY(again->JoggingWindow() != nullptr);
    QCOMPARE(again->JoggingWindow()->StepBar(3)->value(), 70);
    QCOMPARE(rig.Windows(), 3);
  }

  void aControllerWithoutDescriptionIsToldAndTheWindowGoes() {
    TRig rig;
    QVERIFY(rig.online);
    QVERIFY(rig.sim->Control("refuse NAM"));
    const int windows = rig.Windows();
    rig.OpenDiagnostic();
    QCOMPARE(rig.host.MessageTexts(), Strings{kNoDiagnosticSupport});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(rig.terminal->DiagnosticWindow(), nullptr);
    QCOMPARE(rig.Windows(), windows);
    QVERIFY(!rig.terminal->Terminal().DiagnosticWindowOpen);
  }
};

}  // namespace rr

QTEST_MAIN(rr::JoggingDiagnosticTest)
#include "JoggingDiagnosticTest.moc"
