// The terminal against the controller simulator, over loopback TCP and over
// pseudo-terminals: the same transaction on real descriptors and a real
// peer that can be told to misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <chrono>
#include <filesystem>

#include "common/Constants.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "link/SECSIConnection.h"
#include "support/ProcStatus.h"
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
  // The box is not left behind the progress dialog.
  bool progressUnderTheBox = true;
  host.OnMessage(
      [&](const test::TRecordedMessage&) { progressUnderTheBox = host.ProgressVisible(); });
  EXPECT_FALSE(terminal.Connect("T", "COM3,9600,8,1", true));
  EXPECT_FALSE(progressUnderTheBox);
  EXPECT_TRUE(terminal.Offline);
  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{"No connection to controler. The terminal is offline."});
}

// The same dialogue in SECS-I blocks, over loopback TCP and over a
// pseudo-terminal.
class SecsiSimulatorTest : public TerminalSimulatorTest,
                           public ::testing::WithParamInterface<TSimulator::TTransport> {
 protected:
  SecsiSimulatorTest() : sim(GetParam(), {"--secsi", "--no-ftp"}) {
    UseConfiguration();
    const bool tcp = GetParam() == TSimulator::TTransport::Tcp;
    EXPECT_TRUE(terminal.Connect("Secs", tcp ? sim.SecsiTcpPreset() : sim.SecsiSerialPreset(9600),
                                 false));
    secs = dynamic_cast<TSECSIConnection*>(terminal.Link());
    EXPECT_NE(secs, nullptr);
    EXPECT_TRUE(sim.Control("history clear"));
  }

  // The simulator's block counts: accepted, acknowledged, repeats.
  std::array<int, 3> SecsStats() {
    std::array<int, 3> counts{-1, -1, -1};
    const std::string stats = sim.Query("stats secs").value_or("");
    std::sscanf(stats.c_str(), "received=%d sent=%d repeats=%d", &counts[0], &counts[1],
                &counts[2]);
    return counts;
  }

  TSimulator sim;
  TSECSIConnection* secs = nullptr;
};

TEST_P(SecsiSimulatorTest, ABlockWhoseAckWasLostIsRepeatedWithItsSystemBytesAndRunOnce) {
  ASSERT_NE(secs, nullptr);
  ASSERT_TRUE(sim.Control("secs dedup on"));
  ASSERT_TRUE(sim.Control("secs lost-ack"));
  const std::array<int, 3> before = SecsStats();
  const std::uint16_t counter = secs->SystemCounter;
  // The wait for the lost ACK passes in virtual time: it begins once the
  // first attempt has numbered its block.
  host.OnProcessEvents([&] {
    if (secs->Attempt == 1 && secs->SystemCounter != counter) host.TestClock().Advance(1000);
  });
  const TReply reply = terminal.SendCommand("RFV\r");
  host.OnProcessEvents({});
  EXPECT_EQ(reply.Text, "QX7P-1.04");
  EXPECT_EQ(reply.Prompt, ">");
  EXPECT_FALSE(terminal.Offline);
  // The second attempt went out, with the header of the first: the
  // controller knew it for a repeat and ran the command once.
  EXPECT_EQ(secs->Attempt, 2);
  EXPECT_EQ(secs->SystemCounter, static_cast<std::uint16_t>(counter + 1));
  EXPECT_EQ(sim.Query("history").value_or(""), "RFV");
  // Two blocks came, one of them taken; the reply went out in one.
  EXPECT_EQ(SecsStats(), (std::array<int, 3>{before[0] + 1, before[1] + 1, before[2] + 1}));

  // The next command is a new message with the next number.
  EXPECT_EQ(terminal.SendCommand("STA\r").Prompt, ">");
  EXPECT_EQ(secs->SystemCounter, static_cast<std::uint16_t>(counter + 2));
  EXPECT_EQ(sim.Query("history").value_or(""), "RFV|STA");
}

TEST_P(SecsiSimulatorTest, ACommandLongerThanABlockIsRefusedUnsentAndTheTerminalStaysOnline) {
  ASSERT_NE(secs, nullptr);
  const std::array<int, 3> before = SecsStats();
  const std::string lines = sim.Query("stats").value_or("");
  const std::string refusal = "Command not sent: 301 bytes do not fit one SECS-I block (at most 244).";
  const std::string command = std::string(300, 'M') + "\r";
  const std::int64_t start = TickCount();
  const TReply reply = terminal.SendCommand(command);
  EXPECT_EQ(reply.Prompt, "");
  EXPECT_EQ(reply.Text, "");
  EXPECT_LT(ElapsedTicks(start), 100);
  EXPECT_FALSE(terminal.Offline);
  EXPECT_FALSE(terminal.TimedOut);
  EXPECT_EQ(terminal.CommandRefusal, refusal);
  EXPECT_EQ(view.LastLine(), "[" + refusal + "]");

  // Typed in the window, the same: not sent, not awaited.
  EXPECT_FALSE(terminal.PostCommand(command));
  EXPECT_FALSE(terminal.AwaitingReply);
  EXPECT_EQ(view.LastLine(), "[" + refusal + "]");

  // Nothing reached the line, and the next command is answered.
  EXPECT_EQ(SecsStats(), before);
  EXPECT_EQ(sim.Query("stats").value_or(""), lines);
  const TReply next = terminal.SendCommand("RFV\r");
  EXPECT_EQ(next.Text, "QX7P-1.04");
  EXPECT_EQ(terminal.CommandRefusal, "");
  EXPECT_EQ(sim.Query("history").value_or(""), "RFV");
  // The longest command that fits still goes out whole.
  const std::string longest = "REM " + std::string(239, 'x') + "\r";
  ASSERT_EQ(longest.size(), 244u);
  EXPECT_NE(terminal.SendCommand(longest).Prompt, "");
  EXPECT_EQ(sim.Query("last").value_or(""), longest.substr(0, 243));
}

INSTANTIATE_TEST_SUITE_P(Carriers, SecsiSimulatorTest,
                         ::testing::Values(TSimulator::TTransport::Tcp,
                                           TSimulator::TTransport::Pty),
                         [](const auto& param) {
                           return param.param == TSimulator::TTransport::Tcp ? "Tcp" : "Pty";
                         });

// A controller that never ends its reply: bytes keep coming, none of them a
// prompt. The read ends as a time-out within a bound of the idle time and
// says why in the view; meanwhile the windows are served, and what they try
// to send is held back.
class ReplyBoundsTest : public TerminalSimulatorTest {
 protected:
  ReplyBoundsTest() { host.UseRealClock(); }

  bool ViewHas(const std::string& line) const {
    const auto& lines = view.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static std::int64_t SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                            start)
        .count();
  }
};

TEST_F(ReplyBoundsTest, ADribbleWithoutPromptEndsAsATimeOutAndKeepsTheWindowsServed) {
  UseConfiguration();
  TSimulator sim(TSimulator::TTransport::Tcp);
  ASSERT_TRUE(terminal.Connect("Sim", sim.TcpPreset(), false));
  ASSERT_TRUE(sim.Control("silent on"));
  ASSERT_TRUE(sim.Control("dribble 100"));

  // What a timer or a key would send while the reply is read.
  int events = 0;
  int writesTaken = 0;
  host.OnProcessEvents([&] {
    ++events;
    if (terminal.Link()->Write("HOM\r")) ++writesTaken;
  });
  const auto start = std::chrono::steady_clock::now();
  const TReply reply = terminal.SendCommand("STA\r", 1000);
  const std::int64_t seconds = SecondsSince(start);
  host.OnProcessEvents({});

  EXPECT_EQ(reply.Prompt, "");
  EXPECT_TRUE(terminal.Offline);
  EXPECT_TRUE(terminal.TimedOut);
  // Twice the idle 1 s, the dots' own time and one second: a bit over 3 s.
  EXPECT_GE(seconds, 2);
  EXPECT_LE(seconds, 5);
  EXPECT_TRUE(ViewHas("[Reply time-out: no prompt after 3 s of incoming bytes.]"))
      << ::testing::PrintToString(view.Lines());
  EXPECT_GT(events, 10);
  EXPECT_EQ(writesTaken, 0);
  ASSERT_TRUE(sim.Control("dribble off"));
  EXPECT_EQ(sim.Query("last").value_or(""), "STA");
}

TEST_F(ReplyBoundsTest, AStreamOfZeroBytesCountsAgainstTheReplysSize) {
  UseConfiguration();
  TSimulator sim(TSimulator::TTransport::Tcp);
  ASSERT_TRUE(terminal.Connect("Sim", sim.TcpPreset(), false));
  ASSERT_TRUE(sim.Control("silent on"));
  ASSERT_TRUE(sim.Control("zeros on"));
  const auto start = std::chrono::steady_clock::now();
  // An idle time-out far beyond the test: only the size bound can end it.
  const TReply reply = terminal.SendCommand("STA\r", 600000);
  EXPECT_LE(SecondsSince(start), 30);
  EXPECT_EQ(reply.Prompt, "");
  EXPECT_TRUE(terminal.Offline);
  EXPECT_TRUE(ViewHas("[Reply time-out: more than 1 MiB without a prompt.]"))
      << ::testing::PrintToString(view.Lines());
}

TEST_F(ReplyBoundsTest, APortThatStreamsZeroBytesNeitherFreezesNorGrows) {
  UseConfiguration("[SerialPorts]\r\nCOM1=/dev/zero\r\n");
  const std::int64_t peakBefore = test::ProcStatusKb("VmHWM");
  const auto start = std::chrono::steady_clock::now();
  terminal.Connect("Zero", "COM1,9600,8,1", true);
  EXPECT_LE(SecondsSince(start), 60);
  EXPECT_TRUE(terminal.Offline);
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_TRUE(ViewHas("[Reply time-out: more than 1 MiB without a prompt.]"))
      << ::testing::PrintToString(view.Lines());
  // The reply buffer stays far below the bytes offered.
  EXPECT_LT(test::ProcStatusKb("VmHWM") - peakBefore, 64 * 1024);
}

}  // namespace
}  // namespace rr
