// The terminal against the controller simulator, over loopback TCP and over
// pseudo-terminals: the same transaction on real descriptors and a real
// peer that can be told to misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/Constants.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/FirmwareVersion.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using test::TSimulator;

class TerminalSimulatorTest : public ::testing::Test {
 protected:
  TerminalSimulatorTest() {
    // The peer lives in another process: let each wait look at the
    // descriptor for real, so a reply is never overtaken by virtual time.
    host.TestClock().SetRealWaitLimit(2000);
    terminal.SetView(&view);
  }

  void UseConfiguration(const std::string& extra = {}) {
    if (!extra.empty()) dir.Write("REZedad.ini", DefaultConfigText() + "\r\n" + extra);
    config = TConfiguration::Open(dir.Path(), {});
    host.SetConfiguration(config.get());
  }

  test::TTempDir dir;
  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
  TTerminal terminal;
  TMemoryTerminalView view;
};

TEST_F(TerminalSimulatorTest, OverTcpConnectsIdentifiesAndSurvivesMisbehaviour) {
  UseConfiguration();
  TSimulator sim(TSimulator::TTransport::Tcp);
  ASSERT_TRUE(terminal.Connect("Sim", sim.TcpPreset(), true));
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(terminal.Preset, sim.TcpPreset());

  ReadFirmwareVersion(terminal);
  EXPECT_EQ(terminal.RobotModel, "QX7P");
  EXPECT_EQ(terminal.ProfileKey, "Ver_QX7;QX7P;QX7E;QX7PE");
  EXPECT_EQ(terminal.AxisList, "T R Z Z1 Z2");

  // Refusals keep the terminal online.
  TReply r = terminal.SendCommand("XYZ 1\r");
  EXPECT_EQ(r.Prompt, "?");
  EXPECT_EQ(r.Text, "Unknown command");
  ASSERT_TRUE(sim.Control("refuse SVN"));
  EXPECT_EQ(terminal.SendCommand("SVN\r").Prompt, "?");
  EXPECT_FALSE(terminal.Offline);

  // Slow and byte-by-byte replies are still whole replies.
  ASSERT_TRUE(sim.Control("slow 20"));
  ASSERT_TRUE(sim.Control("bytewise on"));
  r = terminal.SendCommand("RFV\r", 1000);
  EXPECT_EQ(r.Text, "QX7P-1.04");
  ASSERT_TRUE(sim.Control("slow 0"));

  // Garbage before a reply ends up in the reply, nothing hangs.
  ASSERT_TRUE(sim.Control("garbage 300"));
  r = terminal.SendCommand("RFV\r", 1000);
  EXPECT_EQ(r.Prompt, ">");
  ASSERT_GE(r.Text.size(), 9u);
  EXPECT_EQ(r.Text.substr(r.Text.size() - 9), "QX7P-1.04");

  // Silence: the time-out, then offline, then nothing is sent any more.
  ASSERT_TRUE(sim.Control("silent on"));
  EXPECT_EQ(terminal.SendCommand("STA\r", 300).Prompt, "");
  EXPECT_TRUE(terminal.Offline);
  EXPECT_EQ(terminal.SendCommand("STA\r", 300).Prompt, "");

  // The controller speaking again brings the terminal back.
  ASSERT_TRUE(sim.Control("silent off"));
  ASSERT_TRUE(sim.Control("say Robot ready"));
  // Shown and ended: the line feed that closes it has started the next line.
  const auto shown = [this] {
    const auto& lines = view.Lines();
    const auto at = std::find(lines.begin(), lines.end(), "Robot ready");
    return at != lines.end() && at + 1 != lines.end();
  };
  for (int i = 0; i < 200 && !shown(); ++i) {
    terminal.Link()->WaitForInput(10);
    terminal.PollIncoming();
  }
  EXPECT_TRUE(shown());
  EXPECT_FALSE(terminal.Offline);
  EXPECT_EQ(terminal.SendCommand("STA\r").Text, "0410");
}

TEST_F(TerminalSimulatorTest, TypedLineUnansweredForFifteenSecondsMeansOffline) {
  UseConfiguration();
  TSimulator sim(TSimulator::TTransport::Tcp);
  ASSERT_TRUE(terminal.Connect("Sim", sim.TcpPreset(), false));
  ASSERT_TRUE(sim.Control("silent on"));
  terminal.PostCommand("RFV\r");
  terminal.TickCounter = 0;
  host.TestClock().Advance(14000);
  terminal.PollIncoming();
  EXPECT_FALSE(terminal.Offline);
  host.TestClock().Advance(1001);
  terminal.PollIncoming();
  EXPECT_TRUE(terminal.Offline);
}

TEST_F(TerminalSimulatorTest, ADroppedConnectionCostsATimeOutNotAHang) {
  UseConfiguration();
  TSimulator sim(TSimulator::TTransport::Tcp);
  ASSERT_TRUE(terminal.Connect("Sim", sim.TcpPreset(), false));
  ASSERT_TRUE(sim.Control("drop"));
  EXPECT_EQ(terminal.SendCommand("RFV\r", 500).Prompt, "");
  EXPECT_TRUE(terminal.Offline);
  // Connecting again reaches the controller, which still listens.
  EXPECT_TRUE(terminal.Connect("Sim", sim.TcpPreset(), false));
  EXPECT_EQ(terminal.SendCommand("RFV\r").Text, "QX7P-1.04");
}

TEST_F(TerminalSimulatorTest, OverAPseudoTerminalWithBaudChange) {
  TSimulator sim(TSimulator::TTransport::Pty, {"--baud", "9600"});
  UseConfiguration("[SerialPorts]\r\nCOM1=" + sim.PtyPath() + "\r\n");
  ASSERT_TRUE(terminal.Connect("Serial", "COM1,9600,8,1", true));
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(terminal.SendCommand("RFV\r").Text, "QX7P-1.04");

  // The controller is told the new rate on the old line, then confirmed.
  ASSERT_TRUE(terminal.Connect("Serial", "COM1,38400,8,1", true));
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_FALSE(terminal.Offline);
  EXPECT_EQ(terminal.SendCommand("RFV\r").Text, "QX7P-1.04");
}

TEST_F(TerminalSimulatorTest, AutoFindsTheControllerAt9600OnTheFirstPort) {
  TSimulator first(TSimulator::TTransport::Pty, {"--baud", "9600"});
  TSimulator second(TSimulator::TTransport::Pty, {"--baud", "38400"});
  UseConfiguration("[SerialPorts]\r\nCOM1=" + first.PtyPath() + "\r\nCOM2=" + second.PtyPath() +
                   "\r\n");
  ASSERT_TRUE(terminal.Connect("Auto", "AUTO, Auto connect", true));
  EXPECT_EQ(terminal.Preset, "COM1,9600,8,1");
  EXPECT_EQ(host.ProgressCaptions(), (std::vector<std::string>{"Testing port: COM1,38400,8,1",
                                                               "Testing port: COM1,9600,8,1"}));
  EXPECT_EQ(terminal.SendCommand("RFV\r").Text, "QX7P-1.04");
}

TEST_F(TerminalSimulatorTest, APresetMayNameThePortByALinkOutsideDev) {
  TSimulator sim(TSimulator::TTransport::Pty, {"--baud", "9600"});
  UseConfiguration();
  std::filesystem::create_directory(dir.File("x"));
  std::filesystem::create_symlink(sim.PtyPath(), dir.File("x/ttyRobot"));
  const std::string preset = dir.File("x/ttyRobot") + ",9600,8,1";
  ASSERT_TRUE(terminal.Connect("Linked", preset, true));
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(terminal.Preset, preset);
  EXPECT_EQ(terminal.SendCommand("RFV\r").Text, "QX7P-1.04");
}

TEST_F(TerminalSimulatorTest, ADeviceThatDoesNotExistIsOfflineWithTheWarning) {
  UseConfiguration("[SerialPorts]\r\nCOM3=" + dir.Path() + "no-such-tty\r\n");
  EXPECT_FALSE(terminal.Connect("T", "COM3,9600,8,1", true));
  EXPECT_TRUE(terminal.Offline);
  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{"No connection to controler. The terminal is offline."});
}

}  // namespace
}  // namespace rr
