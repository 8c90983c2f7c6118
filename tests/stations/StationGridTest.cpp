// The stations table as text: columns per profile, rows to stations and
// back, the Enter rules, names that stay unique, the form's layout and the
// station clipboard shared by windows.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/ByteStream.h"
#include "common/Constants.h"
#include "config/Configuration.h"
#include "stations/StationClipboard.h"
#include "stations/StationForm.h"
#include "stations/StationGrid.h"
#include "stations/Stations.h"
#include "support/TestHost.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kQX7 = "Ver_QX7;QX7P;QX7E;QX7PE";
constexpr const char* kQX7Y = "Ver_QX7Y;QX7YP;QX7YE;QX10Y;QX10YP;QX103Y;QX103YP";
constexpr const char* kQX4 = "Ver_QX4;QX4P;QX4F;QX4PR";

std::string WithStationsType(int type) {
  std::string text = DefaultConfigText();
  const auto at = text.find("StationsType=1");
  text.replace(at, 14, "StationsType=" + std::to_string(type));
  return text;
}

class StationGridTest : public ::testing::Test {
 protected:
  StationGridTest() : config(TConfiguration::FromText(DefaultConfigText())) {
    host.SetConfiguration(config.get());
  }
  ~StationGridTest() override { host.SetConfiguration(nullptr); }

  std::unique_ptr<TStationsObject> Stations(const std::string& pointer,
                                            const std::vector<std::string>& names = {}) {
    auto stations = std::make_unique<TStationsObject>(*config, pointer);
    for (const std::string& name : names) {
      stations->AddStation(name);
      stations->SetDefaults(stations->Count() - 1);
    }
    return stations;
  }
  // A table showing `stations`, as the window keeps it.
  static TStationGrid GridOf(const TStationsObject& stations) {
    TStationGrid grid;
    SetupGridColumns(grid, stations.Rows);
    RefreshGrid(grid, stations);
    return grid;
  }
  static Strings Names(const TStationsObject& stations) {
    Strings names;
    for (int i = 0; i < stations.Count(); ++i) names.push_back(stations.Get(i).Name());
    return names;
  }
  static Strings RowNames(const TStationGrid& grid, int col) {
    Strings names;
    for (int row = 1; row < grid.RowCount(); ++row) names.push_back(grid.Cell(col, row));
    return names;
  }
  static std::string FileOf(const TStationsObject& stations) {
    TByteWriter out;
    stations.SaveToStream(out);
    return out.Data();
  }

  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
};

TEST(StationGridTextTest, FieldsKeepTheirPlaceAndHeadersLoseTheFirstAmpersand) {
  const std::vector<std::pair<std::string, Strings>> fields = {
      {"100,,300", {"100", "", "300"}},
      {"", {""}},
      {",,", {"", "", ""}},
      {"1,2,3,4,", {"1", "2", "3", "4", ""}},
      {"7", {"7"}},
  };
  for (const auto& [text, expected] : fields) EXPECT_EQ(SplitFields(text, ','), expected) << text;

  EXPECT_EQ(HeaderText("Pickup@&Coordinates"), "Pickup@Coordinates");
  EXPECT_EQ(HeaderText("A&&B"), "A&B");
  EXPECT_EQ(HeaderLines("Vacuum@Search@Time out"), (Strings{"Vacuum", "Search", "Time out"}));
  EXPECT_EQ(HeaderLines("Station@Name"), (Strings{"Station", "Name"}));

  const std::vector<std::pair<int, int>> widths = {{1, 60}, {2, 200}, {3, 240}, {4, 240},
                                                   {5, 120}, {6, 120}, {7, 60}, {0, 60}};
  for (const auto& [kind, width] : widths) EXPECT_EQ(ParamColumnWidth(kind), width) << kind;
}

// Every profile of the default configuration: two name columns, then one
// column per row of the profile (its own or the one it refers to).
TEST_F(StationGridTest, EveryProfileHasAColumnPerParameter) {
  const std::map<std::string, int> columns = {
      {"Ver_QX3;QX3P;QX6;QX6P", 13},
      {"Ver_QX3E;QX3PE;QX6SE;QX6SPE", 17},
      {kQX4, 31},
      {"Ver_QX4S;QX4SP", 32},
      {kQX7, 22},
      {kQX7Y, 22},
      {"Ver_QX7Y2;QX7Y2P;QX10Y2;QX10Y2P", 23},
      {"Ver_QX8;QX11", 22},
      {"Ver_QX8Y;QX8YP;QX8YFP;QX8YE;QX8YPE;QX11Y;QX11YP", 22},
      {"Ver_QX8Y2;QX8Y2P;QX11Y2;QX11Y2P", 23},
      {"Ver_QXT;QXTP", 32},
      {"Ver_QX7X;QX7XP", 22},
      {"Ver_QX8CV;QX8CVP", 22},
      {"Ver_QX9CV;QX9CVP", 19},
  };
  ASSERT_EQ(config->FirmwareIndex().size(), columns.size());
  for (const TFirmwareIndexEntry& entry : config->FirmwareIndex()) {
    auto stations = Stations(entry.VersionPointer, {"A"});
    const TStationGrid grid = GridOf(*stations);
    ASSERT_EQ(grid.ColCount(), columns.at(entry.VersionPointer)) << entry.VersionPointer;
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cell(0, 0), "Station@Name");
    EXPECT_EQ(grid.Cell(1, 0), "Station@Name");
    EXPECT_EQ(grid.ColWidth(0), 40);
    EXPECT_EQ(grid.ColWidth(1), 40);
    for (std::size_t k = 0; k < stations->Rows.size(); ++k) {
      const int col = 2 + static_cast<int>(k);
      EXPECT_EQ(grid.Cell(col, 0), HeaderText(stations->Rows[k].Param.Name));
      EXPECT_EQ(grid.ColWidth(col), ParamColumnWidth(stations->Rows[k].Param.Kind));
    }
  }

  // The QX7 columns one by one.
  const TStationGrid grid = GridOf(*Stations(kQX7, {"STA1"}));
  const Strings headers = {"Pickup@Coordinates", "Pickup@Speed", "Pickup@Acceleration", "Delay",
                           "End@Effector@Number", "End@Effector@Orientation",
                           "Vacuum@Search@Time out", "Stroke", "Pickup@Offset",
                           "Number@of Slots", "Pitch", "Cassete@Depth", "Retracted@Position",
                           "Diameter@Offset", "Deflection@Compensation",
                           "Calibrated@Scannig@Position", "Second Point", "Scannig@Sector",
                           "Scannig@Extension", "Map"};
  const std::vector<int> widths = {200, 60, 60, 60, 60, 60, 60, 60, 60, 60,
                                   60,  60, 60, 60, 120, 240, 120, 60, 60, 240};
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(grid.Cell(2 + k, 0), headers[static_cast<std::size_t>(k)]);
    EXPECT_EQ(grid.ColWidth(2 + k), widths[static_cast<std::size_t>(k)]);
  }
  // The row of a new station: its defaults, cells joined line by line.
  EXPECT_EQ(grid.Cell(0, 1), "STA1");
  EXPECT_EQ(grid.Cell(1, 1), "STA1");
  EXPECT_EQ(grid.Cell(2, 1), "0,0,0,0,0");
  EXPECT_EQ(grid.Cell(3, 1), "400");
  EXPECT_EQ(grid.Cell(16, 1), "0,0,0");
  EXPECT_EQ(grid.Cell(17, 1), "1,0,0,0,0,0,2,0,0,0,0,0,3,0,0,0,0,0");
  EXPECT_EQ(grid.Cell(21, 1), "1,-,0,2,-,0,3,-,0,4,-,0,5,-,0,6,-,0,7,-,0,8,-,0");
  EXPECT_EQ(RowNames(grid, 1), (Strings{"STA1", ""}));
}

// Edited rows back into the stations: each case is the text of one column
// of station STA1 and the cells it must give.
TEST_F(StationGridTest, RowsGoBackIntoTheirStationsFieldForField) {
  struct Case {
    int param;
    std::string text;
    Strings cells;
  };
  const std::vector<Case> cases = {
      // Empty middle fields stay in their place: the third axis keeps 300.
      {0, "100,,300,,", {"100", "", "300", "", ""}},
      {0, "100,,300", {"100", "", "300", "", ""}},
      // Four values for five axes: the fifth coordinate is empty.
      {0, "1,2,3,4", {"1", "2", "3", "4", ""}},
      {0, "-1250,35000,0,7,8", {"-1250", "35000", "0", "7", "8"}},
      // A single value is the whole text, commas and all, cut to 12.
      {1, "12,5", {"12,5"}},
      {1, "1234567890123456", {"123456789012"}},
      {1, "", {""}},
      // Deflection: Z, Z1, Z2.
      {14, ",,9", {"", "", "9"}},
      // Scanning: three lines of six.
      {15,
       "1,10,,30,40,50,2,11,21,31,41,51,3,,,,,",
       {"1", "10", "", "30", "40", "50", "2", "11", "21", "31", "41", "51", "3", "", "", "", "",
        ""}},
      // A map entry on line 2, the other lines as they were typed.
      {19,
       "1,-,0,2,STA2,3",
       {"1", "-", "0", "2", "STA2", "3", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
        "", "", "", ""}},
  };
  for (const Case& c : cases) {
    auto stations = Stations(kQX7, {"STA1", "STA2"});
    TStationGrid grid = GridOf(*stations);
    grid.SetCell(2 + c.param, 1, c.text);
    GridRowToStation(grid, *stations, 0);
    EXPECT_EQ(stations->Get(0).Param(c.param).Cells(), c.cells) << c.text;
    // And the station's row shows the same text again, field for field.
    TStationGrid shown = GridOf(*stations);
    std::string joined;
    for (std::size_t i = 0; i < c.cells.size(); ++i) joined += (i ? "," : "") + c.cells[i];
    EXPECT_EQ(shown.Cell(2 + c.param, 1), joined) << c.text;
  }
}

TEST_F(StationGridTest, ARowWithoutANameOrWithATakenNameKeepsItsStationsName) {
  auto stations = Stations(kQX7, {"STA1", "STA2"});
  TStationGrid grid = GridOf(*stations);
  // No name: nothing happens to the station.
  grid.SetCell(1, 2, "");
  grid.SetCell(3, 2, "999");
  GridRowToStation(grid, *stations, 1);
  EXPECT_EQ(stations->Get(1).Name(), "STA2");
  EXPECT_EQ(stations->GetValue(1, 1, 1, 1), "400");
  // The name of the other station: the row shows its own name again.
  grid.SetCell(1, 2, "STA1");
  GridRowToStation(grid, *stations, 1);
  EXPECT_EQ(Names(*stations), (Strings{"STA1", "STA2"}));
  EXPECT_EQ(grid.Cell(1, 2), "STA2");
  EXPECT_EQ(grid.Cell(0, 2), "STA2");
  EXPECT_EQ(stations->GetValue(1, 1, 1, 1), "999");
  // A new name is taken.
  grid.SetCell(1, 2, "PM1");
  GridRowToStation(grid, *stations, 1);
  EXPECT_EQ(Names(*stations), (Strings{"STA1", "PM1"}));
}

TEST_F(StationGridTest, TheTableRebuildsTheStationsWithUniqueNames) {
  auto stations = Stations(kQX7, {"A", "B", "C", "D"});
  TStationGrid grid = GridOf(*stations);
  grid.SetCell(1, 1, "A2");   // renamed
  grid.SetCell(1, 2, "");     // name wiped: B again
  grid.SetCell(1, 3, "A2");   // the name of row 1: C again
  grid.SetCell(1, 4, "C");    // C, which row 3 has by then: D again
  grid.SetCell(2, 4, "5,6,7,8,9");
  GridToStations(grid, *stations);
  EXPECT_EQ(Names(*stations), (Strings{"A2", "B", "C", "D"}));
  EXPECT_EQ(RowNames(grid, 1), (Strings{"A2", "B", "C", "D", ""}));
  // The shown copy follows only where the table had to change the name.
  EXPECT_EQ(RowNames(grid, 0), (Strings{"A", "B", "C", "D", ""}));
  EXPECT_EQ(stations->Get(3).Param(0).Cells(), (Strings{"5", "6", "7", "8", "9"}));

  // Rows whose stations have no name to fall back on: "?", "?_2".
  auto fresh = Stations(kQX7);
  TStationGrid table = GridOf(*fresh);
  table.SetRowCount(4);
  table.SetCell(1, 1, "X");
  table.SetCell(1, 2, "X");
  table.SetCell(1, 3, "X");  // the last row, never confirmed
  GridToStations(table, *fresh);
  EXPECT_EQ(Names(*fresh), (Strings{"X", "?", "?_2"}));
  EXPECT_EQ(RowNames(table, 1), (Strings{"X", "?", "?_2", ""}));
  EXPECT_EQ(table.RowCount(), 5);
}

TEST_F(StationGridTest, ANameTypedIntoTheLastRowIsNotLost) {
  auto stations = Stations(kQX7, {"A"});
  TStationGrid grid = GridOf(*stations);
  grid.SetCell(1, 2, "NEW");
  grid.SetCell(3, 2, "555");  // typed beside it; the rest take the defaults
  GridToStations(grid, *stations);
  ASSERT_EQ(Names(*stations), (Strings{"A", "NEW"}));
  EXPECT_EQ(stations->GetValue(1, 1, 1, 1), "555");
  EXPECT_EQ(stations->GetValue(1, 2, 1, 1), "400");
  EXPECT_EQ(stations->GetValue(1, 19, 2, 2), "-");
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(RowNames(grid, 1), (Strings{"A", "NEW", ""}));
  EXPECT_EQ(grid.Cell(4, 2), "400");

  // The same name as a station above: made unique.
  grid.SetCell(1, 3, "A");
  GridToStations(grid, *stations);
  EXPECT_EQ(Names(*stations), (Strings{"A", "NEW", "?"}));
}

TEST_F(StationGridTest, EnterInTheNameColumn) {
  struct Case {
    const char* what;
    Strings names;  // the stations
    std::vector<std::tuple<int, int, std::string>> edits;  // col, row, text
    int row;                                                // where Enter is pressed
    TNameEntry entry;
    Strings stationsAfter;
    Strings rowsAfter;
  };
  const std::vector<Case> cases = {
      {"a name in the empty last row of an empty table",
       {},
       {{1, 1, "STA1"}},
       1,
       TNameEntry::Created,
       {"STA1"},
       {"STA1", ""}},
      {"a name below an empty row",
       {"A", "B"},
       {{1, 1, ""}, {1, 3, "C"}},
       3,
       TNameEntry::BelowEmpty,
       {"A", "B"},
       {"", "B", ""}},
      {"renaming row 2 to the name of row 1",
       {"A", "B"},
       {{1, 2, "A"}},
       2,
       TNameEntry::Duplicate,
       {"A", "B"},
       {"A", "B", ""}},
      {"the name of a later row typed into the last row",
       {"A", "B", "C"},
       {{1, 4, "C"}},
       4,
       TNameEntry::Duplicate,
       {"A", "B", "C"},
       {"A", "B", "C", ""}},
      {"a new name on the last station's row whose first cell is empty",
       {"A", "B"},
       {{1, 2, "B2"}, {2, 2, ""}},
       2,
       TNameEntry::Accepted,
       {"A", "B"},
       {"A", "B2", ""}},
      {"a rename to a free name", {"A", "B"}, {{1, 1, "Z"}}, 1, TNameEntry::Accepted, {"A", "B"},
       {"Z", "B", ""}},
  };
  for (const Case& c : cases) {
    auto stations = Stations(kQX7, c.names);
    TStationGrid grid = GridOf(*stations);
    for (const auto& [col, row, text] : c.edits) grid.SetCell(col, row, text);
    EXPECT_EQ(EnterStationName(grid, *stations, c.row), c.entry) << c.what;
    EXPECT_EQ(Names(*stations), c.stationsAfter) << c.what;
    EXPECT_EQ(RowNames(grid, 1), c.rowsAfter) << c.what;
    EXPECT_EQ(grid.Cell(0, c.row), grid.Cell(1, c.row)) << c.what;
  }

  // The station made on the last row has the profile's defaults and the
  // table three rows: header, STA1, empty.
  auto stations = Stations(kQX7);
  TStationGrid grid = GridOf(*stations);
  grid.SetCell(1, 1, "STA1");
  ASSERT_EQ(EnterStationName(grid, *stations, 1), TNameEntry::Created);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.Cell(3, 1), "400");
  EXPECT_EQ(stations->GetValue(0, 15, 2, 1), "2");
}

TEST_F(StationGridTest, PastedStationsGetAFreeName) {
  auto stations = Stations(kQX7, {"A", "?"});
  const TStationGrid grid = GridOf(*stations);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"B", "B"}, {"", "?_2"}, {"A", "?_2"}, {"?", "?_2"}};
  for (const auto& [answer, name] : cases) EXPECT_EQ(PasteStationName(grid, answer), name) << answer;
  auto plain = Stations(kQX7, {"A"});
  EXPECT_EQ(PasteStationName(GridOf(*plain), ""), "?");
  EXPECT_EQ(PasteStationName(GridOf(*plain), "A"), "?");
  EXPECT_EQ(PasteStationName(GridOf(*plain), std::string(120, 'N')), std::string(100, 'N'));
}

TEST_F(StationGridTest, TheClipboardPastesOnlyIntoStationsOfTheSameShape) {
  auto source = Stations(kQX7, {"STA1"});
  source->SetValue(0, 0, "-1250", 1, 3);
  source->SetValue(0, 15, "77", 2, 4);
  TStationClipboard clipboard;
  EXPECT_TRUE(clipboard.Empty());
  clipboard.Copy(*source, 0);
  ASSERT_FALSE(clipboard.Empty());
  EXPECT_EQ(clipboard.ProfilePointer(), kQX7);

  // Another window of the same profile: the very cells.
  auto same = Stations(kQX7, {"X"});
  ASSERT_TRUE(clipboard.Paste(*same, "COPY"));
  ASSERT_EQ(Names(*same), (Strings{"X", "COPY"}));
  TByteWriter original, pasted;
  source->Get(0).SaveToStream(original);
  same->Get(1).SaveToStream(pasted);
  EXPECT_EQ(pasted.Data().substr(5), original.Data().substr(5));

  // Other rows (QX4), or the same rows on other axes (QX7Y): refused
  // whole, nothing added and nothing thrown.
  for (const char* pointer : {kQX4, kQX7Y}) {
    auto other = Stations(pointer, {"Y"});
    const std::string before = FileOf(*other);
    EXPECT_FALSE(clipboard.Fits(*other)) << pointer;
    EXPECT_FALSE(clipboard.Paste(*other, "COPY")) << pointer;
    EXPECT_EQ(FileOf(*other), before) << pointer;
  }

  // The copy is the station as it was: later edits of the source do not
  // reach it, and closing the source's window does not either.
  source->SetValue(0, 0, "1", 1, 3);
  source.reset();
  auto target = Stations(kQX7);
  ASSERT_TRUE(clipboard.Paste(*target, "AGAIN"));
  EXPECT_EQ(target->GetValue(0, 0, 1, 3), "-1250");
}

TEST_F(StationGridTest, ACloneIsAnIndependentCopy) {
  auto stations = Stations(kQX7, {"A", "B"});
  stations->SetValue(1, 0, "42", 1, 2);
  auto clone = CloneStations(*stations);
  EXPECT_EQ(FileOf(*clone), FileOf(*stations));
  EXPECT_EQ(clone->Axes, stations->Axes);
  EXPECT_EQ(clone->LnDim, stations->LnDim);
  clone->SetValue(1, 0, "43", 1, 2);
  clone->RemoveStation(0);
  EXPECT_EQ(stations->GetValue(1, 0, 1, 2), "42");
  EXPECT_EQ(stations->Count(), 2);
}

// --- The form ---

class TFakeForm : public TStationFormCells {
 public:
  std::optional<std::string> Cell(int place, int col, int row) const override {
    const auto it = cells.find({place, col, row});
    if (it == cells.end()) return std::nullopt;
    return it->second;
  }
  void SetCell(int place, int col, int row, const std::string& text) override {
    cells[{place, col, row}] = text;
  }
  std::map<std::tuple<int, int, int>, std::string> cells;
};

TEST_F(StationGridTest, TheFormIsLaidOutForTheProfile) {
  auto stations = Stations(kQX7);
  const TFormLayout layout = LayoutControls(*stations, {});
  EXPECT_EQ(layout.Error, "");
  EXPECT_EQ(layout.StatusText, std::string("Stations format: ") + kQX7 + " ");
  Strings visible;
  for (std::size_t i = 0; i < layout.Visible.size(); ++i) {
    if (layout.Visible[i]) visible.push_back(StationFormPlaces()[i].Place);
  }
  EXPECT_EQ(visible, (Strings{"P1_1", "P2_1", "P2_2", "P2_3", "P3_1", "P3_2", "P3_3", "P4_1", "P4_2",
                              "C1_1", "C1_2", "C1_3", "C1_4", "C1_5", "C2_1", "S2_1", "S3_1",
                              "S3_2", "S1_1", "M1_1"}));
  const int coordinates = FindFormPlace("P1_1");
  EXPECT_EQ(stations->Rows[0].Param.ValueControl, coordinates);
  EXPECT_EQ(stations->Rows[0].Param.LabelControl, coordinates);
  EXPECT_EQ(layout.Captions[static_cast<std::size_t>(FindFormPlace("P3_3"))],
            "Vacuum Search Time out");
  EXPECT_EQ(ValueName(StationFormPlaces()[static_cast<std::size_t>(coordinates)]), "gP1_1");
  EXPECT_EQ(LabelName(StationFormPlaces()[static_cast<std::size_t>(coordinates)]), "lP1_1");
  EXPECT_TRUE(layout.ShowS1Panel);
  EXPECT_TRUE(layout.ShowS2Panel);
  EXPECT_TRUE(layout.ShowC2Panel);
  EXPECT_FALSE(layout.ShowS0Panel);
  EXPECT_TRUE(layout.ShowMapping);
  EXPECT_FALSE(layout.ShowMisc);

  struct GridCase {
    const char* pointer;
    const char* grid;
    int cols, rows;
    Strings headers;
  };
  const std::vector<GridCase> grids = {
      {kQX7, "gP1_1", 5, 2, {"T", "R", "Z", "Z1", "Z2"}},
      {kQX7, "gS1_1", 6, 4, {"", "T", "R", "Z", "Z1", "Z2"}},
      {kQX7, "gS2_1", 3, 2, {"T", "R", "Z"}},
      {kQX7, "gC2_1", 3, 2, {"Z", "Z1", "Z2"}},
      {kQX7, "gM1_1", 3, 9, {"", "Station", "Trajectory"}},
      // The axis named Y shows as G on the pickup grid only.
      {kQX7Y, "gP1_1", 6, 2, {"T", "R", "G", "Z", "Z1", "Z2"}},
      {kQX7Y, "gS1_1", 7, 4, {"", "T", "R", "Y", "Z", "Z1", "Z2"}},
      {kQX7Y, "gS2_1", 4, 2, {"T", "R", "Y", "Z"}},
      {"Ver_QX7Y2;QX7Y2P;QX10Y2;QX10Y2P", "gS1_1", 7, 4, {"", "T", "R", "Y", "Z", "Z1", "Z2"}},
      {"Ver_QX7Y2;QX7Y2P;QX10Y2;QX10Y2P", "gS2_1", 4, 2, {"T", "R", "Y", "Z"}},
  };
  for (const GridCase& c : grids) {
    auto profile = Stations(c.pointer);
    const TFormLayout laid = LayoutControls(*profile, {});
    const TFormGridShape* shape = laid.Grid(c.grid);
    ASSERT_NE(shape, nullptr) << c.grid;
    EXPECT_EQ(shape->Cols, c.cols) << c.pointer << " " << c.grid;
    EXPECT_EQ(shape->Rows, c.rows) << c.pointer << " " << c.grid;
    EXPECT_EQ(shape->Headers, c.headers) << c.pointer << " " << c.grid;
  }

  // Mapping and Misc only for profiles that have them; a QX4 has scan
  // positions and no map.
  const TFormLayout qx4 = LayoutControls(*Stations(kQX4), {});
  EXPECT_TRUE(qx4.ShowS0Panel);
  EXPECT_FALSE(qx4.ShowMapping);
  EXPECT_FALSE(qx4.ShowMisc);
  EXPECT_TRUE(LayoutControls(*Stations("Ver_QX3E;QX3PE;QX6SE;QX6SPE"), {}).ShowMisc);
  // Controls once shown stay shown for the next profile.
  const TFormLayout after = LayoutControls(*Stations(kQX7), qx4.Visible);
  EXPECT_TRUE(after.ShowS0Panel);
  EXPECT_TRUE(after.ShowMapping);

  // Longer maps.
  for (const auto& [type, rows] : {std::pair{2, 17}, std::pair{3, 33}}) {
    auto longer = TConfiguration::FromText(WithStationsType(type));
    TStationsObject maps(*longer, kQX7);
    EXPECT_EQ(LayoutControls(maps, {}).Grid("gM1_1")->Rows, rows);
  }
}

TEST_F(StationGridTest, APlaceTheFormLacksStopsTheLayoutThere) {
  auto odd = TConfiguration::FromText(
      "[Common]\r\nFirmVer1=Ver_ZZ;ZZP,Odd\r\n[FirmVer: Ver_ZZ;ZZP]\r\nAxis=T R Z\r\n"
      "StatComm1=Speed,1,RPS,SPS,400,0,999999,P2_1\r\n"
      "StatComm2=Odd,1,ROD,SOD,0,0,1,Q9_9\r\n"
      "StatComm3=Delay,1,RDL,DLY,0,0,999999,P2_3\r\n");
  TStationsObject stations(*odd, "Ver_ZZ");
  const TFormLayout layout = LayoutControls(stations, {});
  EXPECT_EQ(layout.Error, "Station parameter 2 (Odd): the form has no place \"Q9_9\".");
  EXPECT_EQ(stations.Rows[0].Param.ValueControl, FindFormPlace("P2_1"));
  EXPECT_EQ(stations.Rows[1].Param.ValueControl, -1);
  EXPECT_EQ(stations.Rows[2].Param.ValueControl, -1);
  EXPECT_FALSE(layout.Visible[static_cast<std::size_t>(FindFormPlace("P2_3"))]);
}

TEST_F(StationGridTest, TheFormShowsAndStoresTheCurrentStation) {
  auto stations = Stations(kQX7, {"A", "B"});
  LayoutControls(*stations, {});
  stations->SetValue(1, 0, "-5", 1, 2);
  TFakeForm form;
  EXPECT_FALSE(ShowStation(*stations, 2, form));
  EXPECT_TRUE(form.cells.empty());
  ASSERT_TRUE(ShowStation(*stations, 1, form));
  const int pickup = FindFormPlace("P1_1");
  const int speed = FindFormPlace("P2_1");
  const int scanning = FindFormPlace("S1_1");
  const int map = FindFormPlace("M1_1");
  EXPECT_EQ(form.cells.at({pickup, 1, 1}), "-5");  // item 2 in column 1
  EXPECT_EQ(form.cells.at({speed, 0, 1}), "400");  // an edit is cell (0, 1)
  EXPECT_EQ(form.cells.at({scanning, 0, 3}), "3");  // line numbers in the fixed column
  EXPECT_EQ(form.cells.at({map, 1, 8}), "-");
  EXPECT_EQ(StationCaption("B"), "\tStation: B");

  // Storing takes every cell the controls have; a cell a control lacks
  // leaves its value.
  form.cells[{pickup, 4, 1}] = "12";
  form.cells[{speed, 0, 1}] = "350";
  form.cells.erase({pickup, 0, 1});
  TStationGrid grid = GridOf(*stations);
  StoreStation(grid, *stations, 1, form);
  EXPECT_EQ(stations->Get(1).Param(0).Cells(), (Strings{"0", "-5", "0", "0", "12"}));
  EXPECT_EQ(stations->GetValue(1, 1, 1, 1), "350");
  // Only the parameters of one control.
  form.cells[{pickup, 0, 1}] = "9";
  form.cells[{speed, 0, 1}] = "351";
  StoreStation(grid, *stations, 1, form, pickup);
  EXPECT_EQ(stations->GetValue(1, 0, 1, 1), "9");
  EXPECT_EQ(stations->GetValue(1, 1, 1, 1), "350");
  // Not while its row has no name.
  form.cells[{speed, 0, 1}] = "1";
  grid.SetCell(1, 2, "");
  StoreStation(grid, *stations, 1, form);
  EXPECT_EQ(stations->GetValue(1, 1, 1, 1), "350");
}

TEST_F(StationGridTest, ShownNamesAreTheFixedColumn) {
  auto stations = Stations(kQX7, {"A", "B"});
  TStationGrid grid = GridOf(*stations);
  grid.SetCell(1, 2, "RENAMED");  // typed, not yet confirmed
  EXPECT_EQ(ShownStationNames(grid, 2), (Strings{"A", "B"}));
}

}  // namespace
}  // namespace rr
