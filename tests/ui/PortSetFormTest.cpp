/*
 * Checks the connection settings dialog TPortSetForm and its serial and TCP/IP property dialogs.
 * Each test builds a form, sometimes from an INI file written into a temporary directory with a
 * DefPort and numbered Port presets. It then drives the widgets directly, or through modal runs
 * that single-shot timers and WhenShown callbacks answer. The checks cover how the preset list is
 * built, how the property dialogs compose a preset string, how the dialog state record round-trips
 * through byte streams, and that Cancel puts back what the last OK left. The last case wires the
 * dialog into a terminal form connected to a TCP simulator.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/ui/Bytes.h"
#include "config/Configuration.h"
#include "link/PortSettings.h"
#include "link/ui/PortSetForm.h"
#include "link/ui/SerialPortSettForm.h"
#include "link/ui/TCPIPSettForm.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "support/UiTestSupport.h"
#include "terminal/ui/TerminalForm.h"

namespace rr {

namespace {

// A configuration holding only [Common] DefPort and the given presets.
std::unique_ptr<TConfiguration> MakeConfiguration(const test::TTempDir& dir,
                                                  const std::string& defPort,
                                                  const std::vector<std::string>& presets) {
  // Lines end in CRLF, and presets become Port1, Port2 and so on in vector order, so presets[0] is
  // Port1.
  std::string text = "[Common]\r\nDefPort=" + defPort + "\r\n";
  for (std::size_t i = 0; i < presets.size(); ++i) {
    text += "Port" + std::to_string(i + 1) + "=" + presets[i] + "\r\n";
  }
  // The file is complete before TConfiguration is built from its path, so the constructor reads
  // the finished text.
  dir.Write("REZedad.ini", text);
  return std::make_unique<TConfiguration>(dir.File("REZedad.ini"));
}

// Accepts the dialog as soon as it runs modally.
void AcceptWhenShown(QDialog* dialog) {
  // A zero-delay single shot fires only when an event loop runs, which for a modal dialog is
  // inside exec(), so the dialog is already up when it is accepted. With the dialog as context
  // object, Qt drops the call if the dialog is destroyed first.
  QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
}

}  // namespace

class PortSetFormTest : public QObject {
  Q_OBJECT

 private slots:
  // A form with no configuration and no serial ports: checks object names, captions, OK as the
  // default button and the initial TCP/IP address and port.
  void controlsCarryTheirNamesAndCaptions() {
    TPortSetForm form(nullptr, {});
    QCOMPARE(form.windowTitle(), QStringLiteral("Connection Settings"));
    auto* name = form.findChild<QLineEdit*>(QStringLiteral("eTName"));
    QVERIFY(name != nullptr);
    QCOMPARE(name->text(), QStringLiteral("Terminal1"));
    auto* type = form.findChild<QComboBox*>(QStringLiteral("cbConType"));
    QVERIFY(type != nullptr);
    QCOMPARE(type->currentText(), QStringLiteral("Serial Port"));
    QCOMPARE(type->itemText(1), QStringLiteral("TCP/IP Network"));
    struct Button {
      const char* name;
      const char* caption;
    } buttons[] = {{"Button1", "OK"}, {"Button2", "Cancel"}, {"Button3", "Properties"}};
    for (const Button& b : buttons) {
      auto* button = form.findChild<QPushButton*>(QString::fromLatin1(b.name));
      QVERIFY2(button != nullptr, b.name);
      QCOMPARE(button->text(), QString::fromLatin1(b.caption));
    }
    QVERIFY(form.findChild<QPushButton*>(QStringLiteral("Button1"))->isDefault());
    QCOMPARE(form.SerialDialog()->windowTitle(), QStringLiteral("Serial port settings"));
    QCOMPARE(form.TcpDialog()->windowTitle(), QStringLiteral("TCP/IP Settings"));
    QCOMPARE(form.TcpDialog()->Address()->text(), QStringLiteral("192.168.1.100"));
    QCOMPARE(form.TcpDialog()->Port()->text(), QStringLiteral("3000"));
  }

  // Two ports give four serial entries, 9600 then 38400 for each port in order, followed by all 16
  // presets: 4 + 16 = 20. DefPort counts from one, so DefPort=1 selects index 0.
  void listHoldsSerialEntriesThenPresetsAndDefPortSelects() {
    test::TTempDir dir;
    std::vector<std::string> presets;
    // The presets use ports 3001 to 3016.
    for (int i = 1; i <= 16; ++i) presets.push_back("TCP/IP,127.0.0.1," + std::to_string(3000 + i));
    auto config = MakeConfiguration(dir, "1", presets);
    TPortSetForm form(config.get(), {"COM1", "/dev/ttyUSB0"});
    QComboBox* box = form.PresetBox();
    QCOMPARE(box->count(), 20);
    QCOMPARE(box->itemText(0), QStringLiteral("COM1,9600,8,1"));
    QCOMPARE(box->itemText(1), QStringLiteral("COM1,38400,8,1"));
    QCOMPARE(box->itemText(2), QStringLiteral("/dev/ttyUSB0,9600,8,1"));
    QCOMPARE(box->itemText(3), QStringLiteral("/dev/ttyUSB0,38400,8,1"));
    QCOMPARE(box->itemText(4), QStringLiteral("TCP/IP,127.0.0.1,3001"));
    QCOMPARE(box->itemText(19), QStringLiteral("TCP/IP,127.0.0.1,3016"));
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(form.PresetText(), std::string("COM1,9600,8,1"));
  }

  // DefPort=7 against 3 entries (two COM1 entries and one preset) leaves index -1 and an empty
  // preset text; the value is not clamped to the last entry.
  void defPortBeyondTheListSelectsNothing() {
    test::TTempDir dir;
    auto config = MakeConfiguration(dir, "7", {"TCP/IP,127.0.0.1,3001"});
    TPortSetForm form(config.get(), {"COM1"});
    QCOMPARE(form.PresetBox()->count(), 3);
    QCOMPARE(form.PresetBox()->currentIndex(), -1);
    QCOMPARE(form.PresetText(), std::string());
  }

  // Each case sets the serial dialog's fields, accepts it through Properties and compares the
  // composed preset. ASCII gives port,baud and SECSI adds a SECSI prefix. Auto-connect replaces
  // port and baud with the AUTO text and disables both boxes while checked.
  void serialDialogComposesThePreset() {
    struct Case {
      const char* port;
      const char* baud;
      bool autoConnect;
      const char* protocol;
      const char* expected;
    } cases[] = {
        {"COM3", "115200", false, "ASCII", "COM3,115200"},
        {"COM2", "38400", false, "SECSI", "SECSI,COM2,38400"},
        {"COM1", "9600", true, "SECSI", "SECSI,AUTO, Serial port auto conection."},
    };
    for (const Case& c : cases) {
      // A fresh form for each case, so no case sees what an earlier one composed.
      TPortSetForm form(nullptr, {"COM1"});
      TSerialPortSettForm* serial = form.SerialDialog();
      serial->Port()->setCurrentText(QString::fromLatin1(c.port));
      serial->Baud()->setCurrentText(QString::fromLatin1(c.baud));
      serial->Auto()->setChecked(c.autoConnect);
      serial->Protocol()->setCurrentText(QString::fromLatin1(c.protocol));
      QCOMPARE(serial->Port()->isEnabled(), !c.autoConnect);
      QCOMPARE(serial->Baud()->isEnabled(), !c.autoConnect);
      // Armed before the click, because the click runs the dialog modally and returns only once it
      // closes.
      AcceptWhenShown(serial);
      QTest::mouseClick(form.PropertiesButton(), Qt::LeftButton);
      QCOMPARE(form.PresetText(), std::string(c.expected));
    }
  }

  // SECSI chosen in the serial dialog does not carry over to the TCP/IP preset, which comes out
  // with no prefix.
  void tcpDialogIgnoresTheSerialProtocol() {
    TPortSetForm form(nullptr, {});
    form.SerialDialog()->Protocol()->setCurrentText(QStringLiteral("SECSI"));
    form.ConnectionType()->setCurrentText(QStringLiteral("TCP/IP Network"));
    form.TcpDialog()->Address()->setText(QStringLiteral("127.0.0.1"));
    form.TcpDialog()->Port()->setText(QStringLiteral("23"));
    AcceptWhenShown(form.TcpDialog());
    QTest::mouseClick(form.PropertiesButton(), Qt::LeftButton);
    QCOMPARE(form.PresetText(), std::string("TCP/IP,127.0.0.1,23"));
  }

  // Index 1 is COM1 at 38400; rejecting the serial dialog leaves that entry's text as the preset.
  void cancelledPropertiesKeepThePreset() {
    TPortSetForm form(nullptr, {"COM1"});
    form.PresetBox()->setCurrentIndex(1);
    QTimer::singleShot(0, form.SerialDialog(), [&form] { form.SerialDialog()->reject(); });
    QTest::mouseClick(form.PropertiesButton(), Qt::LeftButton);
    QCOMPARE(form.PresetText(), std::string("COM1,38400,8,1"));
  }

  // With Terminal1 and Terminal3 taken, PrepareNewConnection names the new connection Terminal2,
  // the free number in between. The record round-trips name and selection. A form with no serial
  // ports has an empty list, so the recorded index 1 reads back as -1.
  void prepareNewConnectionAndDialogRecord() {
    TPortSetForm form(nullptr, {"COM1"});
    form.PrepareNewConnection({"Terminal1", "Terminal3"});
    QCOMPARE(form.Name(), std::string("Terminal2"));
    form.PresetBox()->setCurrentIndex(1);
    TByteWriter out;
    form.WriteDialogState(out);
    // The test pins the record's size, so any change to its layout must update this count.
    QCOMPARE(out.Data().size(), std::size_t{105});

    TPortSetForm restored(nullptr, {"COM1"});
    TByteReader in(out.Data());
    restored.ReadDialogState(in);
    QCOMPARE(restored.Name(), std::string("Terminal2"));
    QCOMPARE(restored.PresetBox()->currentIndex(), 1);

    TPortSetForm shorter(nullptr, {});
    TByteReader again(out.Data());
    shorter.ReadDialogState(again);
    QCOMPARE(shorter.PresetBox()->currentIndex(), -1);
  }

  // An existing terminal's settings show its own preset, type and
  // properties, whatever the dialog held; Cancel puts back what it held.
  void aTerminalsSettingsShowItsOwnConnection() {
    test::TTempDir dir;
    auto config = MakeConfiguration(
        dir, "5", {"TCP/IP,127.0.0.1,3001", "COM2,38400,8,1", "SECSI,AUTO, Auto connect"});
    // 0, 1: the COM1 entries; 2 to 4: the presets, DefPort on the last.
    TPortSetForm form(config.get(), {"COM1"});
    QCOMPARE(form.PresetText(), std::string("SECSI,AUTO, Auto connect"));
    // Presets the list holds are shown selected by their index; others are shown as text with
    // index -1. TCP/IP forms with an extra field or an FTP or SECSI prefix still fill address and
    // port. AUTO forms fall back to COM1 at 9600 with the auto box checked.
    const struct Case {
      const char* preset;
      int index;  // in the list, or -1: shown as the terminal's own text
      bool tcp;
      const char* portOrAddress;
      const char* baudOrPort;
      bool autoConnect;
      bool secsi;
    } cases[] = {
        {"TCP/IP,127.0.0.1,3001", 2, true, "127.0.0.1", "3001", false, false},
        {"TCP/IP,127.0.0.1,3005,2121", -1, true, "127.0.0.1", "3005", false, false},
        {"TCP/IP/FTP,127.0.0.1,3003", -1, true, "127.0.0.1", "3003", false, false},
        {"SECSI,TCP/IP,127.0.0.1,3002", -1, true, "127.0.0.1", "3002", false, true},
        {"COM2,38400,8,1", 3, false, "COM2", "38400", false, false},
        {"COM1,9600,8,1", 0, false, "COM1", "9600", false, false},
        {"SECSI,COM3,19200,8,1", -1, false, "COM3", "19200", false, true},
        {"AUTO, Auto connect", -1, false, "COM1", "9600", true, false},
        {"SECSI,AUTO, Auto connect", 4, false, "COM1", "9600", true, true},
        {"/dev/ttyUSB3,14400,8,1", -1, false, "/dev/ttyUSB3", "14400", false, false},
    };
    for (const Case& c : cases) {
      // What the dialog showed, read while it ran.
      struct Shown {
        std::string name, preset, type, portOrAddress, baudOrPort, protocol;
        // -2 marks a callback that never ran, since -1 is a value the dialog can show.
        int index = -2;
        bool autoConnect = false;
      } shown;
      test::WhenShown(&form, [&] {
        shown.name = form.Name();
        shown.preset = form.PresetText();
        shown.index = form.PresetBox()->currentIndex();
        shown.type = ToBytes(form.ConnectionType()->currentText());
        if (c.tcp) {
          shown.portOrAddress = ToBytes(form.TcpDialog()->Address()->text());
          shown.baudOrPort = ToBytes(form.TcpDialog()->Port()->text());
          shown.protocol = ToBytes(form.TcpDialog()->Protocol()->currentText());
        } else {
          shown.portOrAddress = ToBytes(form.SerialDialog()->Port()->currentText());
          shown.baudOrPort = ToBytes(form.SerialDialog()->Baud()->currentText());
          shown.protocol = ToBytes(form.SerialDialog()->Protocol()->currentText());
          shown.autoConnect = form.SerialDialog()->Auto()->isChecked();
        }
        // Rejecting inside the callback ends EditConnection's modal run, which then returns
        // Rejected.
        form.reject();
      });
      QCOMPARE(form.EditConnection("T7", c.preset), int(QDialog::Rejected));
      QCOMPARE(shown.name, std::string("T7"));
      QCOMPARE(shown.preset, std::string(c.preset));
      QCOMPARE(shown.index, c.index);
      QCOMPARE(shown.type, std::string(c.tcp ? "TCP/IP Network" : "Serial Port"));
      QCOMPARE(shown.portOrAddress, std::string(c.portOrAddress));
      QCOMPARE(shown.baudOrPort, std::string(c.baudOrPort));
      QCOMPARE(shown.protocol, std::string(c.secsi ? "SECSI" : "ASCII"));
      QCOMPARE(shown.autoConnect, c.autoConnect);
      // Cancelled: everything as before.
      QCOMPARE(form.Name(), std::string("Terminal1"));
      QCOMPARE(form.PresetBox()->currentIndex(), 4);
      QCOMPARE(form.PresetText(), std::string("SECSI,AUTO, Auto connect"));
      QCOMPARE(form.ConnectionType()->currentText(), QStringLiteral("Serial Port"));
      // The serial dialog's own preset holds only port and baud, without the 8,1 fields.
      QCOMPARE(form.SerialDialog()->Preset(), std::string("COM1,9600"));
      QCOMPARE(form.TcpDialog()->Preset(), std::string("TCP/IP,192.168.1.100,3000"));
    }

    // OK keeps the terminal's preset as the dialog's choice, even one the
    // list does not hold; the desktop record then has no selection.
    test::WhenShown(&form, [&form] { form.accept(); });
    QCOMPARE(form.EditConnection("T7", "SECSI,TCP/IP,127.0.0.1,3002"), int(QDialog::Accepted));
    QCOMPARE(form.Name(), std::string("T7"));
    QCOMPARE(form.PresetText(), std::string("SECSI,TCP/IP,127.0.0.1,3002"));
    QCOMPARE(form.ConnectionType()->currentText(), QStringLiteral("TCP/IP Network"));
    TByteWriter out;
    form.WriteDialogState(out);
    TByteReader in(out.Data());
    // The free ReadDialogState decodes the record; the index is -1 because the accepted preset is
    // not in the list.
    QCOMPARE(ReadDialogState(in).SelectedIndex, -1);

    // A new connection cancelled after choosing another entry and composing
    // a preset in the properties: the last choice made with OK stays.
    std::string composed;
    test::WhenShown(&form, [&form, &composed] {
      form.PresetBox()->setCurrentIndex(0);
      form.ConnectionType()->setCurrentText(QStringLiteral("Serial Port"));
      // Armed before the click below, so the serial dialog that the click opens modally is
      // accepted right away.
      AcceptWhenShown(form.SerialDialog());
      form.SerialDialog()->Auto()->setChecked(true);
      form.PropertiesButton()->click();
      composed = form.PresetText();
      form.reject();
    });
    // Run with exec() and not EditConnection, so no terminal preset is loaded before the dialog
    // shows.
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QCOMPARE(composed, std::string("AUTO, Serial port auto conection."));
    QCOMPARE(form.PresetText(), std::string("SECSI,TCP/IP,127.0.0.1,3002"));
    QCOMPARE(form.ConnectionType()->currentText(), QStringLiteral("TCP/IP Network"));
    // The auto box checked during the cancelled run is cleared again, so the serial dialog was
    // restored as well.
    QVERIFY(!form.SerialDialog()->Auto()->isChecked());
  }

  // A cancelled properties dialog forgets what was changed in it.
  void cancelledPropertiesForgetTheirChanges() {
    // No configuration, so the list is empty and the preset text stays empty once the properties
    // are rejected.
    TPortSetForm form(nullptr, {});
    TTCPIPSettForm* tcp = form.TcpDialog();
    form.ConnectionType()->setCurrentText(QStringLiteral("TCP/IP Network"));
    test::WhenShown(tcp, [tcp] {
      tcp->Address()->setText(QStringLiteral("127.0.0.9"));
      tcp->Protocol()->setCurrentText(QStringLiteral("SECSI"));
      tcp->reject();
    });
    form.PropertiesButton()->click();
    // Address and protocol go back to the defaults the form started with.
    QCOMPARE(tcp->Preset(), std::string("TCP/IP,192.168.1.100,3000"));
    QCOMPARE(form.PresetText(), std::string());
  }

  // The Settings button of a terminal on TCP, with the dialog's own
  // selection on a serial preset: OK reconnects to the same controller;
  // a choice changed and then cancelled is forgotten.
  void theSettingsButtonKeepsTheTerminalOnItsController() {
    test::TTestHost host;
    host.TestClock().SetRealWaitLimit(2000);
    test::TSimulator sim(test::TSimulator::TTransport::Tcp);
    test::TTempDir dir;
    // DefPort=2 sets the dialog's own selection to the SECSI auto preset, a serial one, unlike the
    // terminal's TCP link.
    auto config = MakeConfiguration(dir, "2", {"AUTO, Auto connect", "SECSI,AUTO, Auto connect"});
    TPortSetForm dialog(config.get(), {});
    QCOMPARE(dialog.PresetText(), std::string("SECSI,AUTO, Auto connect"));
    TTerminalServices services;
    services.PortSetForm = &dialog;
    TTerminalForm terminal(std::move(services));
    terminal.show();
    // Connects under the name Sim using the simulator's TCP preset.
    QVERIFY(terminal.Connect("Sim", sim.TcpPreset(), true));

    std::string shownName;
    std::string shownPreset;
    QString shownType;
    // Answers the dialog that the Settings button opens; only the terminal's own TCP preset is
    // accepted.
    test::WhenShown(&dialog, [&] {
      shownName = dialog.Name();
      shownPreset = dialog.PresetText();
      shownType = dialog.ConnectionType()->currentText();
      // Anything else would send the terminal off on a serial port search.
      if (shownPreset == sim.TcpPreset()) {
        dialog.accept();
      } else {
        dialog.reject();
      }
    });
    QTest::mouseClick(terminal.SettingsButton(), Qt::LeftButton);
    QCOMPARE(shownName, std::string("Sim"));
    QCOMPARE(shownPreset, sim.TcpPreset());
    QCOMPARE(shownType, QStringLiteral("TCP/IP Network"));
    QCOMPARE(terminal.Terminal().Preset, sim.TcpPreset());
    QVERIFY(!terminal.Terminal().Offline);
    // The host raised no message during the reconnect.
    QVERIFY(host.Messages().empty());

    // Another preset chosen, then Cancel: the dialog keeps what was chosen
    // last with OK, and the terminal stays where it is.
    test::WhenShown(&dialog, [&] {
      dialog.PresetBox()->setCurrentIndex(0);
      dialog.ConnectionType()->setCurrentText(QStringLiteral("Serial Port"));
      dialog.NameEdit()->setText(QStringLiteral("Other"));
      dialog.reject();
    });
    QTest::mouseClick(terminal.SettingsButton(), Qt::LeftButton);
    QCOMPARE(dialog.PresetText(), sim.TcpPreset());
    QCOMPARE(dialog.ConnectionType()->currentText(), QStringLiteral("TCP/IP Network"));
    // The name typed as Other is dropped as well, and the terminal keeps the name Sim.
    QCOMPARE(dialog.Name(), std::string("Sim"));
    QCOMPARE(terminal.Terminal().Preset, sim.TcpPreset());
    QCOMPARE(terminal.TerminalName(), std::string("Sim"));
  }
};

}  // namespace rr

// Runs the slots above as a standalone test program with its own application object.
QTEST_MAIN(rr::PortSetFormTest)
#include "PortSetFormTest.moc"
