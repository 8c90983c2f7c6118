// Jogging and the diagnostic window's core against the controller
// simulator on loopback: jog commands move its axes, the poll shows its
// axes and inputs changing, an output button switches its output, and a
// controller that cannot describe itself gets the message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "diagnostic/DiagnosticSession.h"
#include "jogging/Jogging.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

class DiagnosticSimulatorTest : public ::testing::Test {
 protected:
  DiagnosticSimulatorTest() {
    host_.TestClock().SetRealWaitLimit(2000);
    config_ = TConfiguration::Open(dir_.Path(), {});
    host_.SetConfiguration(config_.get());
  }
  ~DiagnosticSimulatorTest() override { host_.SetConfiguration(nullptr); }

  void Start(const std::string& model) {
    sim_ = std::make_unique<test::TSimulator>(
        test::TSimulator::TTransport::Tcp,
        std::vector<std::string>{"--no-ftp", "--model", model, "--motion-ms", "100000"});
    ASSERT_TRUE(terminal_.Connect("Sim", sim_->TcpPreset(), false));
  }

  test::TTempDir dir_;
  test::TTestHost host_;
  std::unique_ptr<TConfiguration> config_;
  std::unique_ptr<test::TSimulator> sim_;
  TTerminal terminal_;
};

TEST_F(DiagnosticSimulatorTest, JogCommandsOfEveryRowReachTheController) {
  Start("QX7X");  // T R R2 X Z Z1 Z2, AnDim 100
  TJogging jogging;
  jogging.BindTerminal(terminal_);
  EXPECT_FALSE(jogging.AnDimIs1000);
  jogging.JogActive = true;
  for (const char key : {'Q', 'Q', 'w', 'S', 'E', 'T', 'Y', 'H', 'U', 'I'}) {
    EXPECT_FALSE(jogging.KeyPressed(key).empty()) << key;
  }
  jogging.Settings.Rows[10].PlusKey = "M";
  EXPECT_EQ(jogging.KeyPressed('M'), "MVRR2,20\r");
  EXPECT_EQ(sim_->Query("axes").value_or(""),
            "T=1040 R=2000 R2=3020 X=4000 Z=5020 Z1=6000 Z2=7000");
  // TLY 2, TLX 2, TLX -2, MVS 20,9000, MVS 20.
  EXPECT_EQ(sim_->Query("tool").value_or(""), "x=0 y=2 s=40 a=9000 jogs=11");
  EXPECT_FALSE(terminal_.Offline);

  // While an operation runs no key moves anything.
  terminal_.OperationBusy = true;
  EXPECT_EQ(jogging.KeyPressed('Q'), "");
  terminal_.OperationBusy = false;
  EXPECT_EQ(sim_->Query("axes").value_or("").substr(0, 6), "T=1040");
}

TEST_F(DiagnosticSimulatorTest, AngleOfRowSevenInThousandthsOnAnAnDim1000Profile) {
  Start("QX8");
  TJogging jogging;
  jogging.BindTerminal(terminal_);
  EXPECT_TRUE(jogging.AnDimIs1000);
  jogging.JogActive = true;
  EXPECT_EQ(jogging.KeyPressed('U'), "MVS 20,90000\r");
  EXPECT_EQ(sim_->Query("tool").value_or(""), "x=0 y=0 s=20 a=90000 jogs=1");
}

TEST_F(DiagnosticSimulatorTest, PollShowsAxesAndInputsChangingAndOutputsSwitch) {
  Start("QX3");  // T R Z
  TDiagnosticSession session;
  ASSERT_EQ(session.Bind(&terminal_), TDiagnosticSession::TBindResult::Bound);
  const TInfoObject& info = *session.Info();
  ASSERT_EQ(info.Axes.size(), 3u);
  ASSERT_EQ(info.Outputs.size(), 3u);
  EXPECT_TRUE(info.HasCcd);

  ASSERT_TRUE(session.Poll());
  EXPECT_EQ(info.Axes[0].Position, "1000");
  EXPECT_EQ(info.Axes[0].State, " OFF");  // servo off
  EXPECT_EQ(info.Inputs[0].State, "OFF");

  // The robot moves and a sensor sees a wafer.
  EXPECT_EQ(terminal_.SendCommand("SVN\r").Prompt, ">");
  EXPECT_EQ(terminal_.SendCommand("MVRZ,-250\r").Prompt, ">");
  ASSERT_TRUE(sim_->Control("input VacSensor1 on"));
  ASSERT_TRUE(sim_->Control("input T on"));
  ASSERT_TRUE(sim_->Control("ccd 731"));
  ASSERT_TRUE(session.Poll());
  EXPECT_EQ(info.Axes[2].Position, "2750");
  EXPECT_EQ(info.Axes[2].State, "MOVE");
  EXPECT_EQ(info.Axes[0].State, "STOP");
  EXPECT_EQ(info.Axes[0].HomeSwitch, "ON");
  EXPECT_EQ(info.Axes[1].HomeSwitch, "OFF");
  EXPECT_EQ(info.Inputs[0].State, "ON");
  EXPECT_EQ(info.Inputs[1].State, "OFF");
  EXPECT_EQ(info.CcdText, "731");

  // An output button switches the controller's output; the poll shows it.
  ASSERT_TRUE(session.ToggleOutput(2));
  EXPECT_EQ(sim_->Query("output BrakeZ").value_or(""), "on");
  ASSERT_TRUE(session.Poll());
  EXPECT_EQ(info.Outputs[2].State, "ON");
  ASSERT_TRUE(session.ToggleOutput(2));
  EXPECT_EQ(sim_->Query("output BrakeZ").value_or(""), "off");
  ASSERT_TRUE(session.Poll());
  EXPECT_EQ(info.Outputs[2].State, "OFF");
  EXPECT_EQ(session.Liveness(), TDiagnosticLiveness::Live);

  // The controller stops answering: the display says it is not live.
  ASSERT_TRUE(sim_->Control("silent on"));
  EXPECT_FALSE(session.Poll());
  EXPECT_FALSE(session.Polling());
  EXPECT_EQ(session.Liveness(), TDiagnosticLiveness::NoReply);
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(DiagnosticSimulatorTest, WithoutNamTheProfileEntryOrTheMessage) {
  Start("QX4P");
  ASSERT_TRUE(sim_->Control("refuse NAM"));
  TDiagnosticSession session;
  ASSERT_EQ(session.Bind(&terminal_), TDiagnosticSession::TBindResult::Bound);
  EXPECT_EQ(session.Info()->Axes.size(), 5u);  // InfoNamQX4P
  EXPECT_TRUE(host_.Messages().empty());

  ASSERT_TRUE(sim_->Control("model QX7P"));  // no InfoNam entry
  TDiagnosticSession without;
  EXPECT_EQ(without.Bind(&terminal_), TDiagnosticSession::TBindResult::Unsupported);
  ASSERT_EQ(host_.MessageTexts(),
            std::vector<std::string>{"Controller doesn't support diagnostic."});
}

}  // namespace
}  // namespace rr
