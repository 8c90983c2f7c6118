// The script runner against two simulated controllers, one on loopback TCP
// and one on a pseudo-terminal: long runs in virtual time, motions awaited
// both ways, and a stop that reaches the controller in the middle of one.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "script/ScriptRunner.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using test::TSimulator;

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

class ScriptSimulatorTest : public ::testing::TestWithParam<TSynchroMode> {
 protected:
  ScriptSimulatorTest() {
    // The controllers live in other processes: each wait looks at the
    // descriptor for real, so a reply is never overtaken by virtual time.
    host.TestClock().SetRealWaitLimit(2000);
    host.SetAppPath(dir.Path());
  }

  test::TTempDir dir;
  test::TTestHost host;
  TSimulator tcpSim{TSimulator::TTransport::Tcp, {"--no-ftp"}};
  TSimulator ptySim{TSimulator::TTransport::Pty, {"--baud", "38400"}};
  TTerminal tcp;
  TTerminal pty;
  TScriptRunner runner{[this](const std::string& name) -> TTerminal* {
    if (name == tcp.TerminalName) return &tcp;
    if (name == pty.TerminalName) return &pty;
    return nullptr;
  }};
};

TEST_P(ScriptSimulatorTest, FiftyCyclesOnTwoControllersThenAStopInTheMiddleOfAMotion) {
  const bool notified = GetParam() == TSynchroMode::Notification;
  // Motions told by the controller may take a moment of real time; polled
  // ones are short, so the polls stay few.
  const std::string motion = notified ? "motion 20" : "motion 2";
  ASSERT_TRUE(tcpSim.Control(motion));
  ASSERT_TRUE(ptySim.Control(motion));
  ASSERT_TRUE(tcp.Connect("Tcp", tcpSim.TcpPreset(), false));
  ASSERT_TRUE(pty.Connect("Pty", ptySim.SerialPreset(38400), false));

  const std::string mode = notified ? "INF1" : "INF0";
  const std::vector<std::string> script = {
      "// one robot on each line",
      "INIT",
      mode,
      "Pty:" + mode,
      "SVN",
      "Pty:SVN",
      "LOOP",
      "HOM",
      "Pty:MVA 1 | to the aligner",
      "RFV",
      "Pty:RFV",
  };
  constexpr int kLoopRow = 6;
  constexpr int kHomRow = 7;
  constexpr int kMoveRow = 8;

  // After 50 cycles the serial robot's motions no longer end by
  // themselves; Stop is pressed once it is seen moving.
  bool endless = false;
  bool pressed = false;
  host.OnProcessEvents([&] {
    if (runner.Cycle() == 51 && !endless) {
      endless = true;
      EXPECT_TRUE(ptySim.Control("motion forever"));
    }
    if (endless && !pressed && runner.CurrentRow() == kMoveRow) {
      const auto stats = ptySim.Query("stats motion");
      if (stats && stats->find("moving=1") != std::string::npos) {
        pressed = true;
        runner.Stop();
      }
    }
  });
  runner.SynchroMode = GetParam();
  runner.Run(&tcp, script);
  host.OnProcessEvents({});

  ASSERT_TRUE(pressed);
  EXPECT_FALSE(runner.Running());
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_FALSE(tcp.Offline);
  EXPECT_FALSE(pty.Offline);

  // The serial controller got the stop right after the motion it ended;
  // nothing else ends an endless motion.
  const auto ptyHistory = ptySim.Query("history");
  ASSERT_TRUE(ptyHistory);
  const std::string ending = "|MVA 1 | to the aligner|STP";
  ASSERT_GE(ptyHistory->size(), ending.size());
  EXPECT_EQ(ptyHistory->substr(ptyHistory->size() - ending.size()), ending);
  const auto motionStats = ptySim.Query("stats motion");
  ASSERT_TRUE(motionStats);
  EXPECT_NE(motionStats->find(" moving=0 "), std::string::npos) << *motionStats;
  EXPECT_EQ(Occurrences(*ptyHistory, "MVA 1 | to the aligner"), 51);
  EXPECT_EQ(Occurrences(*ptyHistory, "RFV"), 50);
  EXPECT_EQ(Occurrences(*ptyHistory, "SVN"), 1);
  const auto tcpHistory = tcpSim.Query("history");
  ASSERT_TRUE(tcpHistory);
  EXPECT_EQ(Occurrences(*tcpHistory, "HOM"), 51);
  EXPECT_EQ(Occurrences(*tcpHistory, "RFV"), 50);
  EXPECT_EQ(Occurrences(*tcpHistory, "STP"), 0);
  if (!notified) {
    EXPECT_GT(Occurrences(*ptyHistory, "STA"), 0);
  }

  // The times: the total row sums one loop cycle; polled motions take at
  // least the half second and one poll of virtual time.
  const std::vector<TTimingRow>& rows = runner.Rows();
  ASSERT_EQ(rows.size(), script.size() + 1);
  EXPECT_EQ(rows.back().Caption, "TOTAL (Sycles: 51)");
  std::int64_t time = 0;
  std::int64_t avg = 0;
  for (std::size_t i = kLoopRow; i < script.size(); ++i) {
    time += rows[i].Time;
    avg += rows[i].AvgTime;
  }
  EXPECT_EQ(rows.back().Time, time);
  EXPECT_EQ(rows.back().AvgTime, avg);
  EXPECT_EQ(rows[kHomRow].AvgTime, rows[kHomRow].Total / 51);
  if (!notified) {
    EXPECT_GE(rows[kHomRow].AvgTime, 600);
    EXPECT_GE(rows[kMoveRow].Total, 50 * 600);
  }

  // The log holds every row, the total last.
  const std::string log = dir.Read(TScriptRunner::kLogFileName);
  EXPECT_EQ(log, TScriptRunner::LogText(rows));
  EXPECT_EQ(Occurrences(log, "\r\n"), static_cast<int>(script.size()) + 2);
  EXPECT_NE(log.find("\r\nTOTAL (Sycles: 51)\t"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothSynchroModes, ScriptSimulatorTest,
                         ::testing::Values(TSynchroMode::Notification, TSynchroMode::Polling),
                         [](const ::testing::TestParamInfo<TSynchroMode>& param) {
                           return param.param == TSynchroMode::Notification ? "Notification"
                                                                            : "Polling";
                         });

}  // namespace
}  // namespace rr
