// The trajectory sheet's model: new patterns (numbers, defaults, which one
// is selected) and the sheet to and from its trajectory file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/Constants.h"
#include "common/Errors.h"
#include "config/Configuration.h"
#include "stations/Stations.h"
#include "support/TestHost.h"
#include "trajectory/Sheet.h"
#include "trajectory/StationMap.h"
#include "trajectory/TrajectoryFile.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;

// Each string is the pointer text handed to the stations object, which picks the profile and with
// it the divisors.
constexpr const char* kQX7 = "Ver_QX7;QX7P;QX7E;QX7PE";  // AnDim 100, LnDim 1000
constexpr const char* kQX8 = "Ver_QX8;QX11";             // AnDim 1000, LnDim 10000

class SheetTest : public ::testing::Test {
 protected:
  // The host takes the configuration before any test body runs, so the code under test can reach
  // it through the host.
  SheetTest() : config(TConfiguration::FromText(DefaultConfigText())) {
    host.SetConfiguration(config.get());
  }
  // The destructor body runs before the members are destroyed, so the host drops its pointer while
  // the configuration still exists.
  ~SheetTest() override { host.SetConfiguration(nullptr); }

  // Stations on a circle, each "name,T,R" with a map of "end:pattern" lines.
  std::unique_ptr<TStationsObject> Stations(
      const std::string& pointer, const std::vector<std::pair<std::string, Strings>>& setups) {
    auto stations = std::make_unique<TStationsObject>(*config, pointer);
    int k = 0;
    for (const auto& [name, map] : setups) {
      stations->AddStation(name);
      const int i = stations->Count() - 1;
      stations->SetDefaults(i);
      // T is 9000·k, so with AnDim 100 the stations lie 0, 90 and 180 degrees apart, all at R
      // 30000.
      stations->SetValue(i, 0, std::to_string(9000 * k++), 1, 1);
      stations->SetValue(i, 0, "30000", 1, 2);
      // The map parameter holds one line per entry, with the end station in column 2 and the
      // pattern number in column 3.
      const int m = MapParamIndex(*stations);
      int line = 1;
      for (const std::string& entry : map) {
        const auto colon = entry.find(':');
        stations->SetValue(i, m, entry.substr(0, colon), line, 2);
        stations->SetValue(i, m, entry.substr(colon + 1), line, 3);
        ++line;
      }
    }
    return stations;
  }

  // Type-30 patterns with the given numbers, each listed under its ListText as the sheet would
  // list it.
  static std::vector<TPatternListEntry> Numbered(const std::vector<int>& numbers) {
    std::vector<TPatternListEntry> list;
    for (const int n : numbers) {
      TTrajectoryPattern pattern(30, n);
      list.push_back({pattern.ListText(), pattern});
    }
    return list;
  }

  // Each entry becomes "key>end:number", so a whole map can be compared with one EXPECT_EQ.
  static Strings Entries(const TSheet& sheet) {
    Strings out;
    for (int i = 0; i < sheet.StationMap.Count(); ++i) {
      const TStationMAP& e = sheet.StationMap.Get(i);
      out.push_back(sheet.StationMap.Key(i) + ">" + e.EndStation + ":" +
                    std::to_string(e.PatternNumber));
    }
    return out;
  }

  static Strings PatternTexts(const TSheet& sheet) {
    Strings out;
    for (const TPatternListEntry& entry : sheet.Patterns) out.push_back(entry.Text);
    return out;
  }

  static std::string Save(TSheet& sheet) {
    TByteWriter out;
    SaveSheet(out, sheet);
    return out.Take();
  }

  static void Load(const std::string& bytes, TSheet& sheet) {
    TByteReader in(bytes);
    LoadSheet(in, sheet);
    // A load must read the whole file, so bytes left over would mean the save and load forms
    // differ.
    EXPECT_TRUE(in.AtEnd());
  }

  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
};

TEST_F(SheetTest, NewPatternNumberIsTheLowestFreeOneUpTo49) {
  std::vector<int> all;
  for (int n = 0; n < 50; ++n) all.push_back(n);
  std::vector<int> allButLast(all.begin(), all.end() - 1);
  allButLast.push_back(120);
  struct TCase {
    std::vector<int> Numbers;
    int Expected;
  } cases[] = {
      {{}, 0},          {{0, 1, 3}, 2}, {{1, 2}, 0}, {{3, 0, 1}, 2},  // not in number order
      {{0, 0, 1}, 2},                                                 // a number twice
      {allButLast, 49}, {all, -1},  // the controller has no number 50
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(NewPatternNumber(Numbered(c.Numbers)), c.Expected) << c.Numbers.size();
  }
}

TEST_F(SheetTest, NewPatternDefaultsHoldUnderEveryDefaultProfile) {
  // Type 51's middle start at 45 degrees and radius 5000 world units, and a
  // first segment of 10000, whichever divisors the profile has.
  for (const char* pointer : {kQX7, kQX8}) {
    SCOPED_TRACE(pointer);
    auto stations = Stations(pointer, {{"A", {}}, {"B", {}}});
    TSheet sheet;
    BindStations(sheet, *stations);
    const double anDim = stations->AnDim;
    const double lnDim = stations->LnDim;

    // The first new pattern is at index 0, and it is selected.
    ASSERT_EQ(AddNewPattern(sheet, 51), 0);
    const TTrajectoryPattern& p51 = *sheet.SelectedPattern();
    // P11 and P13 scale with AnDim, while P12 is a controller length whose world value is 5000
    // under either profile.
    EXPECT_EQ(p51.P[11], 45 * anDim);  // 4500 when AnDim is 100
    EXPECT_EQ(p51.P[13], 45 * anDim);
    EXPECT_EQ(p51.P[12] * 1000 / lnDim, 5000);
    ASSERT_EQ(sheet.Trajectories.Count(), 1);
    const auto& drawn = dynamic_cast<const TTrajectory&>(sheet.Trajectories.Get(0));
    // The drawn middle start at 45 degrees and radius 5000 has x and y both at 5000·√0.5, about
    // 3535.53.
    const double half = 5000 * std::sqrt(0.5);
    EXPECT_NEAR(drawn.Segment2->StartPoint->X, half, 1e-6);
    EXPECT_NEAR(drawn.Segment2->StartPoint->Y, half, 1e-6);

    ASSERT_EQ(AddNewPattern(sheet, 30), 1);
    const TTrajectoryPattern& p30 = *sheet.SelectedPattern();
    EXPECT_EQ(p30.Number, 1);
    EXPECT_EQ(p30.P[1] * 1000 / lnDim, 10000);
    EXPECT_EQ(p30.P[2], 0);
    EXPECT_EQ(p30.P[3], 100);
  }
  // Neither profile may trigger a message while creating these defaults.
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(SheetTest, NewPatternIsSelectedByBeingAddedNotByItsNumberAsIndex) {
  auto stations = Stations(kQX7, {{"A", {}}, {"B", {}}});
  TSheet sheet;
  BindStations(sheet, *stations);
  // Two patterns numbered 0 (a file may hold that): the new one is 1 and
  // sits at index 2, where index 1 is the second pattern 0.
  sheet.AddPattern(TTrajectoryPattern(30, 0));
  sheet.AddPattern(TTrajectoryPattern(50, 0));
  // The return value is the list index, 2, not the new number, 1.
  EXPECT_EQ(AddNewPattern(sheet, 10), 2);
  EXPECT_EQ(PatternTexts(sheet), (Strings{"00 type 30", "00 type 50", "01 type 10"}));
  EXPECT_EQ(sheet.SelectedPattern()->Number, 1);
  EXPECT_EQ(sheet.SelectedPattern()->PatternType, 10);

  // Nothing without both stations chosen.
  sheet.EndBox.Select(-1);
  // SelectStations must run after the box changes; AddNewPattern then returns -1 and adds nothing.
  SelectStations(sheet);
  EXPECT_EQ(AddNewPattern(sheet, 30), -1);
  EXPECT_EQ(sheet.Patterns.size(), 3u);
}

TEST_F(SheetTest, NewPatternIsRefusedWhenAllFiftyNumbersAreTaken) {
  auto stations = Stations(kQX7, {{"A", {}}, {"B", {}}});
  TSheet sheet;
  BindStations(sheet, *stations);
  for (int n = 0; n < 50; ++n) sheet.AddPattern(TTrajectoryPattern(30, n));
  // The selection is set so that the test can show a refusal leaves it alone.
  sheet.PatternIndex = 7;
  EXPECT_EQ(AddNewPattern(sheet, 30), -1);
  EXPECT_EQ(sheet.Patterns.size(), 50u);
  EXPECT_EQ(sheet.PatternIndex, 7);
  // The refusal is reported once, as a warning.
  ASSERT_EQ(host.MessageTexts(), (Strings{kNoFreePatternNumber}));
  EXPECT_EQ(host.Messages()[0].Icon, TMsgIcon::Warning);

  // Deleting the selected one frees its number and selects the first.
  DeleteSelectedPattern(sheet);
  EXPECT_EQ(sheet.PatternIndex, 0);
  // Deleting index 7 frees number 7, the lowest free one from now on.
  EXPECT_EQ(NewPatternNumber(sheet.Patterns), 7);
}

TEST_F(SheetTest, SheetRoundTripsThroughItsFile) {
  struct TCase {
    std::string Name;
    std::function<void(TSheet&, TStationsObject&)> Build;
  } cases[] = {
      {"empty", [](TSheet&, TStationsObject&) {}},
      {"bound, patterns and a map",
       [](TSheet& sheet, TStationsObject& stations) {
         BindStations(sheet, stations);
         AddNewPattern(sheet, 51);
         AddNewPattern(sheet, 30);
         sheet.PatternIndex = 0;
         AddMapEntry(sheet);
         sheet.View = {400, 300, 0.04, 0.25};
         sheet.BackgroundFile = "/tmp/fab layout.svg";
       }},
      {"long names that stay apart in 10 characters",
       [](TSheet& sheet, TStationsObject& stations) {
         // Both names are longer than ten characters but differ within their first ten, so the
         // file still tells them apart.
         stations.Get(0).SetName("LOADLOCK_LEFT");
         stations.Get(1).SetName("ALIGNER_STATION");
         BindStations(sheet, stations);
         AddNewPattern(sheet, 50);
         AddMapEntry(sheet);
       }},
      {"nothing selected",
       [](TSheet& sheet, TStationsObject& stations) {
         BindStations(sheet, stations);
         AddNewPattern(sheet, 30);
         sheet.PatternIndex = -1;
         sheet.StartBox.Select(-1);
         sheet.EndBox.Select(-1);
         SelectStations(sheet);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A maps to C with pattern 3, and C maps to A and B with patterns 0 and 1.
    auto stations = Stations(kQX7, {{"A", {"C:3"}}, {"B", {}}, {"C", {"A:0", "B:1"}}});
    TSheet sheet;
    c.Build(sheet, *stations);
    const std::string bytes = Save(sheet);
    if (c.Name == "empty") {
      EXPECT_EQ(bytes.size(), TTrajectoryFile::kEmptySize);
    }

    TSheet back;
    // The target is filled beforehand, so the test shows that loading replaces patterns and map
    // instead of appending.
    back.AddPattern(TTrajectoryPattern(30, 44));  // replaced by the file's
    back.StationMap.Add(TStationMAP("OLD", "X", 1));
    Load(bytes, back);
    // A loaded sheet is never bound to a stations object, whatever the saved one was.
    EXPECT_FALSE(back.Bound);
    EXPECT_EQ(back.AnDim, sheet.AnDim);
    EXPECT_EQ(back.LnDim, sheet.LnDim);
    EXPECT_EQ(back.View.OriginX, sheet.View.OriginX);
    EXPECT_EQ(back.View.Scale, sheet.View.Scale);
    EXPECT_EQ(back.View.Angle, sheet.View.Angle);
    EXPECT_EQ(PatternTexts(back), PatternTexts(sheet));
    for (std::size_t i = 0; i < sheet.Patterns.size() && i < back.Patterns.size(); ++i) {
      EXPECT_EQ(back.Patterns[i].Pattern.P, sheet.Patterns[i].Pattern.P);
    }
    EXPECT_EQ(back.PatternIndex, sheet.PatternIndex);
    // The file keeps 10 characters of a name.
    Strings cut;
    for (const std::string& name : sheet.StartBox.Items) cut.push_back(name.substr(0, 10));
    EXPECT_EQ(back.StartBox.Items, cut);
    EXPECT_EQ(back.EndBox.Items, cut);
    EXPECT_EQ(back.StartBox.ItemIndex, sheet.StartBox.ItemIndex);
    EXPECT_EQ(back.EndBox.ItemIndex, sheet.EndBox.ItemIndex);
    // Only whether a station is chosen is compared; its index depends on the markers rebuilt from
    // the file.
    EXPECT_EQ(back.FromStation >= 0, sheet.FromStation >= 0);
    EXPECT_EQ(back.ToStation >= 0, sheet.ToStation >= 0);
    EXPECT_EQ(back.Trajectories.Count(), sheet.Trajectories.Count());
    Strings cutEntries;
    for (int i = 0; i < sheet.StationMap.Count(); ++i) {
      const TStationMAP& e = sheet.StationMap.Get(i);
      cutEntries.push_back(sheet.StationMap.Key(i).substr(0, 10) + ">" +
                           e.EndStation.substr(0, 10) + ":" + std::to_string(e.PatternNumber));
    }
    EXPECT_EQ(Entries(back), cutEntries);
    EXPECT_EQ(back.BackgroundFile, sheet.BackgroundFile);
    // Saving what was loaded gives the same bytes.
    EXPECT_EQ(Save(back), bytes);
  }
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(SheetTest, SaveTakesTheMapGridsEdits) {
  auto stations = Stations(kQX7, {{"A", {"B:3", "C:4"}}, {"B", {}}, {"C", {}}});
  TSheet sheet;
  BindStations(sheet, *stations);
  // Grid row 2 holds A's second entry, C:4; saving must take the 9 typed into the grid over the
  // stored 4.
  sheet.MapGrid.SetCell(TSheet::kMapPatternCol, 2, "9");
  TSheet back;
  Load(Save(sheet), back);
  EXPECT_EQ(Entries(back), (Strings{"A>B:3", "A>C:9"}));
}

TEST_F(SheetTest, SaveRefusesNamesTheFileCannotTellApart) {
  // Both begin "PROCESS_CH": read back, one station's map would be the
  // other's. The file is not written at all.
  auto stations = Stations(kQX7, {{"PROCESS_CH1_LONG", {}}, {"PROCESS_CH2_LONG", {}}});
  TSheet sheet;
  BindStations(sheet, *stations);
  TByteWriter out;
  try {
    SaveSheet(out, sheet);
    ADD_FAILURE() << "saved";
  } catch (const EError& error) {
    // The message names both full station names, not their cut forms.
    EXPECT_EQ(error.what(), NamesClashInFileText("PROCESS_CH1_LONG", "PROCESS_CH2_LONG"));
  }
  // The writer stays empty, so a refused save never leaves a partial file.
  EXPECT_TRUE(out.Data().empty());

  // A map entry naming a station the sheet has no marker for counts too.
  auto one = Stations(kQX7, {{"LOADLOCK_LEFT", {}}, {"B", {}}});
  TSheet other;
  BindStations(other, *one);
  // WithFullNames keeps the end name uncut; its first ten characters match those of LOADLOCK_LEFT,
  // which is the clash.
  other.StationMap.Add(TStationMAP::WithFullNames("B", "LOADLOCK_LEFT_2", 1));
  EXPECT_THROW(SaveSheet(out, other), EError);
}

TEST_F(SheetTest, LoadSelectsNothingForIndexesNotThereAndKeepsTheSheetOnDamage) {
  TTrajectoryFile file;
  file.AnDim = 100;
  file.LnDim = 1000;
  TTrajectoryPattern pattern(30, 5);
  file.Patterns.push_back({pattern.ListText(), pattern});
  file.Stations.Add("A", std::make_unique<TFStation>("A", 0, 1000, 0));
  file.Stations.Add("B", std::make_unique<TFStation>("B", 1, 1000, 0));
  // Index 2 lies past the two stations and pattern index 1 past the one pattern, so loading must
  // select nothing for them.
  file.StartStationIndex = 2;
  file.EndStationIndex = 1;
  file.PatternIndex = 1;
  file.StationMap.Add(TStationMAP("B", "A", 5));
  TByteWriter out;
  WriteTrajectoryFile(out, file);

  TSheet sheet;
  Load(out.Data(), sheet);
  EXPECT_EQ(sheet.StartBox.ItemIndex, -1);
  EXPECT_EQ(sheet.EndBox.Text(), "B");
  EXPECT_EQ(sheet.PatternIndex, -1);
  EXPECT_EQ(sheet.FromStation, -1);
  EXPECT_EQ(sheet.Trajectories.Count(), 0);
  // The grid was never filled, so taking it back keeps B's entry.
  ReadMapGrid(sheet);
  EXPECT_EQ(Entries(sheet), (Strings{"B>A:5"}));

  // Every truncation is refused with the file's message; the sheet stays.
  const std::string whole = out.Data();
  // Every seventh length from 0 up is tried, each ending before the whole file.
  for (std::size_t size = 0; size < whole.size(); size += 7) {
    TByteReader in(std::string_view(whole).substr(0, size));
    try {
      LoadSheet(in, sheet);
      ADD_FAILURE() << size;
    } catch (const EReadError& error) {
      // Every cut gives the same message, whichever field it stops in.
      EXPECT_STREQ(error.what(), kUnreadableTrajectoryFile);
    }
  }
  // The sheet keeps everything from the last good load after all the failures.
  EXPECT_EQ(sheet.EndBox.Text(), "B");
  EXPECT_EQ(sheet.Patterns.size(), 1u);
  EXPECT_EQ(Entries(sheet), (Strings{"B>A:5"}));
}

}  // namespace
}  // namespace rr
