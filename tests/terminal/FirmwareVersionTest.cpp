/*
 * Tests that ReadFirmwareVersion sends "RFV\r", takes the model from the controller's reply, and
 * resolves a profile key and axis list from the configuration. The first test runs a table of
 * replies against a configuration opened on an empty temporary directory. The second writes its
 * own REZedad.ini, where the matched profile has no Axis entry, and checks the warning and the
 * fallback.
 */
#include <gtest/gtest.h>

#include "config/Configuration.h"
#include "terminal/FirmwareVersion.h"
#include "support/MemoryConnection.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

TEST(FirmwareVersion, ResolvesTheControllersProfileFromTheDefaultIndex) {
  test::TTempDir dir;
  test::TTestHost host;
  auto config = TConfiguration::Open(dir.Path(), {});
  host.SetConfiguration(config.get());

  // Each case gives the expected model, key, axes and warning. The model is the reply's text
  // before its first "-", upper-cased: "qx11-3.1-b" would give "QX11". A reply with no "-", or
  // silence, gives an empty model.
  struct Case {
    const char* reply;  // what the controller answers to RFV, "" for silence
    const char* model;
    const char* key;
    const char* axes;
    const char* warning;
  } cases[] = {
      {"QX7P-1.04\r\n>", "QX7P", "Ver_QX7;QX7P;QX7E;QX7PE", "T R Z Z1 Z2", nullptr},
      {"qx7p-1.04\r\n>", "QX7P", "Ver_QX7;QX7P;QX7E;QX7PE", "T R Z Z1 Z2", nullptr},
      {"QX10Y2-2.0\r\n>", "QX10Y2", "Ver_QX7Y2;QX7Y2P;QX10Y2;QX10Y2P", "T R Y Z Z1 Z2 Y2", nullptr},
      {"QX11-3.1-b\r\n>", "QX11", "Ver_QX8;QX11", "T R Z Z1 Z2", nullptr},
      // No model: the empty text finds the first entry that holds ";".
      {"QX7P\r\n>", "", "Ver_QX3;QX3P;QX6;QX6P", "T R Z", nullptr},
      {"", "", "Ver_QX3;QX3P;QX6;QX6P", "T R Z", nullptr},
      {"ABC-1.0\r\n>", "ABC", "", "", "No data for firmware version: ABC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Cleared for each case, so the check at the end sees only this case's warning.
    host.ClearMessages();
    TTerminal terminal;
    auto link = std::make_unique<test::TMemoryConnection>();
    link->Open("COM1,9600,8,1");
    const std::string reply = c.reply;
    // Only the exact command gets the scripted reply, so any other write would find silence.
    link->SetResponder([reply](const std::string& w) { return w == "RFV\r" ? reply : ""; });
    // Kept because SetLink takes ownership of the link; it is used later to read what was written.
    auto* raw = link.get();
    terminal.SetLink(std::move(link));

    ReadFirmwareVersion(terminal);

    EXPECT_EQ(raw->Written, "RFV\r");
    EXPECT_EQ(terminal.RobotModel, c.model);
    EXPECT_EQ(terminal.ProfileKey, c.key);
    EXPECT_EQ(terminal.AxisList, c.axes);
    EXPECT_EQ(host.MessageTexts(),
              c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

TEST(FirmwareVersion, ProfileWithoutAxisWarnsWithItsPointerAndFallsBack) {
  test::TTempDir dir;
  test::TTestHost host;
  // The Common entry maps the key before the comma to a description. Its section has AnDim but no
  // Axis.
  dir.Write("REZedad.ini",
            "[Common]\r\nFirmVer1=Ver_QZ1;QZ1P,QZ Series\r\n"
            "[FirmVer: Ver_QZ1;QZ1P]\r\nAnDim=100\r\n"
            "[FirmVer: ]\r\nAxis=T R\r\n");
  auto config = TConfiguration::Open(dir.Path(), {});
  host.SetConfiguration(config.get());
  TTerminal terminal;
  auto link = std::make_unique<test::TMemoryConnection>();
  link->Open("COM1,9600,8,1");
  link->SetResponder([](const std::string&) { return "QZ1P-9\r\n>"; });
  terminal.SetLink(std::move(link));

  ReadFirmwareVersion(terminal);

  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{"No data for firmware version: Ver_QZ1;QZ1P"});
  EXPECT_EQ(terminal.RobotModel, "QZ1P");
  EXPECT_EQ(terminal.ProfileKey, "");
  // The section with nothing after "FirmVer: " is read last.
  EXPECT_EQ(terminal.AxisList, "T R");
}

}  // namespace
}  // namespace rr
