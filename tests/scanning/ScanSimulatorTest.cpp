// A station's scan read from the controller simulator: what it reports is
// exactly what the picture holds, and each way the controller can fail ends
// with its message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Errors.h"
#include "config/Configuration.h"
#include "scanning/ScanSequence.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using test::TSimulator;
using Strings = std::vector<std::string>;

class ScanSimulatorTest : public ::testing::Test {
 protected:
  ScanSimulatorTest() {
    // The wait limit applies to the simulator, which runs in real time while the host keeps a test
    // clock.
    host.TestClock().SetRealWaitLimit(2000);
    host.SetAppPath(dir.Path());
    config = TConfiguration::Open(dir.Path(), {});
    host.SetConfiguration(config.get());
    terminal.SetView(&view);
    EXPECT_TRUE(terminal.Connect("Sim", sim.TcpPreset(), false));
    EXPECT_TRUE(sim.Control("station A"));
    // Clearing the history leaves only the commands a test's scan sends.
    EXPECT_TRUE(sim.Control("history clear"));
  }
  // The destructor body runs before the members are destroyed, so the host never holds a pointer
  // to a configuration that is gone.
  ~ScanSimulatorTest() override { host.SetConfiguration(nullptr); }

  // Answers "<silent>" when the simulator gives no reply to the query.
  std::string History() { return sim.Query("history").value_or("<silent>"); }

  test::TTempDir dir;
  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
  TSimulator sim{TSimulator::TTransport::Tcp, {"--no-ftp"}};
  TTerminal terminal;
  TMemoryTerminalView view;
};

TEST_F(ScanSimulatorTest, AScanHoldsExactlyWhatTheControllerReports) {
  ASSERT_TRUE(sim.Control("scanpos A 12000"));
  ASSERT_TRUE(sim.Control("scandata 1 12001 12190 12369 12555"));
  ASSERT_TRUE(sim.Control("scandata 2 11998"));
  TScanningData data;
  ASSERT_EQ(StartScan(terminal, 'A', data), TScanEnd::Shown);
  EXPECT_TRUE(host.MessageTexts().empty());
  // The command order for a scan: version, the station's position variable, pitch, version again,
  // slot count, then both data sets.
  EXPECT_EQ(History(), "RFV|.sScanPosZ[0]|RPI A|RFV|RMS A|RDS 1|RDS 2");

  EXPECT_EQ(data.StationLetter, 'A');
  EXPECT_EQ(data.ScanPosition, 12000);
  // The default pitch row 1875 with LnDim 1000.
  EXPECT_EQ(data.Pitch, 187);
  EXPECT_EQ(data.SlotCount, 1);
  // Sample by sample as the simulator holds them.
  std::string set1 = "OK";
  std::string set2 = "OK";
  // Sorts the samples by data set, keeping their order within each set.
  for (const TScanSample& sample : data.Samples) {
    (sample.DataSet == 1 ? set1 : set2) += " " + std::to_string(sample.Value);
  }
  EXPECT_EQ(set1, "OK " + *sim.Query("scandata 1"));
  EXPECT_EQ(set2, "OK " + *sim.Query("scandata 2"));
  // Four samples in set 1 and one in set 2, in that order.
  EXPECT_EQ(data.Samples.size(), 5u);
  EXPECT_EQ(data.Samples.front().DataSet, 1);
  EXPECT_EQ(data.Samples.back().DataSet, 2);
}

TEST_F(ScanSimulatorTest, LowerCaseStationsHaveIndicesFrom26) {
  ASSERT_TRUE(sim.Control("station b"));
  ASSERT_TRUE(sim.Control("scanpos b -300"));
  ASSERT_TRUE(sim.Control("history clear"));
  TScanningData data;
  ASSERT_EQ(StartScan(terminal, 'b', data), TScanEnd::Shown);
  EXPECT_EQ(data.ScanPosition, -300);
  // 'A' is index 0 and 'Q' is 16, while lower case starts at 26, so 'b' is 27.
  EXPECT_NE(History().find(".sScanPosZ[27]"), std::string::npos);
}

TEST_F(ScanSimulatorTest, EachFailureHasItsMessage) {
  struct TCase {
    const char* name;
    Strings controls;
    char letter;
    TScanEnd end;
    Strings messages;
    const char* history;  // what the controller was sent
  };
  const std::vector<TCase> cases = {
      {"silent controller", {"silent on"}, 'A', TScanEnd::Close, {"No comunication."}, nullptr},
      {"refused version", {"refuse RFV"}, 'A', TScanEnd::Close, {"No comunication."}, "RFV"},
      {"no such station",
       {},
       'Q',
       TScanEnd::Close,
       {"Unknown station name."},
       "RFV|.sScanPosZ[16]"},
      {"refused pitch",
       {"refuse RPI"},
       'A',
       TScanEnd::Close,
       {"Unknown station name."},
       "RFV|.sScanPosZ[0]|RPI A"},
      // An empty answer to the station question is a blank: nothing is sent.
      {"blank letter", {}, ' ', TScanEnd::Close, {"Unknown station name."}, ""},
      {"digit", {}, '7', TScanEnd::Close, {"Unknown station name."}, ""},
      {"refused data sets",
       {"refuse RDS"},
       'A',
       TScanEnd::Shown,
       {"Can't read data scanned.", "Can't read data scanned."},
       "RFV|.sScanPosZ[0]|RPI A|RFV|RMS A|RDS 1|RDS 2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own simulator and terminal, so settings such as "silent on" do not carry
    // over to the next case.
    TSimulator sim2(TSimulator::TTransport::Tcp, {"--no-ftp"});
    TTerminal term;
    TMemoryTerminalView view2;
    term.SetView(&view2);
    ASSERT_TRUE(term.Connect("Sim", sim2.TcpPreset(), false));
    ASSERT_TRUE(sim2.Control("station A"));
    for (const std::string& control : c.controls) ASSERT_TRUE(sim2.Control(control));
    ASSERT_TRUE(sim2.Control("history clear"));
    host.ClearMessages();
    TScanningData data;
    EXPECT_EQ(StartScan(term, c.letter, data), c.end);
    EXPECT_EQ(host.MessageTexts(), c.messages);
    if (c.history != nullptr) {
      // A silent simulator would not answer the history query, so it is made to speak first.
      ASSERT_TRUE(sim2.Control("silent off"));
      EXPECT_EQ(sim2.Query("history").value_or("<silent>"), c.history);
    }
    // A refused data set still shows the scan, with one message for each of the two sets, one slot
    // and no samples.
    if (c.end == TScanEnd::Shown) {
      EXPECT_EQ(data.SlotCount, 1);
      EXPECT_TRUE(data.Samples.empty());
    }
  }
}

TEST_F(ScanSimulatorTest, CountsAreBoundedByWhatCame) {
  // A data set that announces more samples than it holds, and a slot count
  // no cassette has.
  ASSERT_TRUE(sim.Control("reply RDS 5"));
  ASSERT_TRUE(sim.Control("reply RMS 2000000000"));
  TScanningData data;
  ASSERT_EQ(StartScan(terminal, 'A', data), TScanEnd::Shown);
  // Five samples are announced but none arrive, so none are kept.
  EXPECT_TRUE(data.Samples.empty());
  EXPECT_EQ(data.SlotCount, 2000000000);
  // The slot count is kept as reported, but the bars drawn are capped at three per drawn slot.
  EXPECT_EQ(ScanBars(data).size(), static_cast<std::size_t>(kMaxDrawnSlots) * 3);
}

TEST_F(ScanSimulatorTest, AReplyThatIsNoNumberStopsWithWhatCameBefore) {
  ASSERT_TRUE(sim.Control("reply RPI about 1875"));
  TScanningData data;
  try {
    StartScan(terminal, 'A', data);
    FAIL() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'about 1875' is not a valid integer value");
  }
  // The letter and the position read before the pitch stay in the data.
  EXPECT_EQ(data.StationLetter, 'A');
  EXPECT_EQ(data.ScanPosition, 10000);
  // The firmware version is read before the pitch is worked out.
  EXPECT_EQ(History(), "RFV|.sScanPosZ[0]|RPI A|RFV");
}

}  // namespace
}  // namespace rr
