/*
 * Checks the default configuration text in two ways. First it reads the raw text line by line with
 * the local helpers RawSections and Lower, checking CR LF line ends, section order and key order.
 * Then it writes that text plus one CR LF to a temporary folder and loads it once through
 * TConfiguration to check the values. The hand-written tables kProfiles, kRows and kInfoNam drive
 * most checks; key order, for example, is rebuilt from each profile's RowCount and its InfoNam
 * count. The fixture's static state is built in SetUpTestSuite and dropped in TearDownTestSuite,
 * so every TEST_F shares one loaded configuration and only reads it.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/Configuration.h"
#include "common/Constants.h"
#include "support/TempDir.h"

namespace rr {
namespace {

// The expectations are written out by hand from the documented defaults and
// are not derived from the text under test, so a slip on either side shows.

const char* const kQX7 = "Ver_QX7;QX7P;QX7E;QX7PE";
// Together with kQX7, this text is both the Pointer of a profile with rows of its own and the
// StatCommReference of profiles that borrow those rows, so both uses must match exactly.
const char* const kQX7Y2 = "Ver_QX7Y2;QX7Y2P;QX10Y2;QX10Y2P";

// Pointer is the text inside "[FirmVer: ...]" and the name ReadProfileKey looks the profile up by.
// Axis, AnDim and LnDim are the exact values of those keys. For a referencing profile RowCount
// equals the referenced one's; QX8 has 20, like QX7.
struct TProfileExpectation {
  std::string Short;  // the base model, as the row table names the profile
  std::string Pointer;
  std::string Axis;
  std::string AnDim;
  std::string LnDim;
  std::string StatCommReference;  // empty when the profile has rows of its own
  std::size_t RowCount;           // rows it ends up with, its own or referenced
};

// In file order.
const std::vector<TProfileExpectation> kProfiles = {
    {"QX3", "Ver_QX3;QX3P;QX6;QX6P", "T R Z", "100", "1000", "", 11},
    {"QX3E", "Ver_QX3E;QX3PE;QX6SE;QX6SPE", "T R Z", "100", "1000", "", 15},
    {"QX4", "Ver_QX4;QX4P;QX4F;QX4PR", "T R Z", "100", "1000", "", 29},
    {"QX4S", "Ver_QX4S;QX4SP", "T R Z", "100", "1000", "", 30},
    {"QXT", "Ver_QXT;QXTP", "T R Z X", "100", "1000", "", 30},
    {"QX7Y", "Ver_QX7Y;QX7YP;QX7YE;QX10Y;QX10YP;QX103Y;QX103YP", "T R Y Z Z1 Z2", "100", "1000",
     kQX7, 20},
    {"QX7X", "Ver_QX7X;QX7XP", "T R R2 X Z Z1 Z2", "100", "1000", kQX7, 20},
    {"QX8", "Ver_QX8;QX11", "T R Z Z1 Z2", "1000", "10000", kQX7, 20},
    {"QX8Y", "Ver_QX8Y;QX8YP;QX8YFP;QX8YE;QX8YPE;QX11Y;QX11YP", "T R Y Z Z1 Z2", "1000", "10000",
     kQX7, 20},
    {"QX7", kQX7, "T R Z Z1 Z2", "100", "1000", "", 20},
    {"QX8CV", "Ver_QX8CV;QX8CVP", "T R Y A1 A2 Z Z1 Z2", "1000", "10000", "", 20},
    {"QX9CV", "Ver_QX9CV;QX9CVP", "T R R2 Z Z1 Z2", "1000", "10000", "", 17},
    {"QX8Y2", "Ver_QX8Y2;QX8Y2P;QX11Y2;QX11Y2P", "T R Y Z Z1 Z2 Y2", "1000", "10000", kQX7Y2, 21},
    {"QX7Y2", kQX7Y2, "T R Y Z Z1 Z2 Y2", "100", "1000", "", 21},
};

// Number is a 1-based StatComm index: {"QX3", 9} means the row stored under StatComm9 of QX3.
struct TRowPlace {
  std::string Profile;
  std::size_t Number;
};

// Places may only name the nine profiles with rows of their own, because
// EveryStationRowStandsInItsPlace fails on any other name. A row text shared by several profiles
// appears once here, with one place per profile.
struct TRowExpectation {
  std::string Text;
  std::vector<TRowPlace> Places;  // each profile and StatComm number it stands under
};

// Every distinct station parameter row.
// clang-format off
const std::vector<TRowExpectation> kRows = {
    {"Pickup@&Coordinates,2,RSC,SPO,0,-99999,999999,P1_1",
     {{"QX3", 1}}},
    {"Pickup@Coordinates,2,RSC,SPO,0,-99999,999999,P1_1",
     {{"QX3E", 1}, {"QX4", 1}, {"QX4S", 1}, {"QXT", 1}, {"QX7", 1}, {"QX8CV", 1}, {"QX9CV", 1},
      {"QX7Y2", 1}}},
    {"Pickup@&Speed,1,RPS,SPS,400,0,999999,P2_1",
     {{"QX3", 2}}},
    {"Pickup@Speed,1,RPS,SPS,400,0,999999,P2_1",
     {{"QX3E", 2}, {"QX4", 2}, {"QX4S", 2}, {"QXT", 2}, {"QX7", 2}, {"QX8CV", 2}, {"QX9CV", 2},
      {"QX7Y2", 2}}},
    {"Pickup@Acceleration,1,RPA,SPA,400,0,999999,P2_2",
     {{"QX3", 3}, {"QX3E", 3}, {"QX4", 3}, {"QX4S", 3}, {"QXT", 3}, {"QX7", 3}, {"QX8CV", 3},
      {"QX9CV", 3}, {"QX7Y2", 3}}},
    {"Delay,1,RDL,DLY,0,0,999999,P2_3",
     {{"QX3", 4}, {"QX3E", 4}, {"QX4", 4}, {"QX4S", 4}, {"QXT", 4}, {"QX7", 4}, {"QX8CV", 4},
      {"QX9CV", 4}, {"QX7Y2", 4}}},
    {"End@Effector@Number,1,RSE,SSE,0,0,1,P3_1",
     {{"QX3", 6}, {"QX3E", 5}, {"QX4", 5}, {"QX4S", 5}, {"QXT", 5}, {"QX7", 5}, {"QX8CV", 5},
      {"QX9CV", 5}, {"QX7Y2", 5}}},
    {"End@Effector@Orientation,1,RRE,SRE,0,-18000,18000,P3_2",
     {{"QX7", 6}, {"QX9CV", 6}, {"QX7Y2", 6}}},
    {"End@Effector@Orientation,1,RRE,SRE,0,0,0,P3_2",
     {{"QX4", 6}, {"QX4S", 6}, {"QXT", 6}}},
    {"Vacuum@Search@Time out,1,RVS,SVS,100,0,2000,P3_3",
     {{"QX4", 7}, {"QX4S", 7}, {"QXT", 7}, {"QX7", 7}, {"QX8CV", 6}, {"QX9CV", 7}, {"QX7Y2", 7}}},
    {"Pickup@Offset,1,ROF,SOF,0,-99999,999999,P4_1",
     {{"QX3E", 6}}},
    {"Stroke,1,RST,SST,70,-99999,999999,P4_1",
     {{"QX3", 9}, {"QX4", 8}, {"QX4S", 8}, {"QXT", 8}, {"QX7", 8}, {"QX8CV", 7}, {"QX9CV", 8},
      {"QX7Y2", 8}}},
    {"Pickup@Offset,1,ROF,SOF,0,-99999,999999,P4_2",
     {{"QX3", 5}, {"QX7", 9}, {"QX8CV", 8}, {"QX9CV", 9}, {"QX7Y2", 9}}},
    {"Pickup@Offset,1,ROF,SOF,0,0,0,P4_2",
     {{"QX4", 9}, {"QX4S", 9}, {"QXT", 9}}},
    {"Stroke,1,RST,SST,70,-99999,999999,P4_2",
     {{"QX3E", 7}}},
    {"Number@of Slots,1,RMS,NOS,1,1,200,C1_1",
     {{"QX3", 7}, {"QX3E", 8}, {"QX4", 10}, {"QX4S", 10}, {"QXT", 10}, {"QX7", 10}, {"QX8CV", 9},
      {"QX9CV", 10}, {"QX7Y2", 10}}},
    {"Pitch,1,RPI,SPI,1875,-99999,999999,C1_2",
     {{"QX3", 8}, {"QX3E", 9}, {"QX4", 11}, {"QX4S", 11}, {"QXT", 11}, {"QX7", 11}, {"QX8CV", 10},
      {"QX9CV", 11}, {"QX7Y2", 11}}},
    {"Cassete@Depth,1,RCD,SCD,0,-99999,999999,C1_3",
     {{"QX7", 12}, {"QX8CV", 11}, {"QX9CV", 12}, {"QX7Y2", 12}}},
    {"Retracted@Position,1,RRP,SRP,0,-99999,999999,C1_3",
     {{"QX3", 10}, {"QX3E", 10}}},
    {"Retracted@Position,1,RRP,SRP,0,0,0,C1_3",
     {{"QX4", 12}, {"QX4S", 12}, {"QXT", 12}}},
    {"Diameter@Offset,1,RDO,SDO,0,-99999,999999,C1_4",
     {{"QX3", 11}, {"QX3E", 11}, {"QX4", 13}, {"QX4S", 13}, {"QXT", 13}}},
    {"Retracted@Position,1,RRP,SRP,0,-99999,999999,C1_4",
     {{"QX7", 13}, {"QX8CV", 12}, {"QX9CV", 13}, {"QX7Y2", 13}}},
    {"Diameter@Offset,1,RDO,SDO,0,-99999,999999,C1_5",
     {{"QX7", 14}, {"QX9CV", 14}, {"QX7Y2", 14}}},
    {"Y2 Approach@Position,1,RAP,SAP,0,-99999,999999,C1_6",
     {{"QX7Y2", 15}}},
    {"Deflection@Compensation,5,DFL,DFL,0,-99999,999999,C2_1",
     {{"QX7", 15}, {"QX8CV", 13}, {"QX9CV", 15}, {"QX7Y2", 16}}},
    {"R-axis@Scan Pos 1,1,TR1,SR1,0,0,0,S0r1",
     {{"QX4", 19}, {"QX4S", 19}, {"QXT", 19}}},
    {"R-axis@Scan Pos 2,1,TR2,SR2,0,0,0,S0r2",
     {{"QX4", 20}, {"QX4S", 20}, {"QXT", 20}}},
    {"R-axis@Scan Pos 3,1,TR3,SR3,0,0,0,S0r3",
     {{"QX4", 21}, {"QX4S", 21}, {"QXT", 21}}},
    {"R-axis@Scan Pos 4,1,TR4,SR4,0,0,0,S0r4",
     {{"QX4", 22}, {"QX4S", 22}, {"QXT", 22}}},
    {"R-axis@Scan Pos 5,1,TR5,SR5,0,0,0,S0r5",
     {{"QX4", 23}, {"QX4S", 23}, {"QXT", 23}}},
    {"T-axis@Scan Pos 1,1,TT1,ST1,0,0,0,S0t1",
     {{"QX4", 14}, {"QX4S", 14}, {"QXT", 14}}},
    {"T-axis@Scan Pos 2,1,TT2,ST2,0,0,0,S0t2",
     {{"QX4", 15}, {"QX4S", 15}, {"QXT", 15}}},
    {"T-axis@Scan Pos 3,1,TT3,ST3,0,0,0,S0t3",
     {{"QX4", 16}, {"QX4S", 16}, {"QXT", 16}}},
    {"T-axis@Scan Pos 4,1,TT4,ST4,0,0,0,S0t4",
     {{"QX4", 17}, {"QX4S", 17}, {"QXT", 17}}},
    {"T-axis@Scan Pos 5,1,TT5,ST5,0,0,0,S0t5",
     {{"QX4", 18}, {"QX4S", 18}, {"QXT", 18}}},
    {"X-axis@Scan Pos,1,RSX,SSX,0,0,0,S0x1",
     {{"QXT", 25}}},
    {"Z-axis@Scan Pos,1,RSZ,SSZ,0,0,0,S0z1",
     {{"QX4", 24}, {"QX4S", 24}, {"QXT", 24}}},
    {"Calibrated@Scannig@Position,3,SCP,SCP,0,0,0,S1_1",
     {{"QX7", 16}, {"QX8CV", 20}, {"QX7Y2", 17}}},
    {"Second Point,6,TSP,TSP,0,0,999999,S2_1",
     {{"QX7", 17}, {"QX8CV", 14}, {"QX9CV", 16}, {"QX7Y2", 18}}},
    {"Begin@Search@Position,1,RBS,SBS,0,0,0,S3_1",
     {{"QX4", 25}, {"QX4S", 25}, {"QXT", 26}}},
    {"Scannig@Sector,1,RCT,SCT,0,0,0,S3_1",
     {{"QX7", 18}, {"QX7Y2", 19}}},
    {"Retracted@Search@Position,1,RRS,SRS,0,0,0,S3_2",
     {{"QX4", 26}, {"QX4S", 26}, {"QXT", 27}}},
    {"Scannig@Extension,1,RER,SER,0,0,0,S3_2",
     {{"QX7", 19}, {"QX7Y2", 20}}},
    {"Search@Distance,1,RSD,SSD,0,0,0,S3_3",
     {{"QX4", 27}, {"QX4S", 27}, {"QXT", 28}}},
    {"Scannig@Sector,1,RCT,SCT,0,0,0,S3_4",
     {{"QX4", 28}, {"QX4S", 28}, {"QXT", 29}}},
    {"Scannig@Extension,1,RER,SER,0,0,0,S3_5",
     {{"QX4", 29}, {"QX4S", 29}, {"QXT", 30}}},
    {"Map,4,MAP,MAP,0,-1,1000,M1_1",
     {{"QX4S", 30}, {"QX7", 20}, {"QX8CV", 15}, {"QX9CV", 17}, {"QX7Y2", 21}}},
    {"Dropoff@Speed,1,TDS,SDS,0,-99999,999999,E1_1",
     {{"QX8CV", 16}}},
    {"Elevator@Number,1,REN,SEN,1,1,3,E1_1",
     {{"QX3E", 12}}},
    {"Dropoff@Acc,1,TDA,SDA,0,-99999,999999,E1_2",
     {{"QX8CV", 17}}},
    {"Elevator@Wafer,1,RLP,SLP,0,-99999,999999,E1_2",
     {{"QX3E", 13}}},
    {"Elevator@Cass.,1,RLH,SHP,0,-99999,999999,E1_3",
     {{"QX3E", 14}}},
    {"Tool Offset,7,RTM,STM,0,-99999,999999,E1_3",
     {{"QX8CV", 18}}},
    {"Elevator@Mapping,1,RMP,SMP,0,-99999,999999,E1_4",
     {{"QX3E", 15}}},
    {"Tool Motion,7,RTO,STO,0,-99999,999999,E1_4",
     {{"QX8CV", 19}}},
};
// clang-format on

const std::string kBodyA =
    "3@T@0001@R@0002@Z@0004@4@VacSensor1@0080@VacSensor2@0100@FwdSensor@0200@TopSensor@0400"
    "@3@CloseValue1@VacValue1@0001@CloseValue2@VacValue2@0002@BrakeZ@Brake Z@0004@1";
// Same as kBodyA except the three axis codes after T, R and Z.
const std::string kBodyQX4 =
    "3@T@8000@R@4000@Z@2000@4@VacSensor1@0080@VacSensor2@0100@FwdSensor@0200@TopSensor@0400"
    "@3@CloseValue1@VacValue1@0001@CloseValue2@VacValue2@0002@BrakeZ@Brake Z@0004@1";
// Each group opens with its count: 5 name@code pairs, then 7 name@code pairs, then 8 entries of
// three fields, ending in 1, just as kBodyA has 3, 4 and 3.
const std::string kBodyQX4P =
    "5@T@8000@R@4000@Z@2000@P@1000@V@0800"
    "@7@VacSensor1@0001@VacSensor2@0002@RotSensor1@0004@RotSensor2@0008@FwdSensor@0010"
    "@TopSensor@0020@PrealVacSens@0040"
    "@8@CloseValue1@VacValue1@0001@CloseValue2@VacValue2@0002@DownEE1@DownEE1@0004"
    "@DownEE2@DownEE2@0008@BrakeZ@Brake Z@0010@BrakeXY@Brake XY@0020@PwrRotEE@PwrRotEE@0040"
    "@PrealValve@PrealValve@0080@1";

// The expected value is ModelField + "@" + Body. ModelField need not equal Model: "InfoNamQX3PE"
// starts with "QX3E" and "InfoNamQX6SE" with "QX3".
struct TInfoNamExpectation {
  std::string Pointer;
  std::string Model;       // the key is "InfoNam" + Model
  std::string ModelField;  // the value's first field
  std::string Body;
};

// Only the QX3, QX3E, QX4 and QX4S series carry InfoNam keys. SectionsAndKeysStandInTheirOrder
// counts these entries per Pointer to know how many InfoNam keys follow LnDim.
const std::vector<TInfoNamExpectation> kInfoNam = {
    {"Ver_QX3;QX3P;QX6;QX6P", "QX3", "QX3", kBodyA},
    {"Ver_QX3;QX3P;QX6;QX6P", "QX3P", "QX3P", kBodyA},
    {"Ver_QX3;QX3P;QX6;QX6P", "QX6", "QX6", kBodyA},
    {"Ver_QX3;QX3P;QX6;QX6P", "QX6P", "QX6P", kBodyA},
    {"Ver_QX3E;QX3PE;QX6SE;QX6SPE", "QX3E", "QX3", kBodyA},
    {"Ver_QX3E;QX3PE;QX6SE;QX6SPE", "QX3PE", "QX3E", kBodyA},
    {"Ver_QX3E;QX3PE;QX6SE;QX6SPE", "QX6SE", "QX3", kBodyA},
    {"Ver_QX3E;QX3PE;QX6SE;QX6SPE", "QX6SPE", "QX3E", kBodyA},
    {"Ver_QX4;QX4P;QX4F;QX4PR", "QX4", "QX4", kBodyQX4},
    {"Ver_QX4;QX4P;QX4F;QX4PR", "QX4P", "QX4P", kBodyQX4P},
    {"Ver_QX4;QX4P;QX4F;QX4PR", "QX4F", "QX4F", kBodyA},
    {"Ver_QX4;QX4P;QX4F;QX4PR", "QX4PR", "QX4PR", kBodyA},
    {"Ver_QX4S;QX4SP", "QX4S", "QX4S", kBodyA},
    {"Ver_QX4S;QX4SP", "QX4SP", "QX4SP", kBodyA},
};

// The models a version pointer lists: "Ver_A;B;C" gives A, B, C.
std::vector<std::string> ModelsOf(const std::string& pointer) {
  // Example: "Ver_QX8;QX11" gives {"QX8", "QX11"}, and a pointer without ';' gives a single model.
  std::vector<std::string> models;
  // Skips the four characters of "Ver_" without checking that they are present.
  std::size_t start = 4;  // after "Ver_"
  while (true) {
    // For the last model find returns npos, so end - start is huge and substr simply takes the
    // rest of the text.
    const std::size_t end = pointer.find(';', start);
    models.push_back(pointer.substr(start, end - start));
    // Stops only after the last piece has been pushed, so the final model is never lost.
    if (end == std::string::npos) return models;
    start = end + 1;
  }
}

// The text as sections of keys, in file order, read without the production
// reader. Only meaningful once the line ends are known to be CR LF.
struct TRawSection {
  // Header is the whole bracketed line. Keys hold the text left of the first '=', with case and
  // any spaces kept.
  std::string Header;
  std::vector<std::string> Keys;
};

std::vector<TRawSection> RawSections(const std::string& text) {
  std::vector<TRawSection> sections;
  std::size_t start = 0;
  while (start < text.size()) {
    // A last line without CR LF gets npos here, so substr takes the rest and start jumps to the
    // end, closing the loop.
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 2;
    // Blank lines and lines starting with ';' carry no keys and are skipped.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      sections.push_back({line, {}});
    } else if (!sections.empty() && line.find('=') != std::string::npos) {
      sections.back().Keys.push_back(line.substr(0, line.find('=')));
    }
  }
  return sections;
}

// Folds ASCII letters only. Key lookups ignore case ("InfoNAM" reads the same as "InfoNam"), so a
// duplicate check has to compare folded names.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

TEST(DefaultConfigText, EveryLineEndsInCrLfAndNoBlankLineTrails) {
  const std::string& text = DefaultConfigText();
  // Needs at least two characters so that the size - 2 substring below is valid.
  ASSERT_GE(text.size(), 2u);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Each CR must be followed by LF, and each LF below must be preceded by CR, so the only line
      // end in the text is CR LF.
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR at " << i;
    }
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "lone LF at " << i;
    }
  }
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // The writer adds one more line end; the text itself must not end in a
  // blank line or the file would end in two.
  EXPECT_NE(text.substr(text.size() - 4), "\r\n\r\n");
  // rfind with position 0 can only match at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind("[Common]\r\n", 0), 0u) << "the text opens with [Common]";
}

TEST(DefaultConfigText, SectionsAndKeysStandInTheirOrder) {
  const std::vector<TRawSection> sections = RawSections(DefaultConfigText());
  // One [Common] section, then one section per profile in kProfiles order, which is file order.
  ASSERT_EQ(sections.size(), 1 + kProfiles.size());

  std::vector<std::string> commonKeys = {"DefTerminal", "DefName", "DefPort", "DefBaud",
                                         "StationsType"};
  // Port1 to Port16 here match the 16 presets that CommonEntriesHoldTheDefaults expects, and
  // FirmVer1 to FirmVer14 below match the 14 profiles.
  for (int n = 1; n <= 16; ++n) commonKeys.push_back("Port" + std::to_string(n));
  commonKeys.push_back("MoveCommands");
  for (int n = 1; n <= 14; ++n) commonKeys.push_back("FirmVer" + std::to_string(n));
  for (const char* code :
       {"0000", "0001", "0002", "0004", "0008", "0010", "0020", "0040", "0080", "0100", "0200"}) {
    commonKeys.push_back(std::string("RAI") + code);
  }
  EXPECT_EQ(sections[0].Header, "[Common]");
  EXPECT_EQ(sections[0].Keys, commonKeys);

  for (std::size_t i = 0; i < kProfiles.size(); ++i) {
    const TProfileExpectation& profile = kProfiles[i];
    const TRawSection& section = sections[i + 1];
    SCOPED_TRACE(profile.Short);
    EXPECT_EQ(section.Header, "[FirmVer: " + profile.Pointer + "]");

    // Axis, AnDim, LnDim, then the InfoNam block, then StatComm.
    std::size_t infoNamCount = 0;
    // Adding the bool counts 0 or 1 per entry, giving 4 for the QX3, QX3E and QX4 series, 2 for
    // QX4S and 0 for the rest.
    for (const TInfoNamExpectation& e : kInfoNam) infoNamCount += e.Pointer == profile.Pointer;
    std::vector<std::string> keys = {"Axis", "AnDim", "LnDim"};
    // Copies the actual InfoNam names, since their order is not fixed here. The bound on
    // Keys.size() keeps a short section from indexing past its end; the missing keys then show up
    // in the comparison below.
    for (std::size_t k = 3; k < 3 + infoNamCount && k < section.Keys.size(); ++k) {
      EXPECT_EQ(section.Keys[k].rfind("InfoNam", 0), 0u) << section.Keys[k];
      keys.push_back(section.Keys[k]);
    }
    // A referencing profile has one StatComm key. Any other has StatComm1 to StatCommN; QX3, for
    // instance, has StatComm1 to StatComm11.
    if (!profile.StatCommReference.empty()) {
      keys.push_back("StatComm");
    } else {
      for (std::size_t n = 1; n <= profile.RowCount; ++n) {
        keys.push_back("StatComm" + std::to_string(n));
      }
    }
    EXPECT_EQ(section.Keys, keys);

    // A repeated key would be silently shadowed by its first occurrence.
    std::set<std::string> distinct;
    for (const std::string& key : section.Keys) {
      // insert reports false on a name already seen, so a repeat in any case is reported.
      EXPECT_TRUE(distinct.insert(Lower(key)).second) << "repeated key " << key;
    }
  }
}

// The loaded configuration is static, so it is read once for all TEST_F cases below.
class DefaultConfigFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TTempDir>();
    // Adds the one extra line end the writer appends, so the file is exactly what the program
    // would write.
    dir_->Write(kIniFileName, DefaultConfigText() + "\r\n");
    config_ = std::make_unique<TConfiguration>(dir_->File(kIniFileName));
  }
  // Releases the two objects in the reverse order of their creation.
  static void TearDownTestSuite() {
    config_.reset();
    dir_.reset();
  }

  // Handing out only a const reference keeps the tests from changing the shared configuration.
  static const TConfiguration& Config() { return *config_; }

 private:
  static std::unique_ptr<test::TTempDir> dir_;
  static std::unique_ptr<TConfiguration> config_;
};

// Out-of-class definitions of the fixture's static members; they stay empty until SetUpTestSuite
// runs.
std::unique_ptr<test::TTempDir> DefaultConfigFile::dir_;
std::unique_ptr<TConfiguration> DefaultConfigFile::config_;

TEST_F(DefaultConfigFile, CommonEntriesHoldTheDefaults) {
  const std::pair<const char*, const char*> expected[] = {
      {"DefTerminal", "ON"},
      {"DefName", "DefTerminal"},
      {"DefPort", "1"},
      {"DefBaud", "9600"},
      {"StationsType", "1"},
      {"Port1", "COM1,9600,8,1"},
      {"Port2", "COM1,38400,8,1"},
      {"Port3", "COM2,9600,8,1"},
      {"Port4", "COM2,38400,8,1"},
      {"Port5", "COM3,9600,8,1"},
      {"Port6", "COM3,38400,8,1"},
      {"Port7", "COM4,9600,8,1"},
      {"Port8", "COM4,38400,8,1"},
      {"Port9", "TCP/IP/FTP,192.168.1.100,3000"},
      {"Port10", "TCP/IP/FTP,192.168.1.101,3000"},
      {"Port11", "AUTO, Auto connect"},
      {"Port12", "SECSI,COM1,9600,8,1"},
      {"Port13", "SECSI,COM2,9600,8,1"},
      {"Port14", "SECSI,TCP/IP,192.168.1.102,3000"},
      {"Port15", "SECSI,AUTO, Auto connect"},
      {"Port16", "TCP/IP,192.168.1.103,22001"},
      {"MoveCommands",
       "_CA,_FE,_HM,_JG,ALN,BAL,CCD,CLS,CLZ,GET,GTP,HOM,MMP,MOF,MPB,MPL,MPP,MPR,MPV,MPZ,MRP,MRZ,"
       "MSC,MTA,MTC,MTP,MTS,MTZ,MVA,MVP,MVR,MVS,MVT,MVV,MZR,PTP,PUT,RDW,ROT,RTA,RTR,RUP,SC1,SC2,"
       "SC3,SC4,SC5,SCF,SCN,SWD,TLT,TLX,TLY"},
      {"RAI0000", "Successful prealigning"},
      {"RAI0001", "CCD data time out"},
      {"RAI0002", "Encoder index latching time out"},
      {"RAI0004", "Speed reaching time out"},
      {"RAI0008", "Sinhronization time out"},
      {"RAI0010", "Too many flats"},
      {"RAI0020", "No flats found"},
      {"RAI0040", "Compensation limit reached"},
      {"RAI0080", "Prealigner data not valid"},
      {"RAI0100", "Noisy data"},
      {"RAI0200", "Vacuum error"},
  };
  // Each mismatch is reported with its key, so one bad entry does not hide the others.
  for (const auto& [key, value] : expected) EXPECT_EQ(Config().ReadCommon(key), value) << key;

  // One preset per PortN key.
  EXPECT_EQ(Config().Presets().size(), 16u);
  EXPECT_EQ(Config().MoveCommands(), kDefaultMoveCommands);
  EXPECT_EQ(Config().StationMapSize(), 8);
}

TEST_F(DefaultConfigFile, NetworkPresetsPointIntoAPrivateNetwork) {
  for (const std::string& preset : Config().Presets()) {
    const std::size_t at = preset.find("TCP/IP");
    if (at == std::string::npos) continue;
    const std::size_t address = preset.find(',', at) + 1;
    // Compares only the first eight characters, so any host in 192.168.x.x passes.
    EXPECT_EQ(preset.compare(address, 8, "192.168."), 0) << preset;
  }
}

TEST_F(DefaultConfigFile, FirmwareIndexListsEverySeries) {
  // This order follows the FirmVer keys and differs from the section order in kProfiles.
  const std::pair<const char*, const char*> expected[] = {
      {"Ver_QX3;QX3P;QX6;QX6P", "QX3/QX6 Series"},
      {"Ver_QX3E;QX3PE;QX6SE;QX6SPE", "QX3E/QX6E Series"},
      {"Ver_QX4;QX4P;QX4F;QX4PR", "QX4 Series"},
      {"Ver_QX4S;QX4SP", "QX4S Series"},
      {"Ver_QX7;QX7P;QX7E;QX7PE", "QX7 Series"},
      {"Ver_QX7Y;QX7YP;QX7YE;QX10Y;QX10YP;QX103Y;QX103YP", "QX7Y Series"},
      {"Ver_QX7Y2;QX7Y2P;QX10Y2;QX10Y2P", "QX7Y2/QX10Y2 Series"},
      {"Ver_QX8;QX11", "QX8/QX11 Series"},
      {"Ver_QX8Y;QX8YP;QX8YFP;QX8YE;QX8YPE;QX11Y;QX11YP", "QX8Y/QX11Y Series"},
      {"Ver_QX8Y2;QX8Y2P;QX11Y2;QX11Y2P", "QX8Y2/QX11Y2 Series"},
      {"Ver_QXT;QXTP", "QXT Series"},
      {"Ver_QX7X;QX7XP", "Corvelle (QX7X)"},
      {"Ver_QX8CV;QX8CVP", "Corvelle Atmospheric"},
      {"Ver_QX9CV;QX9CVP", "Corvelle Vacuum"},
  };
  const std::vector<TFirmwareIndexEntry> index = Config().FirmwareIndex();
  // One index entry per FirmVerN key, in key order.
  ASSERT_EQ(index.size(), std::size(expected));
  for (std::size_t i = 0; i < index.size(); ++i) {
    const auto& [pointer, name] = expected[i];
    // Keys are 1-based, so FirmVer1 pairs with index[0].
    const std::string key = "FirmVer" + std::to_string(i + 1);
    // The stored value is the pointer and the name joined by a comma, and FirmwareIndex must give
    // back both parts.
    EXPECT_EQ(Config().ReadCommon(key), std::string(pointer) + "," + name) << key;
    EXPECT_EQ(index[i].VersionPointer, pointer) << key;
    EXPECT_EQ(index[i].VersionName, name) << key;
  }
}

TEST_F(DefaultConfigFile, ProfilesKeepTheirOwnAxesAndScales) {
  for (const TProfileExpectation& profile : kProfiles) {
    SCOPED_TRACE(profile.Short);
    EXPECT_EQ(Config().ReadProfileKey(profile.Pointer, "Axis"), profile.Axis);
    EXPECT_EQ(Config().ReadProfileKey(profile.Pointer, "AnDim"), profile.AnDim);
    EXPECT_EQ(Config().ReadProfileKey(profile.Pointer, "LnDim"), profile.LnDim);
    // A profile with rows of its own has no StatComm key, which reads as empty.
    EXPECT_EQ(Config().ReadProfileKey(profile.Pointer, "StatComm"), profile.StatCommReference);

    // For a referencing profile the rows come from the profile named in StatComm.
    const std::vector<std::string> rows = Config().StationParameterRows(profile.Pointer);
    EXPECT_EQ(rows.size(), profile.RowCount);
    if (!profile.StatCommReference.empty()) {
      // Rows come from the referenced profile alone; none of its own.
      EXPECT_EQ(rows, Config().StationParameterRows(profile.StatCommReference));
      // A referencing profile must not also hold numbered rows of its own.
      EXPECT_EQ(Config().ReadProfileKey(profile.Pointer, "StatComm1"), "");
    }
  }
}

TEST_F(DefaultConfigFile, EveryStationRowStandsInItsPlace) {
  // Only the profiles with rows of their own; referencing profiles are covered by
  // ProfilesKeepTheirOwnAxesAndScales.
  std::map<std::string, std::vector<std::string>> rowsOf;  // short name -> rows, own only
  for (const TProfileExpectation& profile : kProfiles) {
    if (profile.StatCommReference.empty()) {
      rowsOf[profile.Short] = Config().StationParameterRows(profile.Pointer);
    }
  }
  // QX3, QX3E, QX4, QX4S, QXT, QX7, QX8CV, QX9CV and QX7Y2.
  ASSERT_EQ(rowsOf.size(), 9u);

  std::map<std::string, std::set<std::size_t>> placed;
  for (const TRowExpectation& row : kRows) {
    for (const TRowPlace& place : row.Places) {
      // A place under a referencing or unknown profile stops the test, because operator[] below
      // would otherwise add an empty entry.
      ASSERT_TRUE(rowsOf.count(place.Profile)) << place.Profile;
      const std::vector<std::string>& rows = rowsOf[place.Profile];
      // Two table rows claiming the same StatComm number of one profile would make the coverage
      // count below wrong.
      EXPECT_TRUE(placed[place.Profile].insert(place.Number).second)
          << place.Profile << " (" << place.Number << ") twice in the table";
      // A number past the profile's row count is reported instead of being indexed.
      if (place.Number > rows.size()) {
        ADD_FAILURE() << place.Profile << " has no StatComm" << place.Number;
      } else {
        // Number is 1-based, hence the - 1.
        EXPECT_EQ(rows[place.Number - 1], row.Text) << place.Profile << " StatComm" << place.Number;
      }
    }
  }
  // No profile holds a row that the table does not put there.
  for (const auto& [profile, rows] : rowsOf) {
    // Every placed number is distinct and in range, so equal counts mean every row is claimed.
    // QX3's 11 rows are placed at 1 to 11.
    EXPECT_EQ(placed[profile].size(), rows.size()) << profile;
  }
}

TEST_F(DefaultConfigFile, InfoNamEntriesDescribeTheirModels) {
  for (const TInfoNamExpectation& e : kInfoNam) {
    // ModelField + "@" + Body, e.g. "QX3E@" + kBodyA for QX3PE.
    const std::string value = e.ModelField + "@" + e.Body;
    EXPECT_EQ(Config().ReadProfileKey(e.Pointer, "InfoNam" + e.Model), value) << e.Model;
    // The diagnostic window spells the key in capitals.
    EXPECT_EQ(Config().ReadProfileKey(e.Pointer, "InfoNAM" + e.Model), value) << e.Model;
  }
  // Every other model of every series has none.
  for (const TProfileExpectation& profile : kProfiles) {
    // Every model of the pointer is checked, including the base model and its variants.
    for (const std::string& model : ModelsOf(profile.Pointer)) {
      bool listed = false;
      for (const TInfoNamExpectation& e : kInfoNam) {
        // A model counts as listed only under its own pointer.
        listed = listed || (e.Pointer == profile.Pointer && e.Model == model);
      }
      if (!listed) {
        // The whole QX7 series, for example, has no InfoNam entries, so all four of its models
        // must read empty.
        EXPECT_EQ(Config().ReadProfileKey(profile.Pointer, "InfoNam" + model), "") << model;
      }
    }
  }
}

}  // namespace
}  // namespace rr
