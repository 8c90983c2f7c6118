/*
 * Runs the trajectory sheet: the sorted station boxes, the pattern list, the markers, the single
 * drawn trajectory, and saving and loading them through a trajectory file. SelectStations turns
 * the box texts into marker indexes, then updates marker visibility, redraws the trajectory from
 * the selected pattern between the two stations, and refreshes the map grid, in that order.
 * Patterns stay sorted by their list text, and PatternIndex shifts whenever an insert lands at or
 * before it. Saving reads the map grid back and rejects station names that the file's 10-character
 * fields would merge; loading replaces everything and empties the grid before the map arrives.
 */
#include "trajectory/Sheet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "common/Errors.h"
#include "common/Host.h"
#include "trajectory/StationMap.h"

namespace rr {

namespace {

// Case-insensitive first, then by bytes, so the order is total.
bool BoxLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    // Only ASCII letters fold. "abc" sorts before "ABD", and "ABC" comes before "abc" only through
    // the final byte comparison.
    const int la = (ca >= 'A' && ca <= 'Z') ? ca + ('a' - 'A') : ca;
    const int lb = (cb >= 'A' && cb <= 'Z') ? cb + ('a' - 'A') : cb;
    if (la != lb) return la < lb;
  }
  // A prefix sorts first: "ab" comes before "Abc".
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The marker at `index` when it is a station marker.
TFStation* MarkerAt(TTrajectoryList& list, int index) {
  // An index out of range, including -1 for none, gives null, as does a marker of another class.
  if (index < 0 || index >= list.Count()) return nullptr;
  return dynamic_cast<TFStation*>(&list.Get(index));
}

std::unique_ptr<TPLine> NewSegment() {
  // Every segment starts with four points at the origin; ApplyToTrajectory places them afterwards.
  return std::make_unique<TPLine>(
      std::make_unique<TFPoint>("T1", 0, 0), std::make_unique<TFPoint>("A1", 0, 0),
      std::make_unique<TFPoint>("A2", 0, 0), std::make_unique<TFPoint>("T2", 0, 0));
}

// Rounds halves to even, clamped to the 32-bit range.
std::int32_t RoundedType(double value) {
  // With the default rounding mode, 50.5 gives 50 and 51.5 gives 52; NaN and infinities give 0.
  if (!std::isfinite(value)) return 0;
  const double r = std::nearbyint(value);
  if (r < -2147483648.0) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(r);
}

}  // namespace

// --- The sorted box ---

int TSortedBox::Add(std::string text) {
  // upper_bound puts a new item after any equal ones, so equal texts keep their insertion order.
  const auto at =
      std::upper_bound(Items.begin(), Items.end(), text,
                       [](const std::string& a, const std::string& b) { return BoxLess(a, b); });
  const int index = static_cast<int>(at - Items.begin());
  Items.insert(at, std::move(text));
  // When the insert lands at or before the selection, the selection moves with its text; -1 never
  // moves.
  if (ItemIndex >= index) ++ItemIndex;
  return index;
}

void TSortedBox::Clear() {
  Items.clear();
  ItemIndex = -1;
}

std::string TSortedBox::Text() const {
  // An out-of-range ItemIndex reads as no selection, the empty string.
  if (ItemIndex < 0 || ItemIndex >= Count()) return {};
  return Items[static_cast<std::size_t>(ItemIndex)];
}

int TSortedBox::IndexOf(std::string_view text) const {
  for (int i = 0; i < Count(); ++i) {
    // The match is exact and case-sensitive, unlike the sort order.
    if (Items[static_cast<std::size_t>(i)] == text) return i;
  }
  return -1;
}

// Any index out of range clears the selection to -1.
void TSortedBox::Select(int index) { ItemIndex = (index >= 0 && index < Count()) ? index : -1; }

// --- The sheet ---

TSheet::TSheet() {
  // The grid has three columns: column 0 is hidden by a zero width, then the end station and the
  // pattern. Row 0 holds the titles, hence kDefaultMapLines + 1 rows.
  MapGrid.SetSize(3, kDefaultMapLines + 1);
  MapGrid.SetColWidth(0, 0);
  MapGrid.SetColWidth(kMapEndCol, 78);
  MapGrid.SetColWidth(kMapPatternCol, 78);
  MapGrid.SetCell(kMapEndCol, 0, "End Station");
  MapGrid.SetCell(kMapPatternCol, 0, "Trajectory");
  TrajMapGrid.SetSize(3, kTrajMapRows);
  TrajMapGrid.SetColWidth(0, 0);
  TrajMapGrid.SetCell(1, 0, "Start station");
  TrajMapGrid.SetCell(2, 0, "End station");
}

TTrajectoryPattern* TSheet::SelectedPattern() {
  if (PatternIndex < 0 || PatternIndex >= static_cast<int>(Patterns.size())) return nullptr;
  return &Patterns[static_cast<std::size_t>(PatternIndex)].Pattern;
}

const TTrajectoryPattern* TSheet::SelectedPattern() const {
  // The const overload reuses the non-const one, which changes nothing.
  return const_cast<TSheet*>(this)->SelectedPattern();
}

// An index that is not a station marker gives null.
TFStation* TSheet::From() { return MarkerAt(Stations, FromStation); }
TFStation* TSheet::To() { return MarkerAt(Stations, ToStation); }

int TSheet::AddPattern(const TTrajectoryPattern& pattern) {
  // The list sorts by list text as a string, and the two-digit number leads it, so "03 type 30"
  // comes before "12 type 50". Equal texts keep their insertion order.
  TPatternListEntry entry{pattern.ListText(), pattern};
  const auto at = std::upper_bound(
      Patterns.begin(), Patterns.end(), entry,
      [](const TPatternListEntry& a, const TPatternListEntry& b) { return a.Text < b.Text; });
  const int index = static_cast<int>(at - Patterns.begin());
  Patterns.insert(at, std::move(entry));
  // The selected pattern stays selected after an insert at or before it.
  if (PatternIndex >= index) ++PatternIndex;
  return index;
}

void TSheet::SetMapLines(int lines) {
  // A negative count becomes zero lines; the title row always stays.
  MapGrid.SetRowCount(std::max(lines, 0) + 1);
  for (int row = 1; row < MapGrid.RowCount(); ++row) {
    MapGrid.SetCell(kMapEndCol, row, {});
    MapGrid.SetCell(kMapPatternCol, row, {});
  }
  // The grid's fill state is reset along with its cells.
  MapGridFilled = false;
  MapGridStation.clear();
  MapGridEntries = 0;
  MapGridRow = 1;
}

int TSheet::MarkerIndex(std::string_view name) const { return Stations.IndexOf(name); }

// --- Steps ---

void ShowStations(TSheet& sheet) {
  for (int i = 0; i < sheet.Stations.Count(); ++i) {
    auto* marker = dynamic_cast<TFPoint*>(&sheet.Stations.Get(i));
    if (marker == nullptr) continue;
    // A station shows when AllStations is set or when it is one of the two chosen stations; all
    // others are hidden.
    marker->Hidden = !(sheet.AllStations || i == sheet.FromStation || i == sheet.ToStation);
  }
}

void RebuildTrajectory(TSheet& sheet) {
  // The old drawing goes first, so a missing pattern or station leaves the sheet with no
  // trajectory.
  sheet.Trajectories.Clear();
  const TTrajectoryPattern* pattern = sheet.SelectedPattern();
  TFStation* from = sheet.From();
  TFStation* to = sheet.To();
  if (pattern == nullptr || from == nullptr || to == nullptr) return;
  // The trajectory type is P0 rounded, and that type also picks the steps in ApplyToTrajectory.
  auto trajectory = std::make_unique<TTrajectory>(RoundedType(pattern->P[0]), NewSegment(),
                                                  NewSegment(), NewSegment());
  TTrajectory& drawn = *trajectory;
  // drawn still refers to the object after the move, since only ownership passes to the list.
  sheet.Trajectories.Add("", std::move(trajectory));
  pattern->ApplyToTrajectory(*from, *to, sheet.AnDim, sheet.LnDim, drawn);
  // A move by zero is the drag pass without selection; it re-places the handles and midpoints that
  // ApplyToTrajectory leaves to its caller.
  sheet.Trajectories.TrMove(sheet.View, 0, 0);
}

void SelectStations(TSheet& sheet) {
  const std::string start = sheet.StartBox.Text();
  const std::string end = sheet.EndBox.Text();
  // An empty box text means no station, and a name that is not found gives -1.
  sheet.FromStation = start.empty() ? -1 : sheet.MarkerIndex(start);
  sheet.ToStation = end.empty() ? -1 : sheet.MarkerIndex(end);
  // A name that matches a marker which is not a station also becomes -1.
  if (sheet.From() == nullptr) sheet.FromStation = -1;
  if (sheet.To() == nullptr) sheet.ToStation = -1;
  // Visibility comes first, then the drawing, then the map grid for the new pair.
  ShowStations(sheet);
  RebuildTrajectory(sheet);
  RefreshMapGrid(sheet);
}

std::int32_t NewPatternNumber(const std::vector<TPatternListEntry>& patterns) {
  std::set<std::int32_t> used;
  for (const TPatternListEntry& entry : patterns) used.insert(entry.Pattern.Number);
  // Returns the lowest free number in 0 ... 49, the controller's range; only the set of used
  // numbers matters, so duplicates in the list change nothing.
  for (std::int32_t number = 0; number <= 49; ++number) {
    if (!used.contains(number)) return number;
  }
  return -1;
}

int AddNewPattern(TSheet& sheet, std::int32_t type) {
  // Needs both stations and a non-empty start box; otherwise nothing is added and the result is
  // -1.
  if (sheet.From() == nullptr || sheet.To() == nullptr || sheet.StartBox.Count() == 0) return -1;
  const std::int32_t number = NewPatternNumber(sheet.Patterns);
  if (number < 0) {
    Host().Warning(kNoFreePatternNumber);
    return -1;
  }
  // The defaults are scaled by LnDim / 10 and AnDim: with LnDim 10 and AnDim 1, P1 starts at 100.
  const TTrajectoryPattern pattern(type, number, sheet.LnDim / 10, sheet.AnDim);
  // The new pattern becomes the selection, at its sorted place.
  sheet.PatternIndex = sheet.AddPattern(pattern);
  RebuildTrajectory(sheet);
  return sheet.PatternIndex;
}

void DeleteSelectedPattern(TSheet& sheet) {
  if (sheet.SelectedPattern() != nullptr) {
    sheet.Patterns.erase(sheet.Patterns.begin() + sheet.PatternIndex);
    // After a delete the first pattern is selected, or none when the list is empty.
    sheet.PatternIndex = sheet.Patterns.empty() ? -1 : 0;
  }
  // The trajectory is redrawn even when nothing was deleted.
  RebuildTrajectory(sheet);
}

bool FirmwareSupportsTrajectories(std::string_view versionPointer) {
  // The character after "QX" is read, or the second character when there is no "QX". "QX7" and
  // "V7" pass, "QX6" does not, and a string that ends before that position gives false.
  const auto qx = versionPointer.find("QX");
  const std::size_t at = qx == std::string_view::npos ? 1 : qx + 2;
  if (at >= versionPointer.size()) return false;
  return static_cast<unsigned char>(versionPointer[at]) > static_cast<unsigned char>('6');
}

// --- The file ---

std::string NamesClashInFileText(const std::string& first, const std::string& second) {
  return "The stations \"" + first + "\" and \"" + second +
         "\" begin with the same 10 characters, which is all a trajectory file keeps of a "
         "name. Rename one of them before saving the trajectory.";
}

namespace {

// Every station name the file would hold, whole: markers and both ends of
// every map entry. Two that differ but share the stored 10 characters
// would be taken for one station when the file is read back.
void CheckNamesFitFile(const TSheet& sheet) {
  std::map<std::string, std::string> byStored;
  auto check = [&byStored](const std::string& name) {
    // Names are compared by their first kMaxName (10) characters, the part the file stores.
    const std::string stored = name.substr(0, TStationMAP::kMaxName);
    const auto [it, inserted] = byStored.emplace(stored, name);
    // The same full name seen again is accepted; only a different name with the same stored part
    // throws, naming the one seen first.
    if (!inserted && it->second != name) throw EError(NamesClashInFileText(it->second, name));
  };
  for (int i = 0; i < sheet.Stations.Count(); ++i) check(sheet.Stations.NameAt(i));
  for (int i = 0; i < sheet.StationMap.Count(); ++i) {
    // The map's keys are checked, not StartStation, because SaveSheet writes each key as the
    // entry's start station.
    check(sheet.StationMap.Key(i));
    check(sheet.StationMap.Get(i).EndStation);
  }
}

}  // namespace

void SaveSheet(TByteWriter& out, TSheet& sheet) {
  // The grid's edits go into StationMap first, so both the check and the file see them.
  ReadMapGrid(sheet);
  // A clash throws before anything is written.
  CheckNamesFitFile(sheet);

  TTrajectoryFile file;
  file.AnDim = sheet.AnDim;
  file.LnDim = sheet.LnDim;
  file.ViewAngle = sheet.View.Angle;
  file.ViewScale = sheet.View.Scale;
  file.ViewOriginX = sheet.View.OriginX;
  file.ViewOriginY = sheet.View.OriginY;
  file.Patterns = sheet.Patterns;
  // The markers go through their own stream form: the list owns its objects.
  TByteWriter markers;
  sheet.Stations.WriteToStream(markers);
  TByteReader markersIn(markers.Data());
  file.Stations.ReadFromStream(markersIn);
  // No marker comes back selected from the file.
  file.Stations.Selected = -1;
  file.StartStationIndex = sheet.StartBox.ItemIndex;
  file.EndStationIndex = sheet.EndBox.ItemIndex;
  file.PatternIndex = sheet.PatternIndex;
  // Entries file under their start station, whatever key they were added
  // under, as reading will file them.
  for (int i = 0; i < sheet.StationMap.Count(); ++i) {
    TStationMAP entry = sheet.StationMap.Get(i);
    entry.StartStation = sheet.StationMap.Key(i);
    file.StationMap.Add(entry);
  }
  file.BackgroundFile = sheet.BackgroundFile;
  WriteTrajectoryFile(out, file);
}

void LoadSheet(TByteReader& in, TSheet& sheet) {
  TTrajectoryFile file;
  // The file is read into a local first; the sheet changes only after ReadTrajectoryFile returns.
  ReadTrajectoryFile(in, file);

  sheet.AnDim = file.AnDim;
  sheet.LnDim = file.LnDim;
  sheet.View.Angle = file.ViewAngle;
  sheet.View.Scale = file.ViewScale;
  sheet.View.OriginX = file.ViewOriginX;
  sheet.View.OriginY = file.ViewOriginY;
  sheet.Patterns.clear();
  sheet.PatternIndex = -1;
  // Patterns are added one at a time so the list ends up sorted by text, whatever order the file
  // holds; PatternIndex is -1 meanwhile, so no shift applies.
  for (const TPatternListEntry& entry : file.Patterns) sheet.AddPattern(entry.Pattern);

  sheet.FromStation = -1;
  sheet.ToStation = -1;
  sheet.Trajectories.Clear();
  sheet.StartBox.Clear();
  sheet.EndBox.Clear();
  sheet.Stations.Clear();
  // Only station markers belong here; anything else in the list is dropped.
  for (int i = 0; i < file.Stations.Count(); ++i) {
    if (dynamic_cast<const TFStation*>(&file.Stations.Get(i)) == nullptr) continue;
    // Both boxes get every station name, sorted by BoxLess.
    sheet.StartBox.Add(file.Stations.NameAt(i));
    sheet.EndBox.Add(file.Stations.NameAt(i));
  }
  sheet.Stations = std::move(file.Stations);
  for (int i = sheet.Stations.Count() - 1; i >= 0; --i) {
    // Going from the back means a delete does not shift the indexes still to be checked.
    if (dynamic_cast<const TFStation*>(&sheet.Stations.Get(i)) == nullptr) sheet.Stations.Delete(i);
  }
  sheet.Stations.Selected = -1;

  // The stored indexes refer to the sorted boxes; one that is out of range leaves its box with no
  // selection.
  sheet.StartBox.Select(file.StartStationIndex);
  sheet.EndBox.Select(file.EndStationIndex);
  // A stored pattern index outside the list means no selection.
  sheet.PatternIndex =
      (file.PatternIndex >= 0 && file.PatternIndex < static_cast<int>(sheet.Patterns.size()))
          ? file.PatternIndex
          : -1;
  sheet.Bound = false;
  // The grid starts empty and the map is in place before the stations are
  // chosen, so the grid never shows (and never gives back) the old map.
  sheet.SetMapLines(sheet.MapLines());
  sheet.StationMap = std::move(file.StationMap);
  sheet.BackgroundFile = std::move(file.BackgroundFile);
  // The stations are chosen only now, with the map and patterns in place, so the drawing and the
  // grid see the loaded data.
  SelectStations(sheet);
  RefreshMapGrid(sheet);
}

}  // namespace rr
