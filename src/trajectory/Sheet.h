#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteStream.h"
#include "stations/StationGrid.h"
#include "trajectory/Geometry.h"
#include "trajectory/Patterns.h"
#include "trajectory/TrajectoryFile.h"

// What a trajectory sheet window shows and edits, without widgets: the
// station markers, the two station boxes, the pattern list, the station map
// with its two grids as text, the view settings and the background's name.
// The window moves text and mouse positions between its controls and this
// model; every rule about what they mean lives here and in StationMap.h.
namespace rr {

// A sorted drop-down list: its items in sorted order and the selected one.
// Names sort as a list box sorts them, ignoring case, ties by their bytes.
struct TSortedBox {
  std::vector<std::string> Items;
  int ItemIndex = -1;  // -1: nothing selected

  // Inserts `text` in its sorted place (after equal items); returns where.
  int Add(std::string text);
  void Clear();
  // The selected item, or the empty text.
  std::string Text() const;
  int IndexOf(std::string_view text) const;
  // An index outside the items selects nothing.
  void Select(int index);
  int Count() const { return static_cast<int>(Items.size()); }
};

class TSheet {
 public:
  static constexpr int kTrajMapRows = 25;
  static constexpr int kDefaultMapLines = 8;
  static constexpr double kDefaultScale = 0.01;
  static constexpr std::int32_t kDefaultBackgroundWidth = 147767;
  static constexpr std::int32_t kDefaultBackgroundHeight = 108082;
  static constexpr int kMapEndCol = 1;
  static constexpr int kMapPatternCol = 2;

  TSheet();
  TSheet(const TSheet&) = delete;
  TSheet& operator=(const TSheet&) = delete;

  // Units of the bound stations or of the loaded file.
  double AnDim = 0;
  double LnDim = 0;
  // The view: origin in pixels (the window centres it), pixels per world
  // unit, angle in radians.
  TView View{0, 0, kDefaultScale, 0};
  std::int32_t GridSize = 10000;
  bool AllStations = true;

  // One marker per station, each under the whole name of its station (the
  // marker's own Name keeps the 10 characters the file holds).
  TTrajectoryList Stations;
  // The drawn trajectory of the selected pattern, or nothing.
  TTrajectoryList Trajectories;
  // Indexes into Stations of the markers named by the two boxes; -1 none.
  int FromStation = -1;
  int ToStation = -1;

  TSortedBox StartBox;  // "From"
  TSortedBox EndBox;    // "to"
  // The pattern list, sorted by its texts ("07 type 30"); PatternIndex is
  // the selected entry, -1 none.
  std::vector<TPatternListEntry> Patterns;
  int PatternIndex = -1;

  TStationMAPList StationMap;

  std::string BackgroundFile;
  std::int32_t BackgroundWidth = kDefaultBackgroundWidth;
  std::int32_t BackgroundHeight = kDefaultBackgroundHeight;

  // The "Map" page: the caption over the grid and the grid, row k + 1 for
  // map line k of one start station (column 1 the end station, column 2 the
  // pattern number; row 0 the header). MapGridRow is its current row.
  std::string MapCaption;
  TStationGrid MapGrid;
  int MapGridRow = 1;
  // The "Traj. Map" page: caption and 25 rows of start and end stations.
  std::string TrajCaption;
  TStationGrid TrajMapGrid;

  // Whose entries the map grid shows and how many of them: only those are
  // taken back from it. Nothing is taken back from a grid never filled.
  bool MapGridFilled = false;
  std::string MapGridStation;
  int MapGridEntries = 0;

  // True once bound to a collection of stations; a sheet from a file is not.
  bool Bound = false;

  // Map lines a station holds: the bound stations' map size, or the map
  // grid's lines for a sheet that is not bound.
  int MapLines() const { return MapGrid.RowCount() - 1; }

  TTrajectoryPattern* SelectedPattern();
  const TTrajectoryPattern* SelectedPattern() const;
  // The markers of FromStation and ToStation, or null.
  TFStation* From();
  TFStation* To();

  // Inserts the pattern with its list text in sorted place (after equal
  // texts); returns its index. The selection stays on its pattern.
  int AddPattern(const TTrajectoryPattern& pattern);
  // Replaces the map grid by `lines` empty lines under its header.
  void SetMapLines(int lines);
  // The marker of station `name` (the whole name), or -1.
  int MarkerIndex(std::string_view name) const;
};

// --- The window's steps on the model ---

// Markers hidden unless "All Stations" is on or they are the two chosen.
void ShowStations(TSheet& sheet);

// The trajectory of the selected pattern between the two chosen stations,
// its handles and midpoints placed; none when either is missing.
void RebuildTrajectory(TSheet& sheet);

// From and To by the boxes' texts; ShowStations; RebuildTrajectory;
// RefreshMapGrid.
void SelectStations(TSheet& sheet);

// The lowest number 0 ... 49 that no pattern of `patterns` has, or -1 when
// the controller's numbers are all taken.
std::int32_t NewPatternNumber(const std::vector<TPatternListEntry>& patterns);

// "New Trajectory type N": a pattern of `type` with the lowest free number
// and the defaults in the sheet's units: angles in 1/AnDim degree (type
// 51's middle start at 45 degrees is 4500 when AnDim is 100) and lengths of
// LnDim / 10 per default unit, so a new pattern has the same size on the
// drawing under every profile (P1 = 10000 when LnDim is 1000). Selected by
// being the pattern just added, and drawn. Nothing without both
// stations chosen; refused with kNoFreePatternNumber when 0 ... 49 are
// taken. Returns the new pattern's index or -1.
int AddNewPattern(TSheet& sheet, std::int32_t type);

// The selected pattern deleted and the first one selected; the drawing
// rebuilt. Nothing is deleted when there is no selection.
void DeleteSelectedPattern(TSheet& sheet);

// Whether the firmware of a stations collection (its profile's version
// pointer) knows trajectories: the character after the first "QX" (the
// second character when there is no "QX") sorts after "6".
bool FirmwareSupportsTrajectories(std::string_view versionPointer);

inline constexpr const char* kNoTrajectoryFirmware =
    "The firmware version doesn`t support trajectories.";

inline constexpr const char* kNoFreePatternNumber =
    "No free trajectory number: the controller holds the numbers 0 to 49, and all are used.";

// --- The file ---

// The sheet as a trajectory file: first the map grid's edits are taken
// into the map (the window takes its parameter grid first). The file keeps
// 10 characters of a name; two different station names that would become
// the same there are refused with NamesClashInFileText (an EError) and nothing
// is written, since the file could then send one station's map to the other.
void SaveSheet(TByteWriter& out, TSheet& sheet);

// Loads a trajectory file into the sheet: view and patterns, markers into
// both boxes, the three selections (an index that is not there selects
// nothing), the stations chosen, the map, the background's name (the
// window loads the picture). A damaged file throws EReadError and changes
// nothing. The sheet is not bound afterwards.
void LoadSheet(TByteReader& in, TSheet& sheet);

// "The stations A and B ..." for the first two names that clash in a file.
std::string NamesClashInFileText(const std::string& first, const std::string& second);

}  // namespace rr
