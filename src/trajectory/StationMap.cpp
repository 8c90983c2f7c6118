/*
 * Binds a trajectory sheet to a collection of stations and keeps the sheet's station map in step
 * with the two text grids and with the stations' map parameters. Binding builds the markers from
 * each station's first parameter, fills both boxes and copies every map parameter's used lines
 * into the sheet's map list. RefreshMapGrid shows one start station's entries and records which
 * ones in MapGridFilled, MapGridStation and MapGridEntries. ReadMapGrid relies on that record to
 * replace exactly those entries, so grid edits must be read back before anything refreshes the
 * grid. WriteMapToStations resolves every entry's station before it clears and refills any map
 * parameter.
 */
#include "trajectory/StationMap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "common/Host.h"
#include "common/Utils.h"
#include "stations/Stations.h"
#include "trajectory/Sheet.h"

namespace rr {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr const char* kMapCommand = "MAP";
constexpr const char* kNoEndStation = "-";

// A controller angle in degrees and a controller length in world units; a
// divisor of 0 leaves the value as it is rather than making it infinite.
double Degrees(std::int32_t value, double anDim) {
  // Example: 4500 with anDim 100 gives 45 degrees. A length of 10000 with lnDim 1000 stays 10000
  // world units, and with lnDim 100 it becomes 100000.
  return anDim != 0 ? value / anDim : static_cast<double>(value);
}
double WorldLength(std::int32_t value, double lnDim) {
  return lnDim != 0 ? value * 1000.0 / lnDim : static_cast<double>(value);
}

// The station's map parameter when it has one at `index`.
TParam* MapParamOf(TStation& station, int index) {
  // The index comes from the first station only, so another station whose parameter at that index
  // is not "MAP" gets null and is skipped.
  if (index < 0 || index >= station.ParamCount()) return nullptr;
  TParam& param = station.Param(index);
  return param.ReadCommand == kMapCommand ? &param : nullptr;
}

// The indexes of the entries filed under `key`, in list order.
std::vector<int> EntriesOf(const TStationMAPList& map, std::string_view key) {
  std::vector<int> indexes;
  for (int i = 0; i < map.Count(); ++i) {
    if (map.Key(i) == key) indexes.push_back(i);
  }
  return indexes;
}

}  // namespace

// --- Names ---

int FindStation(const TStationsObject& stations, std::string_view name, std::size_t cutLength) {
  // An exact name always wins. Otherwise only a name exactly cutLength long is matched by prefix:
  // with 12, "StationNorth" finds the single longer station beginning with it, and a second such
  // station returns kStationAmbiguous at once.
  const int exact = stations.IndexOfStation(name);
  if (exact >= 0) return exact;
  if (cutLength == 0 || name.size() != cutLength) return kStationNotFound;
  int found = kStationNotFound;
  for (int i = 0; i < stations.Count(); ++i) {
    const std::string& candidate = stations.Get(i).Name();
    if (candidate.size() > cutLength && candidate.starts_with(name)) {
      if (found >= 0) return kStationAmbiguous;
      found = i;
    }
  }
  return found;
}

int MapParamIndex(const TStationsObject& stations) {
  // Only the first station is searched; the other stations are assumed to hold their parameters in
  // the same order.
  if (stations.Count() == 0) return -1;
  const TStation& first = stations.Get(0);
  for (int i = 0; i < first.ParamCount(); ++i) {
    if (first.Param(i).ReadCommand == kMapCommand) return i;
  }
  return -1;
}

std::string MapFullText(const std::string& station, int lines) {
  return "The station map of \"" + station + "\" already holds " + std::to_string(lines) +
         " lines, all a station has. Delete a line before adding another.";
}

std::string NamesClashInMapText(const std::string& first, const std::string& second) {
  return "The stations \"" + first + "\" and \"" + second + "\" begin with the same " +
         std::to_string(TParam::kMaxCell) +
         " characters, which is all a station map keeps of a name. Rename one of them to use it "
         "in a station map.";
}

std::string AmbiguousStationText(const std::string& name) {
  return "The station name \"" + name +
         "\" may stand for more than one station. The station map was not written.";
}

std::string MapNotWrittenText(const std::string& station, int lines) {
  return "The station map of \"" + station + "\" has more entries than its " +
         std::to_string(lines) + " lines. Those beyond them were not written.";
}

// --- Binding ---

void BindStations(TSheet& sheet, TStationsObject& stations) {
  // The chosen markers go before the markers do.
  sheet.FromStation = -1;
  sheet.ToStation = -1;
  sheet.StartBox.Clear();
  sheet.EndBox.Clear();
  sheet.Trajectories.Clear();
  sheet.Stations.Clear();
  // The map is rebuilt below from the stations' parameters, so nothing of the previous binding is
  // kept.
  sheet.StationMap.Clear();

  sheet.AnDim = stations.AnDim;
  sheet.LnDim = stations.LnDim;
  sheet.Bound = true;
  const int mapIndex = MapParamIndex(stations);

  for (int i = 0; i < stations.Count(); ++i) {
    TStation& station = stations.Get(i);
    const std::string& name = station.Name();
    // "Err" (no first parameter, or fewer values) reads as 0.
    const std::int32_t t = SafeStrToInt(stations.GetValue(i, 0, 1, 1));
    const std::int32_t r = SafeStrToInt(stations.GetValue(i, 0, 1, 2));
    const std::int32_t w3 = SafeStrToInt(stations.GetValue(i, 0, 1, 3));
    sheet.Stations.Add(name, std::make_unique<TFStation>(name, -Degrees(t, sheet.AnDim) * kDegToRad,
                                                         WorldLength(r, sheet.LnDim),
                                                         -Degrees(w3, sheet.AnDim) * kDegToRad));
    sheet.StartBox.Add(name);
    sheet.EndBox.Add(name);

    const TParam* map = MapParamOf(station, mapIndex);
    if (map == nullptr) continue;
    // Capped by both the collection's map size and the parameter's own lines, so a shorter
    // parameter is never read past its end.
    const int lines = std::min(stations.MapSize, map->LineCount);
    for (int line = 1; line <= lines; ++line) {
      std::string end = map->GetCell(2, line);
      // An empty cell or "-" marks an unused map line.
      if (end.empty() || end == kNoEndStation) continue;
      // A cell keeps 12 characters of the end station's name: the station
      // it stands for, when that is one station.
      const int endIndex = FindStation(stations, end, TParam::kMaxCell);
      // When the cut name finds no station or several, the cell's text is kept as it stands.
      if (endIndex >= 0) end = stations.Get(endIndex).Name();
      sheet.StationMap.Add(
          name, TStationMAP::WithFullNames(name, end, SafeStrToInt(map->GetCell(3, line))));
    }
  }

  sheet.SetMapLines(stations.MapSize);
  RefreshMapGrid(sheet);
  // With a single station, Select(1) is outside the items and selects nothing, so no end station
  // is chosen.
  if (sheet.StartBox.Count() > 0) {
    sheet.StartBox.Select(0);
    sheet.EndBox.Select(1);
  }
  StartStationChanged(sheet);
}

void StartStationChanged(TSheet& sheet) {
  SelectStations(sheet);
  ShowStations(sheet);
  // The current row is taken again only when the grid's first row names an end station;
  // MapRowSelected then chooses that row's end station and pattern.
  if (!sheet.MapGrid.Cell(TSheet::kMapEndCol, 1).empty()) MapRowSelected(sheet, sheet.MapGridRow);
  RefreshTrajMap(sheet);
}

// --- The map grid ---

void RefreshMapGrid(TSheet& sheet) {
  // Without both stations, the grid and its record keep what they showed before, so ReadMapGrid
  // still takes back the previous start station.
  if (sheet.From() == nullptr || sheet.To() == nullptr) return;
  const std::string start = sheet.StartBox.Text();
  sheet.MapCaption = "Start Station: " + start;
  TStationGrid& grid = sheet.MapGrid;
  // Rows are emptied first so lines from a station with more entries do not linger.
  for (int row = 1; row < grid.RowCount(); ++row) {
    grid.SetCell(TSheet::kMapEndCol, row, {});
    grid.SetCell(TSheet::kMapPatternCol, row, {});
  }
  int row = 1;
  for (const int i : EntriesOf(sheet.StationMap, start)) {
    // Entries beyond the grid's rows are not shown and not counted: 10 entries on 8 lines leave
    // MapGridEntries at 8, so ReadMapGrid keeps the last two.
    if (row >= grid.RowCount()) break;
    const TStationMAP& entry = sheet.StationMap.Get(i);
    grid.SetCell(TSheet::kMapEndCol, row, entry.EndStation);
    grid.SetCell(TSheet::kMapPatternCol, row, std::to_string(entry.PatternNumber));
    ++row;
  }
  sheet.MapGridFilled = true;
  sheet.MapGridStation = start;
  sheet.MapGridEntries = row - 1;
}

void ReadMapGrid(TSheet& sheet) {
  if (!sheet.MapGridFilled) return;
  const std::string& key = sheet.MapGridStation;
  const TStationGrid& grid = sheet.MapGrid;

  std::vector<TStationMAP> fromGrid;
  for (int row = 1; row < grid.RowCount(); ++row) {
    const std::string& end = grid.Cell(TSheet::kMapEndCol, row);
    // A row whose end cell is empty is dropped; DeleteMapEntry deletes a line this way.
    if (end.empty()) continue;
    fromGrid.push_back(
        TStationMAP::WithFullNames(key, end, SafeStrToInt(grid.Cell(TSheet::kMapPatternCol, row))));
  }

  // The first MapGridEntries entries of the station are what the grid
  // showed; they give way to the grid's rows, in their place.
  const std::vector<int> own = EntriesOf(sheet.StationMap, key);
  const std::size_t shown =
      std::min(own.size(), static_cast<std::size_t>(std::max(sheet.MapGridEntries, 0)));
  TStationMAPList rebuilt;
  bool placed = false;
  // Example for key A, with two entries shown and grid rows X and Y: A1, B1, A2, A3 becomes X, Y,
  // B1, A3. A1's place takes the rows, A2 is dropped, and A3 was never shown.
  for (int i = 0; i < sheet.StationMap.Count(); ++i) {
    const bool wasShown = std::find(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(shown),
                                    i) != own.begin() + static_cast<std::ptrdiff_t>(shown);
    if (!wasShown) {
      rebuilt.Add(sheet.StationMap.Key(i), sheet.StationMap.Get(i));
      continue;
    }
    if (!placed) {
      for (const TStationMAP& entry : fromGrid) rebuilt.Add(key, entry);
      placed = true;
    }
  }
  // When the grid showed none of the station's entries, its rows are appended at the end of the
  // list.
  if (!placed) {
    for (const TStationMAP& entry : fromGrid) rebuilt.Add(key, entry);
  }
  sheet.StationMap = std::move(rebuilt);
  // The count now matches the rows placed, so a second read without a refresh replaces them
  // instead of adding them again.
  sheet.MapGridEntries = static_cast<int>(fromGrid.size());
}

void RefreshTrajMap(TSheet& sheet) {
  const TTrajectoryPattern* pattern = sheet.SelectedPattern();
  sheet.TrajCaption =
      pattern == nullptr ? "Trajectory None" : "Trajectory " + std::to_string(pattern->Number);
  TStationGrid& grid = sheet.TrajMapGrid;
  for (int row = 1; row < grid.RowCount(); ++row) {
    grid.SetCell(1, row, {});
    grid.SetCell(2, row, {});
  }
  if (pattern == nullptr) return;
  int row = 1;
  // Only as many entries as the page has rows below its header are shown.
  for (int i = 0; i < sheet.StationMap.Count() && row < grid.RowCount(); ++i) {
    const TStationMAP& entry = sheet.StationMap.Get(i);
    if (entry.PatternNumber != pattern->Number) continue;
    grid.SetCell(1, row, sheet.StationMap.Key(i));
    grid.SetCell(2, row, entry.EndStation);
    ++row;
  }
}

bool SelectPatternByNumber(TSheet& sheet, std::int32_t number) {
  for (std::size_t i = 0; i < sheet.Patterns.size(); ++i) {
    if (sheet.Patterns[i].Pattern.Number == number) {
      sheet.PatternIndex = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

void MapRowSelected(TSheet& sheet, int row) {
  sheet.MapGridRow = row;
  // An end station the "to" box does not hold leaves its selection as it was.
  const int end = sheet.EndBox.IndexOf(sheet.MapGrid.Cell(TSheet::kMapEndCol, row));
  if (end >= 0) sheet.EndBox.Select(end);
  const std::string& number = sheet.MapGrid.Cell(TSheet::kMapPatternCol, row);
  if (!number.empty()) SelectPatternByNumber(sheet, StrToInt(number));
  // The grid is read back before SelectStations, which refills the map grid and would otherwise
  // overwrite unsaved edits.
  ReadMapGrid(sheet);
  SelectStations(sheet);
}

bool AddMapEntry(TSheet& sheet) {
  const TTrajectoryPattern* pattern = sheet.SelectedPattern();
  const std::string start = sheet.StartBox.Text();
  const std::string end = sheet.EndBox.Text();
  if (pattern == nullptr || start.empty() || end.empty()) return false;

  const int lines = sheet.MapLines();
  // Counts every entry of the start station in the list, including those beyond the grid's rows.
  if (static_cast<int>(EntriesOf(sheet.StationMap, start).size()) >= lines) {
    Host().Warning(MapFullText(start, lines));
    return false;
  }
  // A map cell keeps only kMaxCell characters, so another station sharing that prefix would make
  // the written cell ambiguous when it is read back.
  if (end.size() > TParam::kMaxCell) {
    const std::string_view kept = std::string_view(end).substr(0, TParam::kMaxCell);
    for (const std::string& other : sheet.EndBox.Items) {
      if (other != end && other.starts_with(kept)) {
        Host().Warning(NamesClashInMapText(end, other));
        return false;
      }
    }
  }
  // The entry is appended at the end of the list and then shown in the grid.
  sheet.StationMap.Add(start, TStationMAP::WithFullNames(start, end, pattern->Number));
  RefreshMapGrid(sheet);
  return true;
}

void DeleteMapEntry(TSheet& sheet) {
  // An out-of-range row changes no cell, but the grid is still read back and refilled.
  if (sheet.MapGridRow >= 1 && sheet.MapGridRow < sheet.MapGrid.RowCount()) {
    sheet.MapGrid.SetCell(TSheet::kMapEndCol, sheet.MapGridRow, {});
  }
  ReadMapGrid(sheet);
  RefreshMapGrid(sheet);
}

// --- Back into the stations ---

bool WriteMapToStations(const TSheet& sheet, TStationsObject& stations) {
  const int mapIndex = MapParamIndex(stations);
  if (mapIndex < 0) return true;

  // Every entry finds its station before anything changes.
  std::vector<int> target(static_cast<std::size_t>(sheet.StationMap.Count()), kStationNotFound);
  for (int i = 0; i < sheet.StationMap.Count(); ++i) {
    const std::string& key = sheet.StationMap.Key(i);
    const int s = FindStation(stations, key, TStationMAP::kMaxName);
    if (s == kStationAmbiguous) {
      Host().Warning(AmbiguousStationText(key));
      return false;
    }
    target[static_cast<std::size_t>(i)] = s;
  }
  // The maps emptied are those of stations with a marker and those that some entry targets.
  std::vector<bool> rewritten(static_cast<std::size_t>(stations.Count()), false);
  for (int s = 0; s < stations.Count(); ++s) {
    rewritten[static_cast<std::size_t>(s)] = sheet.MarkerIndex(stations.Get(s).Name()) >= 0;
  }
  for (const int s : target) {
    if (s >= 0) rewritten[static_cast<std::size_t>(s)] = true;
  }

  for (int s = 0; s < stations.Count(); ++s) {
    if (!rewritten[static_cast<std::size_t>(s)]) continue;
    TParam* map = MapParamOf(stations.Get(s), mapIndex);
    if (map == nullptr) continue;
    // Every line the parameter holds is emptied, including lines beyond MapSize.
    for (int line = 1; line <= map->LineCount; ++line) {
      map->SetCell(2, line, kNoEndStation);
      map->SetCell(3, line, "0");
    }
  }

  std::map<int, int> used;
  std::string overflow;
  int overflowLines = 0;
  for (int i = 0; i < sheet.StationMap.Count(); ++i) {
    const int s = target[static_cast<std::size_t>(i)];
    if (s < 0) continue;
    TParam* map = MapParamOf(stations.Get(s), mapIndex);
    if (map == nullptr) continue;
    // Each station's lines are numbered from 1 in list order.
    const int line = ++used[s];
    // Example: MapSize 8 and LineCount 10 give 8 lines, so the station's ninth entry overflows.
    const int lines = std::min(stations.MapSize, map->LineCount);
    if (line > lines) {
      // Only the first overflowing station is named; the entries after it are still written.
      if (overflow.empty()) {
        overflow = stations.Get(s).Name();
        overflowLines = lines;
      }
      continue;
    }
    const TStationMAP& entry = sheet.StationMap.Get(i);
    map->SetCell(2, line, entry.EndStation);
    map->SetCell(3, line, std::to_string(entry.PatternNumber));
  }
  if (!overflow.empty()) {
    Host().Warning(MapNotWrittenText(overflow, overflowLines));
    return false;
  }
  return true;
}

}  // namespace rr
