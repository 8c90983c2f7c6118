// The script runner against controllers in memory: every line class, the
// cycles, the timings on the test clock, stepping, stopping and the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Constants.h"
#include "common/Utils.h"
#include "script/ScriptRunner.h"
#include "support/MemoryConnection.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using test::TMemoryConnection;

// A controller behind an in-memory link. Each line is answered after a delay
// of its own; a move command starts a motion on the test clock, which the
// status word shows and which, in the notification mode, is told when it
// ends. "STP" ends it at once, untold.
class TScriptedController {
 public:
  explicit TScriptedController(TMemoryConnection& link) : link_(link) {
    link_.SetResponder([this](const std::string& written) {
      Take(written);
      return std::string();
    });
  }

  // The reply delays of a line's successive executions (the last one
  // repeats); other lines take DefaultDelay.
  std::map<std::string, std::deque<int>> Delays;
  int DefaultDelay = 10;
  // The run time of successive motions (the last one repeats); none: for
  // ever.
  std::deque<std::optional<int>> MotionTimes{200};
  bool ServoOn = true;
  // The notification mode ("INF1" / "INF0" switch it too).
  bool Notify = true;

  struct TWrite {
    std::int64_t At;
    std::string Line;
  };
  std::vector<TWrite> Received;

  // When `line` was received the `nth` time (from 1); -1 when not.
  std::int64_t TimeOf(const std::string& line, int nth = 1) const {
    for (const TWrite& w : Received) {
      if (w.Line == line && --nth == 0) return w.At;
    }
    return -1;
  }
  int Count(const std::string& line) const {
    int n = 0;
    for (const TWrite& w : Received) n += w.Line == line ? 1 : 0;
    return n;
  }

 private:
  template <typename T>
  static T Next(std::deque<T>& values) {
    T value = values.front();
    if (values.size() > 1) values.pop_front();
    return value;
  }

  void Take(const std::string& written) {
    std::string line = written;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::int64_t now = TickCount();
    Received.push_back({now, line});
    if (line == "STP") {
      // The motion ends here; its word, queued already, never comes.
      motionEnd_ = now;
      link_.Purge();
      link_.Feed("\r\n>");
      return;
    }
    if (line == "INF1") Notify = true;
    if (line == "INF0") Notify = false;
    if (line == "SVN") ServoOn = true;
    if (line == "SVF") ServoOn = false;
    std::string reply = "\r\n>";
    if (line == "STA") {
      unsigned word = ServoOn ? 0 : 0x410;
      if (now < motionEnd_) word |= 0x80;
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", word);
      reply = std::string(hex) + "\r\n>";
    }
    const auto delays = Delays.find(line);
    link_.FeedAfter(delays == Delays.end() ? DefaultDelay : Next(delays->second), reply);
    if (IsMoveCommand(line, kDefaultMoveCommands)) {
      const std::optional<int> time = Next(MotionTimes);
      motionEnd_ = time ? now + *time : INT64_MAX;
      if (Notify && time) link_.FeedAfter(*time, "Motion complete\r\n>");
    }
  }

  TMemoryConnection& link_;
  std::int64_t motionEnd_ = 0;
};

// A terminal on an in-memory link with its controller.
struct TBench {
  explicit TBench(const std::string& name) {
    auto owned = std::make_unique<TMemoryConnection>();
    owned->Open("COM1,9600,8,1");
    link = owned.get();
    controller = std::make_unique<TScriptedController>(*link);
    terminal = std::make_unique<TTerminal>();
    terminal->TerminalName = name;
    terminal->SetLink(std::move(owned));
  }
  std::unique_ptr<TTerminal> terminal;
  TMemoryConnection* link = nullptr;  // the terminal's
  std::unique_ptr<TScriptedController> controller;
};

class ScriptRunnerTest : public ::testing::Test {
 protected:
  ScriptRunnerTest() {
    host.SetAppPath(dir.Path());
    main_ = std::make_unique<TBench>("Main");
    arm_ = std::make_unique<TBench>("Arm");
  }

  TTerminal* Find(const std::string& name) const {
    for (const auto* bench : {main_.get(), arm_.get()}) {
      if (bench != nullptr && bench->terminal && bench->terminal->TerminalName == name) {
        return bench->terminal.get();
      }
    }
    return nullptr;
  }

  void Run(const std::vector<std::string>& lines) { runner.Run(main_->terminal.get(), lines); }

  std::string Log() const { return dir.Read(TScriptRunner::kLogFileName); }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const TTimingRow& row : runner.Rows()) captions.push_back(row.Caption);
    return captions;
  }

  test::TTempDir dir;
  test::TTestHost host;
  std::unique_ptr<TBench> main_;
  std::unique_ptr<TBench> arm_;
  TScriptRunner runner{[this](const std::string& name) { return Find(name); }};
};

TEST(ScriptLine, EachLineIsAMarkerARemarkNothingOrACommand) {
  struct TCase {
    std::string line;
    TScriptLineKind kind;
    std::string terminal;  // "" without a prefix
    std::string command;
    bool move;
  } cases[] = {
      {"INIT", TScriptLineKind::Init, "", "", false},
      {"init", TScriptLineKind::Init, "", "", false},
      {"LoOp", TScriptLineKind::Loop, "", "", false},
      {"// HOM", TScriptLineKind::Remark, "", "", false},
      {"//Arm:HOM", TScriptLineKind::Remark, "", "", false},
      {"", TScriptLineKind::Empty, "", "", false},
      // Markers are whole lines only.
      {"INIT 2", TScriptLineKind::Command, "", "INIT 2", false},
      {"RFV", TScriptLineKind::Command, "", "RFV", false},
      // A remark after "|" is cut off a plain command, kept on a motion.
      {"RFV | firmware", TScriptLineKind::Command, "", "RFV ", false},
      {"MVA 1 | to the cassette", TScriptLineKind::Command, "", "MVA 1 | to the cassette", true},
      {"Arm:HOM|slowly", TScriptLineKind::Command, "Arm", "HOM|slowly", true},
      {"Arm:SVN|servo", TScriptLineKind::Command, "Arm", "SVN", false},
      // Colons straight after the name go with it; later ones stay.
      {"Arm::RFV", TScriptLineKind::Command, "Arm", "RFV", false},
      {"Arm:PUT 1:2", TScriptLineKind::Command, "Arm", "PUT 1:2", true},
      {"Robot 2:STA", TScriptLineKind::Command, "Robot 2", "STA", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.line);
    const TScriptLine line = ClassifyScriptLine(c.line, kDefaultMoveCommands);
    EXPECT_EQ(line.Kind, c.kind);
    EXPECT_EQ(line.HasTerminal, !c.terminal.empty());
    EXPECT_EQ(line.TerminalName, c.terminal);
    EXPECT_EQ(line.Command, c.command);
    EXPECT_EQ(line.Move, c.move);
  }
}

TEST_F(ScriptRunnerTest, OnePassSendsEachCommandLineToItsTerminalAndLogsEveryRow) {
  runner.Loop = false;
  const std::vector<std::string> script = {
      "// warm up both robots",      "INIT", "Main:SVN", "Arm:SVN", "LOOP", "", "RFV | firmware",
      "Arm:MVA 1 | to the cassette", "HOM",  "loop",
  };
  Run(script);

  EXPECT_TRUE(host.Messages().empty());
  EXPECT_FALSE(runner.Running());
  EXPECT_TRUE(runner.Stopped());
  EXPECT_EQ(main_->link->Written, "SVN\rRFV \rHOM\r");
  EXPECT_EQ(arm_->link->Written, "SVN\rMVA 1 | to the cassette\r");
  // The command terminal is kept after the run.
  EXPECT_EQ(runner.CommandTerminal(), main_->terminal.get());

  std::vector<std::string> captions = script;
  captions.push_back("TOTAL (Sycles: 1)");
  EXPECT_EQ(Captions(), captions);
  // Motions take their 200 ms to the word that they ended, plain commands
  // their reply's 10 ms; the total counts from the last "LOOP" line on.
  EXPECT_EQ(Log(),
            "Command\tTime\tAvg. Time\r\n"
            "// warm up both robots\t0\t0\r\n"
            "INIT\t0\t0\r\n"
            "Main:SVN\t10\t10\r\n"
            "Arm:SVN\t10\t10\r\n"
            "LOOP\t0\t0\r\n"
            "\t0\t0\r\n"
            "RFV | firmware\t10\t10\r\n"
            "Arm:MVA 1 | to the cassette\t200\t200\r\n"
            "HOM\t200\t200\r\n"
            "loop\t0\t0\r\n"
            "TOTAL (Sycles: 1)\t0\t0\r\n");
}

TEST_F(ScriptRunnerTest, InitRunsOnceLoopRepeatsAndAveragesArePerCycle) {
  runner.SynchroMode = TSynchroMode::Notification;
  main_->controller->Delays["SVN"] = {30};
  main_->controller->Delays["RFV "] = {10, 20, 25};
  main_->controller->MotionTimes = {100, 200, 300};
  // Loop is unticked during the third cycle: it ends the run after it.
  host.OnProcessEvents([this] {
    if (runner.Cycle() == 3) runner.Loop = false;
  });
  Run({"INIT", "SVN", "LOOP", "HOM", "RFV | version"});

  EXPECT_EQ(main_->link->Written, "SVN\rHOM\rRFV \rHOM\rRFV \rHOM\rRFV \r");
  // A row's average is its total over the cycles counted when it last
  // ran; "TOTAL" sums one loop cycle, from the "LOOP" row on.
  EXPECT_EQ(Log(),
            "Command\tTime\tAvg. Time\r\n"
            "INIT\t0\t0\r\n"
            "SVN\t30\t30\r\n"
            "LOOP\t0\t0\r\n"
            "HOM\t300\t200\r\n"
            "RFV | version\t25\t18\r\n"
            "TOTAL (Sycles: 3)\t325\t218\r\n");
  EXPECT_EQ(runner.Rows()[3].Total, 600);
  EXPECT_EQ(runner.Rows()[4].Total, 55);
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(ScriptRunnerTest, PollingAsksTheStatusUntilTheMaskedBitsClear) {
  struct TCase {
    const char* mask;
    std::optional<int> motionMs;
    bool servoOn;
    std::int64_t time;
    int polls;
  } cases[] = {
      // The command's 10 ms, half a second, then 100 ms and a 5 ms "STA"
      // per poll.
      {"0080", 100, true, 615, 1},
      {"0080", 800, true, 825, 3},
      // The servo bits are not in the mask.
      {"0080", 800, false, 825, 3},
      // Bits that never clear: 99 polls, then the next command.
      {"0490", 800, false, 10905, 99},
      {"0", std::nullopt, true, 615, 1},
  };
  runner.Loop = false;
  runner.SynchroMode = TSynchroMode::Polling;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mask);
    main_ = std::make_unique<TBench>("Main");
    main_->controller->Delays["STA"] = {5};
    main_->controller->Notify = false;
    main_->controller->MotionTimes = {c.motionMs};
    main_->controller->ServoOn = c.servoOn;
    runner.Mask = c.mask;
    Run({"HOM", "RFV"});
    EXPECT_EQ(runner.Rows()[0].Time, c.time);
    EXPECT_EQ(main_->controller->Count("STA"), c.polls);
    EXPECT_EQ(main_->controller->Received.back().Line, "RFV");
  }
}

TEST_F(ScriptRunnerTest, StepRunsOneCommandAtATimeAndRunResumes) {
  runner.Loop = false;
  std::vector<std::string> seen;  // what the user saw and did, in order
  int idle = 0;
  host.OnProcessEvents([&] {
    const std::string& written = main_->link->Written;
    if (seen.empty() && runner.CurrentRow() == 1) {
      // Pressed while the second command is about to go: it completes,
      // the next one runs, then the runner waits.
      seen.push_back("Step at " + written);
      runner.Step();
    } else if (runner.StepWait() && !runner.Continuous() && seen.size() < 4) {
      // Waiting: nothing more goes out, however long the user takes.
      if (++idle < 50) return;
      idle = 0;
      if (seen.size() == 1 || seen.size() == 2) {
        seen.push_back("Step at " + written);
        runner.Step();
      } else {
        seen.push_back("Run at " + written);
        runner.Run(nullptr, {});
      }
    }
  });
  Run({"C1", "C2", "C3", "C4", "C5"});

  EXPECT_EQ(seen,
            (std::vector<std::string>{"Step at C1\r", "Step at C1\rC2\rC3\r",
                                      "Step at C1\rC2\rC3\rC4\r", "Run at C1\rC2\rC3\rC4\rC5\r"}));
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(main_->link->Written, "C1\rC2\rC3\rC4\rC5\r");
}

TEST_F(ScriptRunnerTest, StopReachesTheControllerAtOnceWhateverTheRunWaitsFor) {
  struct TCase {
    const char* name;
    TSynchroMode mode;
    int acceptMs;           // until the controller accepts the motion
    int stopAfterMs;        // since the motion command went out
    std::string sent;       // everything the controller got
    std::int64_t stopAtMs;  // when "STP" went, since the motion command
    std::int64_t timeMs;    // the row's time
  } cases[] = {
      // The wait for the word that the motion ended is cut short.
      {"notified", TSynchroMode::Notification, 10, 1000, "HOM\rSTP\r", 1000, 1000},
      // Between two status polls: no poll after the stop.
      {"polled", TSynchroMode::Polling, 10, 700, "HOM\rSTA\rSTP\r", 700, 720},
      // During a slow acceptance: the reply is read whole, then the stop
      // goes, and no wait for a motion follows.
      {"accepting", TSynchroMode::Notification, 1500, 1200, "HOM\rSTP\r", 1500, 1500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    main_ = std::make_unique<TBench>("Main");
    main_->controller->Delays["HOM"] = {c.acceptMs};
    main_->controller->MotionTimes = {60000};
    main_->controller->Notify = c.mode == TSynchroMode::Notification;
    runner.SynchroMode = c.mode;
    runner.Mask = "0080";
    bool pressed = false;
    host.OnProcessEvents([&] {
      const std::int64_t sent = main_->controller->TimeOf("HOM");
      if (!pressed && sent >= 0 && TickCount() - sent >= c.stopAfterMs) {
        pressed = true;
        runner.Stop();
      }
    });
    const std::int64_t start = TickCount();
    Run({"HOM", "RFV"});
    host.OnProcessEvents({});

    EXPECT_TRUE(pressed);
    EXPECT_FALSE(runner.Running());
    EXPECT_EQ(main_->link->Written, c.sent);
    const std::int64_t motionAt = main_->controller->TimeOf("HOM");
    EXPECT_EQ(main_->controller->TimeOf("STP") - motionAt, c.stopAtMs);
    EXPECT_EQ(runner.Rows()[0].Time, c.timeMs);
    // The controller's answers were read whole: the terminal stays online.
    EXPECT_FALSE(main_->terminal->Offline);
    EXPECT_LT(TickCount() - start, 3000);
    EXPECT_EQ(Captions().back(), "TOTAL (Sycles: 1)");
  }
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(ScriptRunnerTest, StopWhileIdleStopsTheLastCommandTerminal) {
  runner.Stop();  // no run yet: nothing to tell
  EXPECT_EQ(main_->link->Written, "");
  runner.Loop = false;
  Run({"Arm:RFV"});
  runner.Stop();
  EXPECT_EQ(arm_->link->Written, "RFV\rSTP\r");
  EXPECT_EQ(main_->link->Written, "");
}

TEST_F(ScriptRunnerTest, AnUnknownTerminalEndsTheRunWithItsNameAndTheLogIsWritten) {
  runner.Loop = false;
  Run({"RFV", "Robot2:HOM", "SVN"});
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].Text, "Unknowm terminal name = Robot2");
  EXPECT_EQ(host.Messages()[0].Icon, TMsgIcon::Error);
  EXPECT_EQ(host.Messages()[0].Buttons, mbOK);
  EXPECT_EQ(main_->link->Written, "RFV\r");
  EXPECT_FALSE(runner.Running());
  EXPECT_TRUE(runner.Stopped());
  EXPECT_EQ(Log(),
            "Command\tTime\tAvg. Time\r\nRFV\t10\t10\r\nRobot2:HOM\t0\t0\r\nSVN\t0\t0\r\n"
            "TOTAL\t0\t0\r\n");

  // An offline terminal is refused before anything runs.
  host.ClearMessages();
  std::filesystem::remove(dir.File(TScriptRunner::kLogFileName));
  main_->terminal->Offline = true;
  Run({"RFV"});
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"The terminal Main is offline."});
  EXPECT_EQ(host.Messages()[0].Icon, TMsgIcon::Warning);
  EXPECT_EQ(main_->link->Written, "RFV\r");
  EXPECT_FALSE(std::filesystem::exists(dir.File(TScriptRunner::kLogFileName)));
}

TEST_F(ScriptRunnerTest, ATerminalClosedDuringTheRunIsNeverUsedAgain) {
  // Both terminals are in use while their commands run, and free after.
  std::vector<std::pair<bool, bool>> inUse;
  host.OnProcessEvents([&] {
    if (runner.CurrentRow() == 1 && runner.StepWait()) {
      inUse.emplace_back(runner.UsesTerminal(main_->terminal.get()),
                         runner.UsesTerminal(arm_->terminal.get()));
    }
  });
  runner.Loop = false;
  Run({"RFV", "Arm:RFV"});
  ASSERT_FALSE(inUse.empty());
  EXPECT_EQ(inUse.back(), std::make_pair(true, true));
  EXPECT_FALSE(runner.UsesTerminal(main_->terminal.get()));
  EXPECT_FALSE(runner.UsesTerminal(arm_->terminal.get()));

  // The command's terminal goes while the run waits for Step; Stop then
  // has no terminal to talk to, and the run ends.
  main_ = std::make_unique<TBench>("Main");
  arm_ = std::make_unique<TBench>("Arm");
  runner.Loop = true;
  host.OnProcessEvents([&] {
    if (arm_ && arm_->link->Written == "RFV\r" && runner.StepWait()) {
      arm_.reset();
      runner.Stop();
    }
    if (runner.Cycle() > 2) runner.Stop();  // a fault here must not run for ever
  });
  Run({"Arm:RFV", "RFV"});
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(runner.CommandTerminal(), nullptr);
  EXPECT_EQ(main_->link->Written, "");
  EXPECT_TRUE(host.Messages().empty());
  runner.Stop();

  // The run's own terminal goes between two commands: the next line that
  // would use it ends the run, and the log is written.
  main_ = std::make_unique<TBench>("Main");
  arm_ = std::make_unique<TBench>("Arm");
  host.OnProcessEvents([&] {
    if (main_ && main_->link->Written == "RFV\r") main_.reset();
  });
  TTerminal* runTerminal = main_->terminal.get();
  runner.Run(runTerminal, {"RFV", "Arm:SVN", "SVN", "Arm:HOM"});
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(runner.RunTerminal(), nullptr);
  EXPECT_EQ(arm_->link->Written, "SVN\r");
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(Captions().back(), "TOTAL (Sycles: 1)");
  EXPECT_EQ(runner.Rows()[2].Time, 0);
}

}  // namespace
}  // namespace rr
