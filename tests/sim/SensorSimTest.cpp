// The simulated controller's wafer-mapping sensor and prealigner.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/ControllerModel.h"
#include "sim/FileStore.h"
#include "support/TempDir.h"

namespace rr::sim {
namespace {

TEST(SensorSim, ScanPositionsByLetterAndTheTwoDataSets) {
  TControllerModel model;
  ASSERT_EQ(model.Handle("NTC A"), "\r\n>");
  ASSERT_EQ(model.Handle("NTC b"), "\r\n>");
  // Station letters index the scan positions. Index 0 reads A's default 10000, and index 27 reads
  // lower-case b with its set -250. Index 1 is B, which has no station, and 52 is already outside
  // the valid range.
  model.Scan().SetScanPosition('b', -250);
  struct TCase {
    const char* command;
    const char* answer;
  };
  const TCase cases[] = {
      {".sScanPosZ[0]", "10000\r\n>"},
      {".sScanPosZ[27]", "-250\r\n>"},
      {".sScanPosZ[1]", "Unknown station\r\n?"},  // no station B
      {".sScanPosZ[-1]", "Invalid argument\r\n?"},
      {".sScanPosZ[52]", "Invalid argument\r\n?"},
      {"RDS 1", "3\r\n10012\r\n10190\r\n10371\r\n>"},
      {"RDS 2", "3\r\n9995\r\n10184\r\n10380\r\n>"},
      {"RDS 3", "Invalid argument\r\n?"},
      {"RPI A", "1875\r\n>"},
      {"RMS A", "1\r\n>"},
  };
  for (const TCase& c : cases) EXPECT_EQ(model.Handle(c.command), c.answer) << c.command;
  // An emptied data set answers a count of 0 and no values.
  model.Scan().SetDataSet(2, {});
  EXPECT_EQ(model.Handle("RDS 2"), "0\r\n>");
}

TEST(SensorSim, CcdWritesTheSamplesIntoTheStoreAndTheWaferAnswers) {
  test::TTempDir folder;
  TControllerModel model;
  EXPECT_EQ(model.Handle(".CCD"), "No file store\r\n?");
  model.SetStore(std::make_unique<TFileStore>(folder.Path()));
  model.Prealigner().SetSamples({1, -2, 0x1234});
  EXPECT_EQ(model.Handle(".CCD"), "\r\n>");
  // Samples are written as 16-bit little-endian words: 1 becomes 01 00, -2 becomes FE FF, and
  // 0x1234 becomes 34 12.
  EXPECT_EQ(folder.Read("CCD.BIN"), std::string("\x01\x00\xFE\xFF\x34\x12", 6));
  EXPECT_EQ(model.Handle(".PSPR"), "3\r\n>");
  // Without the override, .PSPR answers the number of samples, 3 here.
  model.Prealigner().SetReportedCount(500);
  EXPECT_EQ(model.Handle(".pspr"), "500\r\n>");
  EXPECT_EQ(model.Handle("RWD"), "200\r\n>");
  EXPECT_EQ(model.Handle("RSR"), "PA-0042\r\n>");
  EXPECT_EQ(model.Handle("RWI"), "125,2710,900\r\n>");
  EXPECT_EQ(model.Handle("RAI"), "0040\r\n>");
}

// The default prealigner holds 600 samples, and these indices pin the values of its fixed shape.
TEST(SensorSim, DefaultCcdSamplesFollowTheirDocumentedShape) {
  const TPrealigner prealigner;
  const auto& s = prealigner.Samples();
  ASSERT_EQ(s.size(), 600u);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[99], 1980);
  EXPECT_EQ(s[200], 2000);
  EXPECT_EQ(s[290], 1850);
  EXPECT_EQ(s[310], 1850);
  EXPECT_EQ(s[595], 5);
  EXPECT_EQ(s[599], -79);
}

}  // namespace
}  // namespace rr::sim
