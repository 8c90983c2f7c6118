// Binding the diagnostic window and its poll, on a scripted controller.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Constants.h"
#include "config/Configuration.h"
#include "diagnostic/DiagnosticSession.h"
#include "support/MemoryConnection.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kNamReply =
    "QX3\r\n2\r\nT\r\n0001\r\nR\r\n0002\r\n1\r\nVac\r\n0080\r\n1\r\nCloseValue1\r\nVacValue1\r\n"
    "0001\r\n1";

class DiagnosticSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = TConfiguration::FromText(DefaultConfigText() + "\r\n");
    host_.SetConfiguration(config_.get());
    auto link = std::make_unique<test::TMemoryConnection>();
    link->Open("COM1,9600,8,1");
    link->SetResponder([this](const std::string& written) -> std::string {
      sent_.push_back(written);
      busy_.push_back(terminal_.OperationBusy);
      const auto answer = answers_.find(written);
      if (answer != answers_.end()) return answer->second;
      return "Unknown command\r\n?";
    });
    terminal_.SetLink(std::move(link));
  }
  void TearDown() override { host_.SetConfiguration(nullptr); }

  test::TTestHost host_;
  std::unique_ptr<TConfiguration> config_;
  TTerminal terminal_;
  std::map<std::string, std::string> answers_;
  Strings sent_;
  std::vector<bool> busy_;  // the terminal's busy flag at each write
  TDiagnosticSession session_;
};

TEST_F(DiagnosticSessionTest, BindsToTheControllersOwnDescription) {
  answers_["NAM\r"] = std::string(kNamReply) + "\r\n>";
  ASSERT_EQ(session_.Bind(&terminal_), TDiagnosticSession::TBindResult::Bound);
  ASSERT_NE(session_.Info(), nullptr);
  EXPECT_EQ(session_.Info()->Axes.size(), 2u);
  EXPECT_EQ(sent_, Strings{"NAM\r"});
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_EQ(session_.Liveness(), TDiagnosticLiveness::Waiting);
  EXPECT_EQ(session_.LivenessText(), "Waiting for the controller's status.");
}

TEST_F(DiagnosticSessionTest, RefusedNamFallsBackToTheProfileEntry) {
  answers_["RFV\r"] = "QX4P-2.10\r\n>";
  ASSERT_EQ(session_.Bind(&terminal_), TDiagnosticSession::TBindResult::Bound);
  EXPECT_EQ(sent_, (Strings{"NAM\r", "RFV\r"}));
  // InfoNamQX4P of the default text: five axes, seven inputs, eight outputs.
  EXPECT_EQ(session_.Info()->Axes.size(), 5u);
  EXPECT_EQ(session_.Info()->Inputs.size(), 7u);
  EXPECT_EQ(session_.Info()->Outputs.size(), 8u);
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(DiagnosticSessionTest, NoUsableDescriptionSaysTheControllerCannot) {
  struct TCase {
    const char* name;
    std::map<std::string, std::string> answers;
  } cases[] = {
      // QX7P has no InfoNam entry.
      {"no entry", {{"RFV\r", "QX7P-1.04\r\n>"}}},
      {"cut off", {{"NAM\r", "QX3\r\n3\r\nT\r\n0001\r\n>"}}},
      {"nine inputs",
       {{"NAM\r",
         "M\r\n0\r\n9\r\na\r\n1\r\nb\r\n1\r\nc\r\n1\r\nd\r\n1\r\ne\r\n1\r\nf\r\n1\r\ng\r\n"
         "1\r\nh\r\n1\r\ni\r\n1\r\n0\r\n>"}}},
      // Silence: the terminal goes offline on the way.
      {"silent", {{"NAM\r", ""}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    terminal_.Offline = false;
    host_.ClearMessages();
    answers_ = c.answers;
    TDiagnosticSession session;
    EXPECT_EQ(session.Bind(&terminal_), TDiagnosticSession::TBindResult::Unsupported);
    EXPECT_EQ(session.Info(), nullptr);
    ASSERT_FALSE(host_.Messages().empty());
    EXPECT_EQ(host_.Messages().back().Text, "Controller doesn't support diagnostic.");
    EXPECT_EQ(host_.Messages().back().Icon, TMsgIcon::Warning);
    EXPECT_EQ(host_.Messages().back().Buttons, mbOK);
  }
  // An offline terminal or none: nothing happens, nothing is said.
  host_.ClearMessages();
  sent_.clear();
  terminal_.Offline = true;
  TDiagnosticSession session;
  EXPECT_EQ(session.Bind(&terminal_), TDiagnosticSession::TBindResult::NotBound);
  EXPECT_EQ(session.Bind(nullptr), TDiagnosticSession::TBindResult::NotBound);
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(DiagnosticSessionTest, PollEndsOnEveryPathAndSaysWhenNotLive) {
  answers_["NAM\r"] = std::string(kNamReply) + "\r\n>";
  ASSERT_EQ(session_.Bind(&terminal_), TDiagnosticSession::TBindResult::Bound);

  answers_[".ASK\r"] = "10 20\r\n0 0\r\n0400 0400\r\n00010080 77\r\n>";
  EXPECT_TRUE(session_.Poll());
  EXPECT_FALSE(session_.Polling());
  EXPECT_EQ(session_.Liveness(), TDiagnosticLiveness::Live);
  EXPECT_EQ(session_.LivenessText(), "");
  EXPECT_EQ(session_.Info()->Axes[1].Position, "20");
  EXPECT_EQ(session_.Info()->Inputs[0].State, "ON");

  // Refused: no status, the values stay and the display says it.
  answers_[".ASK\r"] = "Unknown command\r\n?";
  EXPECT_FALSE(session_.Poll());
  EXPECT_FALSE(session_.Polling());
  EXPECT_EQ(session_.Liveness(), TDiagnosticLiveness::BadReply);
  EXPECT_EQ(session_.Info()->Axes[1].Position, "20");

  // An operation runs: nothing is sent.
  sent_.clear();
  terminal_.OperationBusy = true;
  EXPECT_FALSE(session_.Poll());
  EXPECT_EQ(session_.Liveness(), TDiagnosticLiveness::Paused);
  EXPECT_EQ(session_.LivenessText(), "Not live: paused while another operation uses the terminal.");
  terminal_.OperationBusy = false;
  // A transaction is open: TrySendCommand sends nothing.
  terminal_.BusyDepth = 1;
  EXPECT_FALSE(session_.Poll());
  EXPECT_EQ(session_.Liveness(), TDiagnosticLiveness::Paused);
  terminal_.BusyDepth = 0;
  EXPECT_TRUE(sent_.empty());

  // Silence: the poll ends, the next one may run, the display is not live.
  answers_[".ASK\r"] = "";
  EXPECT_FALSE(session_.Poll());
  EXPECT_FALSE(session_.Polling());
  EXPECT_TRUE(terminal_.Offline);
  EXPECT_EQ(session_.LivenessText(), "Not live: the controller does not answer.");
  // Back online, polls go on.
  terminal_.Offline = false;
  answers_[".ASK\r"] = "11 21\r\n0 0\r\n0001 0400\r\n00000000 0\r\n>";
  EXPECT_TRUE(session_.Poll());
  EXPECT_EQ(session_.Info()->Axes[0].State, "MOVE");
  EXPECT_EQ(session_.Liveness(), TDiagnosticLiveness::Live);
}

TEST_F(DiagnosticSessionTest, OutputToggleKeepsOperationsOfOthersIntact) {
  answers_["NAM\r"] = std::string(kNamReply) + "\r\n>";
  ASSERT_EQ(session_.Bind(&terminal_), TDiagnosticSession::TBindResult::Bound);
  sent_.clear();
  busy_.clear();
  answers_[".OUT CloseValue1=1\r"] = "\r\n>";
  std::string command;
  EXPECT_TRUE(session_.ToggleOutput(0, &command));
  EXPECT_EQ(command, ".OUT CloseValue1=1\r");
  // Again before a poll: the state comes from polls only.
  EXPECT_TRUE(session_.ToggleOutput(0, &command));
  EXPECT_EQ(command, ".OUT CloseValue1=1\r");
  // The poll is kept out while each goes, and the flag is clear after.
  EXPECT_EQ(busy_, (std::vector<bool>{true, true}));
  EXPECT_FALSE(terminal_.OperationBusy);

  // While a transfer holds the busy flag the button does nothing and the
  // flag stays the transfer's.
  sent_.clear();
  terminal_.OperationBusy = true;
  EXPECT_FALSE(session_.ToggleOutput(0));
  EXPECT_TRUE(terminal_.OperationBusy);
  EXPECT_TRUE(sent_.empty());
  terminal_.OperationBusy = false;
  EXPECT_FALSE(session_.ToggleOutput(5));
  EXPECT_FALSE(session_.ToggleOutput(-1));
}

}  // namespace
}  // namespace rr
