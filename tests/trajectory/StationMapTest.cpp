// A trajectory sheet bound to stations: markers and units from the
// stations, the map pages as text grids, and the map written back into the
// stations' map parameters without losing or misplacing a line.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "common/Constants.h"
#include "common/Errors.h"
#include "config/Configuration.h"
#include "stations/Stations.h"
#include "support/TestHost.h"
#include "trajectory/Sheet.h"
#include "trajectory/StationMap.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kQX7 = "Ver_QX7;QX7P;QX7E;QX7PE";  // has a station map
constexpr const char* kQX4 = "Ver_QX4;QX4P;QX4F;QX4PR";  // has none
constexpr const char* kUnknown = "Ver_NOSUCH;NOSUCHP";   // an empty profile

// Two names that share their first 10 characters and differ within 12.
constexpr const char* kLong1 = "PROCESS_CH1_LONG";
constexpr const char* kLong2 = "PROCESS_CH2_LONG";

struct TMapLine {
  int Line;
  std::string End;
  int Pattern;
};

struct TStationSetup {
  std::string Name;
  std::string T, R, W3;
  std::vector<TMapLine> Map;
};

class SheetStationMapTest : public ::testing::Test {
 protected:
  SheetStationMapTest() : config(TConfiguration::FromText(DefaultConfigText())) {
    host.SetConfiguration(config.get());
  }
  ~SheetStationMapTest() override { host.SetConfiguration(nullptr); }

  std::unique_ptr<TStationsObject> Stations(const std::string& pointer,
                                            const std::vector<TStationSetup>& setups) {
    auto stations = std::make_unique<TStationsObject>(*config, pointer);
    for (const TStationSetup& setup : setups) {
      stations->AddStation(setup.Name);
      const int i = stations->Count() - 1;
      stations->SetDefaults(i);
      stations->SetValue(i, 0, setup.T, 1, 1);
      stations->SetValue(i, 0, setup.R, 1, 2);
      stations->SetValue(i, 0, setup.W3, 1, 3);
      for (const TMapLine& line : setup.Map) {
        stations->SetValue(i, MapParamIndex(*stations), line.End, line.Line, 2);
        stations->SetValue(i, MapParamIndex(*stations), std::to_string(line.Pattern), line.Line, 3);
      }
    }
    return stations;
  }

  // Every station's map lines as "end/pattern", line by line.
  static Strings MapCells(const TStationsObject& stations) {
    Strings cells;
    const int m = MapParamIndex(stations);
    for (int i = 0; i < stations.Count(); ++i) {
      std::string text = stations.Get(i).Name() + ":";
      for (int line = 1; line <= stations.MapSize; ++line) {
        text += " " + stations.GetValue(i, m, line, 2) + "/" + stations.GetValue(i, m, line, 3);
      }
      cells.push_back(text);
    }
    return cells;
  }

  static Strings Entries(const TSheet& sheet) {
    Strings out;
    for (int i = 0; i < sheet.StationMap.Count(); ++i) {
      const TStationMAP& e = sheet.StationMap.Get(i);
      out.push_back(sheet.StationMap.Key(i) + ">" + e.EndStation + ":" +
                    std::to_string(e.PatternNumber));
    }
    return out;
  }

  static Strings GridRows(const TStationGrid& grid) {
    Strings rows;
    for (int row = 1; row < grid.RowCount(); ++row) {
      if (grid.Cell(1, row).empty() && grid.Cell(2, row).empty()) continue;
      rows.push_back(std::to_string(row) + ":" + grid.Cell(1, row) + "/" + grid.Cell(2, row));
    }
    return rows;
  }

  static void AddPattern(TSheet& sheet, int type, int number) {
    sheet.AddPattern(TTrajectoryPattern(type, number, 100, 100));
  }

  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
};

TEST_F(SheetStationMapTest, BindTakesMarkersUnitsBoxesAndMap) {
  auto stations = Stations(kQX7, {{"b2", "-9000", "50000", "4500", {}},
                                  {"A", "9000", "-20000", "0", {{3, "b2", 4}}},
                                  {"C", "0", "0", "0", {{1, "A", 7}, {2, "-", 9}}}});
  TSheet sheet;
  AddPattern(sheet, 30, 4);
  BindStations(sheet, *stations);

  EXPECT_EQ(sheet.AnDim, 100);
  EXPECT_EQ(sheet.LnDim, 1000);
  EXPECT_TRUE(sheet.Bound);
  EXPECT_EQ(sheet.MapLines(), 8);
  EXPECT_EQ(sheet.StartBox.Items, (Strings{"A", "b2", "C"}));
  EXPECT_EQ(sheet.StartBox.Text(), "A");
  EXPECT_EQ(sheet.EndBox.Text(), "b2");
  ASSERT_EQ(sheet.Stations.Count(), 3);
  const auto& b2 = dynamic_cast<const TFStation&>(sheet.Stations.Get(sheet.MarkerIndex("b2")));
  EXPECT_NEAR(b2.Theta, std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(b2.Distance, 50000, 1e-9);
  // The third value turns the approach: -45 degrees from the radial one.
  EXPECT_NEAR(b2.Direction, std::numbers::pi / 2 - std::numbers::pi / 4, 1e-12);
  EXPECT_NEAR(b2.X, -50000, 1e-9);
  const auto& a = dynamic_cast<const TFStation&>(sheet.Stations.Get(sheet.MarkerIndex("A")));
  EXPECT_NEAR(a.Distance, -20000, 1e-9);
  EXPECT_EQ(a.Color, kColorBlue);

  // Line 3 alone holds an entry; "-" lines are empty. The grid shows A's
  // entry in row 1, and the patterns were kept.
  EXPECT_EQ(Entries(sheet), (Strings{"A>b2:4", "C>A:7"}));
  EXPECT_EQ(sheet.MapCaption, "Start Station: A");
  EXPECT_EQ(GridRows(sheet.MapGrid), (Strings{"1:b2/4"}));
  ASSERT_EQ(sheet.Patterns.size(), 1u);
  // Row 1 names b2 and pattern 4: both chosen, and the trajectory drawn.
  EXPECT_EQ(sheet.SelectedPattern()->Number, 4);
  EXPECT_EQ(sheet.Trajectories.Count(), 1);
  EXPECT_EQ(sheet.TrajCaption, "Trajectory 4");
  EXPECT_EQ(GridRows(sheet.TrajMapGrid), (Strings{"1:A/b2"}));

  // Writing back moves the entry to line 1 of A's map.
  EXPECT_TRUE(WriteMapToStations(sheet, *stations));
  EXPECT_EQ(MapCells(*stations)[1], "A: b2/4 -/0 -/0 -/0 -/0 -/0 -/0 -/0");
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(SheetStationMapTest, LongNamesKeepTheirMapsThroughBindAndWrite) {
  // A map cell keeps 12 characters of an end station's name; binding finds
  // the one station it stands for, and writing back finds every start
  // station by its whole name, so no map is emptied or moved.
  auto stations = Stations(kQX7, {{kLong1, "0", "1000", "0", {{1, kLong2, 3}, {2, "ALIGNER", 4}}},
                                  {kLong2, "0", "2000", "0", {{1, "ALIGNER", 5}}},
                                  {"ALIGNER", "0", "3000", "0", {{1, kLong1, 6}}}});
  const Strings before = MapCells(*stations);
  TSheet sheet;
  BindStations(sheet, *stations);
  EXPECT_EQ(Entries(sheet),
            (Strings{std::string(kLong1) + ">" + kLong2 + ":3", std::string(kLong1) + ">ALIGNER:4",
                     std::string(kLong2) + ">ALIGNER:5", std::string("ALIGNER>") + kLong1 + ":6"}));
  EXPECT_GE(sheet.MarkerIndex(kLong1), 0);
  EXPECT_GE(sheet.MarkerIndex(kLong2), 0);
  EXPECT_TRUE(WriteMapToStations(sheet, *stations));
  EXPECT_EQ(MapCells(*stations), before);

  // Choosing the long-named stations in the boxes finds their markers.
  sheet.StartBox.Select(sheet.StartBox.IndexOf(kLong2));
  sheet.EndBox.Select(sheet.EndBox.IndexOf(kLong1));
  SelectStations(sheet);
  EXPECT_EQ(sheet.From(), &sheet.Stations.Get(sheet.MarkerIndex(kLong2)));
  EXPECT_EQ(sheet.To(), &sheet.Stations.Get(sheet.MarkerIndex(kLong1)));
  EXPECT_EQ(GridRows(sheet.MapGrid), (Strings{"1:ALIGNER/5"}));
}

TEST_F(SheetStationMapTest, FindStationMatchesCutNamesOnlyWhenUnambiguous) {
  auto stations = Stations(kQX7, {{kLong1, "0", "0", "0", {}},
                                  {kLong2, "0", "0", "0", {}},
                                  {"PROCESS_CH", "0", "0", "0", {}},
                                  {"ALIGNER_LEFT_1", "0", "0", "0", {}}});
  struct TCase {
    std::string Name;
    std::size_t Cut;
    int Expected;
  } cases[] = {
      {kLong1, 10, 0},                         // the whole name
      {"PROCESS_CH", 10, 2},                   // a station of exactly that name wins
      {"PROCESS_CH1_", 12, 0},                 // cut to 12: one station begins so
      {"PROCESS_CH", 12, 2},                   // shorter than the cut: exact only
      {"ALIGNER_LE", 10, 3},                   // cut to 10: one station
      {"PROCESS_CH2_", 10, kStationNotFound},  // longer than the cut: exact only
      {"ALIGNER_LE", 12, kStationNotFound},
      {"process_ch", 10, kStationNotFound},  // names compare exactly
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FindStation(*stations, c.Name, c.Cut), c.Expected) << c.Name << " " << c.Cut;
  }
  // Two stations begin with the same cut name: neither is taken.
  auto twins = Stations(kQX7, {{kLong1, "0", "0", "0", {}}, {kLong2, "0", "0", "0", {}}});
  EXPECT_EQ(FindStation(*twins, "PROCESS_CH", 10), kStationAmbiguous);
}

TEST_F(SheetStationMapTest, ReadMapGridNeverErasesWhatTheGridDidNotShow) {
  // One station: no end station, so the grid is never filled. Reading it
  // back (saving, leaving the grid) keeps the station's map in the sheet
  // and in the stations.
  {
    auto stations = Stations(kQX7, {{"ONLY", "0", "0", "0", {{1, "X", 2}, {2, "Y", 3}}}});
    const Strings before = MapCells(*stations);
    TSheet sheet;
    BindStations(sheet, *stations);
    EXPECT_EQ(sheet.EndBox.ItemIndex, -1);
    EXPECT_EQ(sheet.Trajectories.Count(), 0);
    ReadMapGrid(sheet);
    EXPECT_EQ(Entries(sheet), (Strings{"ONLY>X:2", "ONLY>Y:3"}));
    WriteMapToStations(sheet, *stations);
    EXPECT_EQ(MapCells(*stations), before);
  }
  // More entries than the grid has lines: those it did not show stay, after
  // the edited ones, and the other stations' entries keep their places.
  {
    auto stations = Stations(kQX7, {{"A", "0", "0", "0", {}}, {"B", "0", "0", "0", {}}});
    TSheet sheet;
    BindStations(sheet, *stations);
    sheet.StationMap.Add("B", TStationMAP::WithFullNames("B", "A", 40));
    for (int k = 0; k < 10; ++k) {
      sheet.StationMap.Add("A", TStationMAP::WithFullNames("A", "E" + std::to_string(k), k));
    }
    RefreshMapGrid(sheet);
    EXPECT_EQ(sheet.MapGrid.Cell(1, 8), "E7");
    sheet.MapGrid.SetCell(1, 2, "");  // line 1 deleted in the grid
    sheet.MapGrid.SetCell(2, 3, "33");
    ReadMapGrid(sheet);
    EXPECT_EQ(Entries(sheet), (Strings{"B>A:40", "A>E0:0", "A>E2:33", "A>E3:3", "A>E4:4", "A>E5:5",
                                       "A>E6:6", "A>E7:7", "A>E8:8", "A>E9:9"}));
    // Read again without a refresh: the grid's seven rows stand for the
    // seven entries it now shows; nothing else moves.
    ReadMapGrid(sheet);
    EXPECT_EQ(sheet.StationMap.Count(), 10);
    EXPECT_EQ(Entries(sheet)[8], "A>E8:8");
  }
  // The start box moved on while the grid still shows A (no end station for
  // a refresh): taking the grid back files its rows under A, not under the
  // newly chosen station, whose entries stay.
  {
    auto stations =
        Stations(kQX7, {{"A", "0", "0", "0", {{1, "B", 1}}}, {"B", "0", "0", "0", {{1, "A", 2}}}});
    TSheet sheet;
    BindStations(sheet, *stations);
    sheet.EndBox.Select(-1);
    sheet.StartBox.Select(1);
    SelectStations(sheet);
    EXPECT_EQ(sheet.MapCaption, "Start Station: A");
    ReadMapGrid(sheet);
    EXPECT_EQ(Entries(sheet), (Strings{"A>B:1", "B>A:2"}));
  }
}

TEST_F(SheetStationMapTest, AddMapEntryRefusesWhatTheStationCannotHold) {
  auto stations = Stations(kQX7, {{"A", "0", "0", "0", {}},
                                  {"B", "0", "0", "0", {}},
                                  {kLong1, "0", "0", "0", {}},
                                  {"PROCESS_CH1_OTHER", "0", "0", "0", {}}});
  TSheet sheet;
  BindStations(sheet, *stations);
  ASSERT_EQ(sheet.StartBox.Text(), "A");
  ASSERT_EQ(sheet.EndBox.Text(), "B");

  // No pattern selected: nothing, and no message.
  EXPECT_FALSE(AddMapEntry(sheet));
  EXPECT_EQ(sheet.StationMap.Count(), 0);

  AddPattern(sheet, 30, 6);
  sheet.PatternIndex = 0;
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(AddMapEntry(sheet)) << k;
  EXPECT_EQ(GridRows(sheet.MapGrid).size(), 8u);
  EXPECT_TRUE(WriteMapToStations(sheet, *stations));
  EXPECT_TRUE(host.Messages().empty());

  // A ninth line: refused when added, not dropped later.
  EXPECT_FALSE(AddMapEntry(sheet));
  EXPECT_EQ(sheet.StationMap.Count(), 8);
  ASSERT_EQ(host.MessageTexts(), (Strings{MapFullText("A", 8)}));
  EXPECT_EQ(host.Messages()[0].Icon, TMsgIcon::Warning);
  host.ClearMessages();

  // An end station whose 12 characters a map cell keeps are another
  // station's too: the cell could not tell them apart.
  sheet.EndBox.Select(sheet.EndBox.IndexOf(kLong1));
  sheet.StartBox.Select(sheet.StartBox.IndexOf("B"));
  SelectStations(sheet);
  EXPECT_FALSE(AddMapEntry(sheet));
  EXPECT_EQ(host.MessageTexts(), (Strings{NamesClashInMapText(kLong1, "PROCESS_CH1_OTHER")}));
  EXPECT_EQ(sheet.StationMap.Count(), 8);
}

TEST_F(SheetStationMapTest, ProfilesWithoutMapOrParametersOrUnitsDoNotCrash) {
  // No map parameter: binding makes no entries, writing back leaves the
  // stations alone.
  {
    auto stations = Stations(kQX4, {{"A", "9000", "1000", "0", {}}, {"B", "0", "0", "0", {}}});
    ASSERT_EQ(MapParamIndex(*stations), -1);
    TSheet sheet;
    BindStations(sheet, *stations);
    EXPECT_EQ(sheet.Stations.Count(), 2);
    sheet.StationMap.Add("A", TStationMAP::WithFullNames("A", "B", 1));
    EXPECT_TRUE(WriteMapToStations(sheet, *stations));
  }
  // A profile the index lacks: no parameters at all, AnDim and LnDim 0.
  {
    auto stations = std::make_unique<TStationsObject>(*config, kUnknown);
    ASSERT_TRUE(stations->Rows.empty());
    ASSERT_EQ(stations->AnDim, 0);
    stations->AddStation("A");
    stations->AddStation("B");
    TSheet sheet;
    AddPattern(sheet, 51, 0);
    sheet.PatternIndex = 0;
    BindStations(sheet, *stations);
    ASSERT_EQ(sheet.Stations.Count(), 2);
    for (int i = 0; i < 2; ++i) {
      const auto& marker = dynamic_cast<const TFStation&>(sheet.Stations.Get(i));
      EXPECT_EQ(marker.X, 0);
      EXPECT_EQ(marker.Y, 0);
      EXPECT_TRUE(std::isfinite(marker.Direction));
    }
    EXPECT_EQ(sheet.Trajectories.Count(), 1);
    EXPECT_TRUE(WriteMapToStations(sheet, *stations));
  }
  // Binding again while markers are chosen and drawn: to fewer stations,
  // then to none.
  {
    auto three = Stations(
        kQX7,
        {{"A", "0", "1000", "0", {}}, {"B", "0", "2000", "0", {}}, {"C", "0", "3000", "0", {}}});
    auto one = Stations(kQX7, {{"Z", "0", "500", "0", {}}});
    auto none = Stations(kQX7, {});
    TSheet sheet;
    AddPattern(sheet, 30, 0);
    sheet.PatternIndex = 0;
    BindStations(sheet, *three);
    EXPECT_EQ(sheet.Trajectories.Count(), 1);
    BindStations(sheet, *one);
    EXPECT_EQ(sheet.From(), &sheet.Stations.Get(0));
    EXPECT_EQ(sheet.To(), nullptr);
    EXPECT_EQ(sheet.Trajectories.Count(), 0);
    BindStations(sheet, *none);
    EXPECT_EQ(sheet.FromStation, -1);
    EXPECT_EQ(sheet.ToStation, -1);
    EXPECT_EQ(sheet.Stations.Count(), 0);
    EXPECT_EQ(sheet.Patterns.size(), 1u);
    EXPECT_TRUE(WriteMapToStations(sheet, *none));
  }
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(SheetStationMapTest, MapRowSelectedPicksEndStationAndPatternByNumber) {
  auto stations = Stations(kQX7, {{"A", "0", "1000", "0", {{1, "C", 12}, {2, "B", 30}}},
                                  {"B", "0", "2000", "0", {}},
                                  {"C", "0", "3000", "0", {}}});
  TSheet sheet;
  // The list order (by text) is not the number order: "12 type 30" sorts
  // after "03 type 50", and 112 lists as "12" too.
  AddPattern(sheet, 30, 112);
  AddPattern(sheet, 50, 3);
  AddPattern(sheet, 30, 12);
  sheet.PatternIndex = 0;
  BindStations(sheet, *stations);
  ASSERT_EQ(GridRows(sheet.MapGrid), (Strings{"1:C/12", "2:B/30"}));

  struct TCase {
    int Row;
    std::string Pattern;  // what the grid's pattern column holds
    std::string End;      // chosen end station after
    int Number;           // selected pattern's number after (-1 none)
  } cases[] = {
      {1, "12", "C", 12},  // pattern 12 exists: chosen by number
      {2, "30", "B", 12},  // no pattern 30: the selection stays
      {1, "3", "C", 3},
      {5, "", "C", 3},  // an empty row changes nothing
  };
  for (const TCase& c : cases) {
    if (c.Row < sheet.MapGrid.RowCount() && !c.Pattern.empty()) {
      sheet.MapGrid.SetCell(2, c.Row, c.Pattern);
    }
    MapRowSelected(sheet, c.Row);
    EXPECT_EQ(sheet.EndBox.Text(), c.End) << c.Row << " " << c.Pattern;
    ASSERT_NE(sheet.SelectedPattern(), nullptr);
    EXPECT_EQ(sheet.SelectedPattern()->Number, c.Number) << c.Row << " " << c.Pattern;
  }
  // Taken back with the grid: row 1 now holds pattern 3.
  EXPECT_EQ(Entries(sheet), (Strings{"A>C:3", "A>B:30"}));

  // A pattern column that is no integer stops the handler with the
  // conversion error; the map is not touched.
  sheet.MapGrid.SetCell(2, 2, "x1");
  sheet.MapGrid.SetCell(1, 1, "");
  try {
    MapRowSelected(sheet, 2);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'x1' is not a valid integer value");
  }
  EXPECT_EQ(Entries(sheet), (Strings{"A>C:3", "A>B:30"}));
}

TEST_F(SheetStationMapTest, TrajMapListsTheSelectedPatternsEntries) {
  auto stations = Stations(kQX7, {{"A", "0", "1000", "0", {{1, "B", 3}, {2, "C", 0}}},
                                  {"B", "0", "2000", "0", {{1, "C", 3}}},
                                  {"C", "0", "3000", "0", {{1, "A", 3}}}});
  TSheet sheet;
  AddPattern(sheet, 30, 0);
  AddPattern(sheet, 50, 3);
  BindStations(sheet, *stations);
  sheet.PatternIndex = -1;
  RefreshTrajMap(sheet);
  EXPECT_EQ(sheet.TrajCaption, "Trajectory None");
  EXPECT_TRUE(GridRows(sheet.TrajMapGrid).empty());

  ASSERT_TRUE(SelectPatternByNumber(sheet, 3));
  RefreshTrajMap(sheet);
  EXPECT_EQ(sheet.TrajCaption, "Trajectory 3");
  EXPECT_EQ(GridRows(sheet.TrajMapGrid), (Strings{"1:A/B", "2:B/C", "3:C/A"}));
  EXPECT_EQ(sheet.TrajMapGrid.RowCount(), TSheet::kTrajMapRows);
  EXPECT_EQ(sheet.TrajMapGrid.Cell(1, 0), "Start station");

  EXPECT_FALSE(SelectPatternByNumber(sheet, 7));
  EXPECT_EQ(sheet.SelectedPattern()->Number, 3);
  ASSERT_TRUE(SelectPatternByNumber(sheet, 0));
  RefreshTrajMap(sheet);
  EXPECT_EQ(GridRows(sheet.TrajMapGrid), (Strings{"1:A/C"}));
}

TEST_F(SheetStationMapTest, WriteMapToStationsRefusesAmbiguityAndKeepsUnknownStations) {
  // A sheet's names that were cut (from a file) and match two stations:
  // nothing is written, and the user is told which name.
  {
    auto stations = Stations(
        kQX7, {{kLong1, "0", "0", "0", {{1, "X", 1}}}, {kLong2, "0", "0", "0", {{1, "Y", 2}}}});
    const Strings before = MapCells(*stations);
    TSheet sheet;
    BindStations(sheet, *stations);
    sheet.StationMap.Clear();
    sheet.StationMap.Add(TStationMAP("PROCESS_CH1_LONG", "Z", 9));  // cut to PROCESS_CH
    EXPECT_FALSE(WriteMapToStations(sheet, *stations));
    EXPECT_EQ(host.MessageTexts(), (Strings{AmbiguousStationText("PROCESS_CH")}));
    EXPECT_EQ(MapCells(*stations), before);
    host.ClearMessages();
  }
  // A station added to the stations after binding is not the sheet's to
  // empty; a cut name that stands for one station writes into it.
  {
    auto stations = Stations(kQX7, {{"A", "0", "0", "0", {{1, "B", 1}}}, {"B", "0", "0", "0", {}}});
    TSheet sheet;
    BindStations(sheet, *stations);
    stations->AddStation("NEW");
    stations->SetDefaults(2);
    stations->SetValue(2, MapParamIndex(*stations), "A", 1, 2);
    stations->AddStation("LOADLOCK_LEFT");
    stations->SetDefaults(3);
    sheet.StationMap.Add(TStationMAP("LOADLOCK_LEFT", "A", 5));  // cut to LOADLOCK_L
    sheet.StationMap.Add(TStationMAP::WithFullNames("GONE", "A", 6));
    EXPECT_TRUE(WriteMapToStations(sheet, *stations));
    const Strings cells = MapCells(*stations);
    EXPECT_EQ(cells[0], "A: B/1 -/0 -/0 -/0 -/0 -/0 -/0 -/0");
    EXPECT_EQ(cells[1], "B: -/0 -/0 -/0 -/0 -/0 -/0 -/0 -/0");
    EXPECT_EQ(cells[2], "NEW: A/0 -/0 -/0 -/0 -/0 -/0 -/0 -/0");
    EXPECT_EQ(cells[3], "LOADLOCK_LEFT: A/5 -/0 -/0 -/0 -/0 -/0 -/0 -/0");
  }
  // More entries than a station has lines are reported, not dropped
  // silently; the lines that fit are written.
  {
    auto stations = Stations(kQX7, {{"A", "0", "0", "0", {}}, {"B", "0", "0", "0", {}}});
    TSheet sheet;
    BindStations(sheet, *stations);
    for (int k = 0; k < 9; ++k) sheet.StationMap.Add(TStationMAP::WithFullNames("A", "B", k));
    EXPECT_FALSE(WriteMapToStations(sheet, *stations));
    EXPECT_EQ(host.MessageTexts(), (Strings{MapNotWrittenText("A", 8)}));
    EXPECT_EQ(MapCells(*stations)[0], "A: B/0 B/1 B/2 B/3 B/4 B/5 B/6 B/7");
  }
}

TEST_F(SheetStationMapTest, DeleteMapEntryTakesTheRowOut) {
  auto stations = Stations(kQX7, {{"A", "0", "0", "0", {{1, "B", 1}, {2, "C", 2}, {3, "B", 3}}},
                                  {"B", "0", "0", "0", {}},
                                  {"C", "0", "0", "0", {}}});
  TSheet sheet;
  BindStations(sheet, *stations);
  sheet.MapGridRow = 2;
  DeleteMapEntry(sheet);
  EXPECT_EQ(GridRows(sheet.MapGrid), (Strings{"1:B/1", "2:B/3"}));
  EXPECT_TRUE(WriteMapToStations(sheet, *stations));
  EXPECT_EQ(MapCells(*stations)[0], "A: B/1 B/3 -/0 -/0 -/0 -/0 -/0 -/0");
}

}  // namespace
}  // namespace rr
