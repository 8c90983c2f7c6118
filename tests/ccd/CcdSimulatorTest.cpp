// The prealigner's samples fetched from the controller simulator over a
// serial line (the file by XModem): the graph holds exactly the simulator's
// samples, and a failed transfer asks nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ccd/CcdUpload.h"
#include "config/Configuration.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using test::TSimulator;

// The simulator's samples as the graph shows them: below 0 as 0.
std::string Shown(const std::string& simulatorSamples) {
  // Parses the simulator's space-separated numbers with std::stoi and clamps each at 0. It starts
  // from the same "OK" as Joined, so the two strings compare number by number; "-7 3" gives "OK 0
  // 3".
  std::string shown = "OK";
  std::size_t pos = 0;
  while (pos < simulatorSamples.size()) {
    std::size_t end = simulatorSamples.find(' ', pos);
    if (end == std::string::npos) end = simulatorSamples.size();
    const int value = std::stoi(simulatorSamples.substr(pos, end - pos));
    shown += " " + std::to_string(std::max(value, 0));
    pos = end + 1;
  }
  return shown;
}

// Writes the graph's samples in the same form as Shown, so the two can be compared as whole
// strings.
std::string Joined(const std::vector<std::int16_t>& samples) {
  std::string joined = "OK";
  for (const std::int16_t s : samples) joined += " " + std::to_string(s);
  return joined;
}

// Each test gets its own program folder with a default configuration, a terminal drawing into a
// memory view, and a separate store folder for the simulator's files.
class CcdSimulatorTest : public ::testing::Test {
 protected:
  CcdSimulatorTest() {
    host.TestClock().SetRealWaitLimit(2000);
    host.SetAppPath(local.Path());
    config = TConfiguration::Open(local.Path(), {});
    host.SetConfiguration(config.get());
    terminal.SetView(&view);
  }
  // The host's configuration pointer is cleared first because config, declared after host, is
  // destroyed before it.
  ~CcdSimulatorTest() override { host.SetConfiguration(nullptr); }

  // Opens terminal "Pre" on the simulator's serial preset at 9600 baud, then clears the
  // simulator's command history so later history checks see only the upload's commands.
  void Connect(TSimulator& sim) {
    ASSERT_TRUE(terminal.Connect("Pre", sim.SerialPreset(9600), false));
    ASSERT_TRUE(sim.Control("history clear"));
  }

  test::TTempDir local;
  test::TTempDir store;
  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
  TTerminal terminal;
  TMemoryTerminalView view;
};

TEST_F(CcdSimulatorTest, TheGraphHoldsExactlyTheSimulatorsSamples) {
  TSimulator sim(TSimulator::TTransport::Pty, {"--store", store.Path(), "--baud", "9600"});
  Connect(sim);
  TCcdData data;
  data.Notes = {"kept"};
  // The date text passed in becomes the graph's Date unchanged, and the notes already in the graph
  // are kept.
  ASSERT_TRUE(UploadCcdData(terminal, data, "13.12.2026"));
  EXPECT_TRUE(host.MessageTexts().empty());

  // The graph must hold the 600 samples the simulator sent, with negatives shown as 0.
  const std::string simulated = *sim.Query("ccdsamples");
  ASSERT_EQ(data.Samples.size(), 600u);
  EXPECT_EQ(Joined(data.Samples), Shown(simulated));
  // The default set dips below 0 at its end.
  EXPECT_EQ(data.Samples.back(), 0);
  EXPECT_EQ(data.Samples[100], 2000);

  EXPECT_EQ(data.WaferDiameter, "200");
  EXPECT_EQ(data.SerialNumber, "PA-0042");
  EXPECT_EQ(data.WaferInfo, "125,2710,900");
  EXPECT_EQ(data.Status, "Compensation limit reached");
  EXPECT_EQ(data.Date, "13.12.2026");
  // The override takes the count the controller reported, here 600.
  EXPECT_EQ(data.SampleCountOverride, 600);
  EXPECT_EQ(data.Notes, std::vector<std::string>{"kept"});
  // The file request comes first, and the count and text queries follow in exactly this order.
  const std::string history = sim.Query("history").value_or("");
  EXPECT_EQ(history.substr(0, 5), ".CCD|");
  EXPECT_NE(history.find(".PSPR|RWD|RSR|RWI|RAI"), std::string::npos) << history;
}

TEST_F(CcdSimulatorTest, TheReportedCountTakesThatManyButNeverMoreThanCame) {
  TSimulator sim(TSimulator::TTransport::Pty, {"--store", store.Path(), "--baud", "9600"});
  Connect(sim);
  // Five samples, one of them negative, with a reported count of 3: the graph takes the first
  // three and shows -7 as 0. Status code 0041 has no text in the default configuration, so Status
  // is empty.
  ASSERT_TRUE(sim.Control("ccdsamples 5 -7 300 12 40"));
  ASSERT_TRUE(sim.Control("pspr 3"));
  ASSERT_TRUE(sim.Control("prealigner RAI 0041"));
  TCcdData data;
  ASSERT_TRUE(UploadCcdData(terminal, data, "d"));
  EXPECT_EQ(data.Samples, (std::vector<std::int16_t>{5, 0, 300}));
  EXPECT_EQ(data.Status, "");

  // The file came padded to a whole XModem block: 64 samples at most.
  ASSERT_TRUE(sim.Control("pspr 100000"));
  // Five 2-byte samples padded to one 128-byte block give 64 samples, so the reported 100000 is
  // cut to that.
  ASSERT_TRUE(UploadCcdData(terminal, data, "d"));
  EXPECT_EQ(data.Samples.size(), 64u);
  EXPECT_EQ(std::vector<std::int16_t>(data.Samples.begin(), data.Samples.begin() + 5),
            (std::vector<std::int16_t>{5, 0, 300, 12, 40}));
}

TEST_F(CcdSimulatorTest, AFailedTransferAsksNothingMoreAndKeepsTheGraph) {
  // The controller refuses to write its samples: there is no file to send.
  TSimulator sim(TSimulator::TTransport::Pty, {"--store", store.Path(), "--baud", "9600"});
  Connect(sim);
  // With the file refused, UploadCcdData returns false, leaves the samples as they were and sends
  // none of the follow-up queries.
  ASSERT_TRUE(sim.Control("refuse .CCD"));
  TCcdData data;
  data.Samples = {1, 2, 3};
  EXPECT_FALSE(UploadCcdData(terminal, data, "d"));
  EXPECT_EQ(data.Samples, (std::vector<std::int16_t>{1, 2, 3}));
  const std::string history = sim.Query("history").value_or("");
  EXPECT_EQ(history.find(".PSPR"), std::string::npos) << history;
  EXPECT_EQ(history.find("RWD"), std::string::npos) << history;
}

TEST_F(CcdSimulatorTest, ASilentControllerGivesTheOfflineMessage) {
  TSimulator sim(TSimulator::TTransport::Pty, {"--store", store.Path(), "--baud", "9600"});
  Connect(sim);
  // A controller that answers nothing makes the upload return false and leaves one message naming
  // terminal Pre as offline.
  ASSERT_TRUE(sim.Control("silent on"));
  TCcdData data;
  EXPECT_FALSE(UploadCcdData(terminal, data, "d"));
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"The terminal Pre is offline."});
}

}  // namespace
}  // namespace rr
