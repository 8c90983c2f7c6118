/*
 * Describes the fixed set of places on the stations form and binds a collection's profile rows to
 * them. LayoutControls reads the axes, sizes five string grids from the axis count and stations
 * type, then looks up each row's Place and writes the place index into the row's LabelControl and
 * ValueControl. ShowStation and StoreStation read ValueControl to move cells between a station and
 * the form through the TStationFormCells interface, so they rely on a layout having run for the
 * collection first. A Kind that does not match the place's control type leaves the row labelled
 * but without a value control.
 */
#include "stations/StationForm.h"

#include <algorithm>

#include "common/Utils.h"
#include "stations/StationGrid.h"
#include "stations/Stations.h"

namespace rr {

namespace {

constexpr const char* kPickup = "Pickup";
constexpr const char* kCassette = "Cassette";
constexpr const char* kScanning = "Scanning";
constexpr const char* kMapping = "Mapping";
constexpr const char* kMisc = "Misc";

// The position in this list is the place index that rows keep as control indexes, so inserting or
// reordering an entry shifts the index of every place after it.
std::vector<TFormPlace> MakePlaces() {
  std::vector<TFormPlace> places = {
      {"P1_1", true, kPickup, "", "Coordinates"},
      {"P2_1", false, kPickup, "Pickup parameters", "Speed"},
      {"P2_2", false, kPickup, "Pickup parameters", "Acceleration"},
      {"P2_3", false, kPickup, "Pickup parameters", "Delay"},
      {"P3_1", false, kPickup, "End Effector", "Number"},
      {"P3_2", false, kPickup, "End Effector", "Orientation"},
      {"P3_3", false, kPickup, "End Effector", "Vac.TimeOut"},
      {"P4_1", false, kPickup, "", "Stroke"},
      {"P4_2", false, kPickup, "", "Offset"},
  };
  for (const char* place : {"C1_1", "C1_2", "C1_3", "C1_4", "C1_5", "C1_6"}) {
    places.push_back({place, false, kCassette, "", place});
  }
  places.push_back({"C2_1", true, kCassette, "eC2Panel", "Deflection"});
  places.push_back({"S2_1", true, kCassette, "eS2Panel", "Second Point"});
  for (const char* place : {"S0t1", "S0t2", "S0t3", "S0t4", "S0t5", "S0r1", "S0r2", "S0r3", "S0r4",
                            "S0r5", "S0z1", "S0x1", "S0y1"}) {
    places.push_back({place, false, kScanning, "eS0Panel", place});
  }
  for (const char* place : {"S3_1", "S3_2", "S3_3", "S3_4", "S3_5"}) {
    places.push_back({place, false, kScanning, "Panel3", place});
  }
  places.push_back({"S1_1", true, kScanning, "eS1Panel", "Scanning Position"});
  places.push_back({"M1_1", true, kMapping, "", "Map"});
  for (const char* place : {"E1_1", "E1_2", "E1_3", "E1_4", "E1_5"}) {
    places.push_back({place, false, kMisc, "", place});
  }
  return places;
}

// An unknown place reads as hidden instead of indexing with -1.
bool IsVisible(const std::vector<bool>& visible, std::string_view place) {
  const int index = FindFormPlace(place);
  return index >= 0 && visible[static_cast<std::size_t>(index)];
}

// Turns each '@' into a space for a label caption, e.g. "Station@Name" becomes "Station Name".
std::string Blanked(std::string text) {
  std::replace(text.begin(), text.end(), '@', ' ');
  return text;
}

TFormGridShape Shape(const char* name, int cols, int rows, bool fixedCol) {
  TFormGridShape shape;
  shape.Name = name;
  // Negative counts become 0 so Headers can be sized; with one axis and no Y axis, gS2_1 asks for
  // -1 columns and gets 0.
  shape.Cols = std::max(cols, 0);
  shape.Rows = rows;
  shape.FixedCol = fixedCol;
  shape.Headers.assign(static_cast<std::size_t>(shape.Cols), std::string());
  return shape;
}

void SetHeader(TFormGridShape& shape, int col, const std::string& text) {
  // Columns past the grid are ignored, which matters because the axis loop sets headers on every
  // grid for every axis.
  if (col >= 0 && col < shape.Cols) shape.Headers[static_cast<std::size_t>(col)] = text;
}

}  // namespace

const std::vector<TFormPlace>& StationFormPlaces() {
  // Built once, on the first call, and shared by every later caller.
  static const std::vector<TFormPlace> places = MakePlaces();
  return places;
}

int FindFormPlace(std::string_view place) {
  const std::vector<TFormPlace>& places = StationFormPlaces();
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Linear search; the first place with that name wins.
    if (place == places[i].Place) return static_cast<int>(i);
  }
  return -1;
}

std::string LabelName(const TFormPlace& place) { return std::string("l") + place.Place; }

std::string ValueName(const TFormPlace& place) {
  return std::string(place.Grid ? "g" : "e") + place.Place;
}

const TFormGridShape* TFormLayout::Grid(std::string_view name) const {
  for (const TFormGridShape& shape : Grids) {
    if (shape.Name == name) return &shape;
  }
  return nullptr;
}

TFormLayout LayoutControls(TStationsObject& stations, const std::vector<bool>& shownBefore) {
  const std::vector<TFormPlace>& places = StationFormPlaces();
  TFormLayout layout;
  // Starts from the previous layout so places shown for an earlier profile stay shown; the resize
  // pads new places with false or drops extra entries.
  layout.Visible = shownBefore;
  layout.Visible.resize(places.size(), false);
  layout.Captions.assign(places.size(), std::string());

  // The axes as the headers show them.
  std::vector<std::string> axes;
  // Fields are numbered from 1 and read until the first empty one, e.g. "X Y Z" gives three axes.
  for (int i = 1;; ++i) {
    std::string name = ExtractField(stations.Axes, " ", i);
    if (name.empty()) break;
    axes.push_back(std::move(name));
  }
  const int n = static_cast<int>(axes.size());
  // Counts axes whose name starts with 'Y'; a[0] is safe because empty names never enter the list.
  const int y = static_cast<int>(
      std::count_if(axes.begin(), axes.end(), [](const std::string& a) { return a[0] == 'Y'; }));

  TFormGridShape pickup = Shape("gP1_1", n, 2, false);
  TFormGridShape deflection = Shape("gC2_1", 3, 2, false);
  // For axes "X Y Z T", n is 4 and y is 1, so gS2_1 gets 4 - 1 - 1 = 2 columns and gS1_1 gets 4 +
  // 2 - 1 = 5; for "X Z T", y is 0, giving 1 and 4.
  TFormGridShape second = Shape("gS2_1", y == 0 ? n - 2 : n - 1 - y, 2, false);
  TFormGridShape scanning = Shape("gS1_1", y == 0 ? n + 1 : n + 2 - y, 4, true);
  // Stations type 2 gives 17 map rows, type 3 gives 33, any other type 9, header row included.
  const int mapRows = stations.StationsType == 2 ? 17 : stations.StationsType == 3 ? 33 : 9;
  TFormGridShape map = Shape("gM1_1", 3, mapRows, true);
  for (int k = 1; k <= n; ++k) {
    const std::string& name = axes[static_cast<std::size_t>(k - 1)];
    // Pickup shows "G" for an axis named exactly "Y"; scanning headers start at column 1 because
    // its column 0 is the fixed one.
    SetHeader(pickup, k - 1, name == "Y" ? "G" : name);
    SetHeader(scanning, k, name);
    SetHeader(second, k - 1, name);
  }
  SetHeader(deflection, 0, "Z");
  SetHeader(deflection, 1, "Z1");
  SetHeader(deflection, 2, "Z2");
  SetHeader(map, 1, "Station");
  SetHeader(map, 2, "Trajectory");
  layout.Grids = {pickup, deflection, second, scanning, map};

  // Becomes false at the first row whose place is unknown, and from then on rows keep -1.
  bool bound = true;
  for (std::size_t r = 0; r < stations.Rows.size(); ++r) {
    TLineParam& row = stations.Rows[r].Param;
    // Reset before the bound check, so rows after a failed one lose indexes left by an earlier
    // layout.
    row.LabelControl = -1;
    row.ValueControl = -1;
    if (!bound) continue;
    const int index = FindFormPlace(row.Place);
    if (index < 0) {
      layout.Error = "Station parameter " + std::to_string(r + 1) + " (" + row.Name +
                     "): the form has no place \"" + row.Place + "\".";
      bound = false;
      continue;
    }
    const TFormPlace& place = places[static_cast<std::size_t>(index)];
    row.LabelControl = index;
    // An edit shows a single value, a grid the others; a type code that
    // fits neither has nothing to show.
    const bool single = row.Kind == 1 || row.Kind == 7;
    // Kinds 1 and 7 go to an edit and kinds 2 to 6 to a grid; e.g. a kind 3 row placed on an edit
    // gets its label but ValueControl stays -1.
    const bool many = row.Kind >= 2 && row.Kind <= 6;
    if ((single && !place.Grid) || (many && place.Grid)) row.ValueControl = index;
    // Visible and captioned even when no value control was bound.
    layout.Visible[static_cast<std::size_t>(index)] = true;
    layout.Captions[static_cast<std::size_t>(index)] = Blanked(row.Name);
  }

  layout.ShowS0Panel = IsVisible(layout.Visible, "S0t1");
  layout.ShowS1Panel = IsVisible(layout.Visible, "S1_1");
  layout.ShowS2Panel = IsVisible(layout.Visible, "S2_1");
  layout.ShowC2Panel = IsVisible(layout.Visible, "C2_1");
  layout.ShowMapping = IsVisible(layout.Visible, "M1_1");
  layout.ShowMisc = IsVisible(layout.Visible, "E1_1");
  layout.StatusText = "Stations format: " + stations.ProfilePointer + " ";
  return layout;
}

std::string StationCaption(std::string_view name) {
  return "\tStation: " + std::string(name);
}

bool ShowStation(const TStationsObject& stations, int index, TStationFormCells& form) {
  if (index < 0 || index >= stations.Count()) return false;
  const TStation& station = stations.Get(index);
  // Only parameters that both the station and the profile rows have; extra ones on either side are
  // skipped.
  const int params = std::min(station.ParamCount(), static_cast<int>(stations.Rows.size()));
  for (int k = 0; k < params; ++k) {
    const int control = stations.Rows[static_cast<std::size_t>(k)].Param.ValueControl;
    if (control < 0) continue;
    const TParam& param = station.Param(k);
    for (int line = 1; line <= param.LineCount; ++line) {
      for (int item = 1; item <= param.ItemCount; ++item) {
        // Item maps to column item - 1 and line to row, counted from 1, so a grid's header row 0
        // is never written.
        form.SetCell(control, item - 1, line, param.GetCell(item, line));
      }
    }
  }
  return true;
}

void StoreStation(const TStationGrid& grid, TStationsObject& stations, int index,
                  const TStationFormCells& form, int onlyControl) {
  if (index < 0 || index >= stations.Count()) return;
  // A row whose name cell is empty is not stored at all.
  if (grid.Cell(TStationGrid::kNameCol, index + 1).empty()) return;
  TStation& station = stations.Get(index);
  const int params = std::min(station.ParamCount(), static_cast<int>(stations.Rows.size()));
  for (int k = 0; k < params; ++k) {
    const int control = stations.Rows[static_cast<std::size_t>(k)].Param.ValueControl;
    // With onlyControl at 0 or more, only rows bound to that control are read back.
    if (control < 0 || (onlyControl >= 0 && control != onlyControl)) continue;
    TParam& param = station.Param(k);
    for (int line = 1; line <= param.LineCount; ++line) {
      for (int item = 1; item <= param.ItemCount; ++item) {
        // Cells the control does not have come back empty, and the parameter keeps its value.
        if (auto text = form.Cell(control, item - 1, line)) param.SetCell(item, line, *text);
      }
    }
  }
}

}  // namespace rr
