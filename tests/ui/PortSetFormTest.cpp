#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "common/ByteStream.h"
#include "link/ui/PortSetForm.h"
#include "link/ui/SerialPortSettForm.h"
#include "link/ui/TCPIPSettForm.h"
#include "support/TempDir.h"

namespace rr {

namespace {

// A configuration holding only [Common] DefPort and the given presets.
std::unique_ptr<TConfiguration> MakeConfiguration(const test::TTempDir& dir,
                                                  const std::string& defPort,
                                                  const std::vector<std::string>& presets) {
  std::string text = "[Common]\r\nDefPort=" + defPort + "\r\n";
  for (std::size_t i = 0; i < presets.size(); ++i) {
    text += "Port" + std::to_string(i + 1) + "=" + presets[i] + "\r\n";
  }
  dir.Write("REZedad.ini", text);
  return std::make_unique<TConfiguration>(dir.File("REZedad.ini"));
}

// Accepts the dialog as soon as it runs modally.
void AcceptWhenShown(QDialog* dialog) {
  QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
}

}  // namespace

class PortSetFormTest : public QObject {
  Q_OBJECT

 private slots:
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

  void listHoldsSerialEntriesThenPresetsAndDefPortSelects() {
    test::TTempDir dir;
    std::vector<std::string> presets;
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

  void defPortBeyondTheListSelectsNothing() {
    test::TTempDir dir;
    auto config = MakeConfiguration(dir, "7", {"TCP/IP,127.0.0.1,3001"});
    TPortSetForm form(config.get(), {"COM1"});
    QCOMPARE(form.PresetBox()->count(), 3);
    QCOMPARE(form.PresetBox()->currentIndex(), -1);
    QCOMPARE(form.PresetText(), std::string());
  }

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
      TPortSetForm form(nullptr, {"COM1"});
      TSerialPortSettForm* serial = form.SerialDialog();
      serial->Port()->setCurrentText(QString::fromLatin1(c.port));
      serial->Baud()->setCurrentText(QString::fromLatin1(c.baud));
      serial->Auto()->setChecked(c.autoConnect);
      serial->Protocol()->setCurrentText(QString::fromLatin1(c.protocol));
      QCOMPARE(serial->Port()->isEnabled(), !c.autoConnect);
      QCOMPARE(serial->Baud()->isEnabled(), !c.autoConnect);
      AcceptWhenShown(serial);
      QTest::mouseClick(form.PropertiesButton(), Qt::LeftButton);
      QCOMPARE(form.PresetText(), std::string(c.expected));
    }
  }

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

  void cancelledPropertiesKeepThePreset() {
    TPortSetForm form(nullptr, {"COM1"});
    form.PresetBox()->setCurrentIndex(1);
    QTimer::singleShot(0, form.SerialDialog(), [&form] { form.SerialDialog()->reject(); });
    QTest::mouseClick(form.PropertiesButton(), Qt::LeftButton);
    QCOMPARE(form.PresetText(), std::string("COM1,38400,8,1"));
  }

  void prepareNewConnectionAndDialogRecord() {
    TPortSetForm form(nullptr, {"COM1"});
    form.PrepareNewConnection({"Terminal1", "Terminal3"});
    QCOMPARE(form.Name(), std::string("Terminal2"));
    form.PresetBox()->setCurrentIndex(1);
    TByteWriter out;
    form.WriteDialogState(out);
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
};

}  // namespace rr

QTEST_MAIN(rr::PortSetFormTest)
#include "PortSetFormTest.moc"
