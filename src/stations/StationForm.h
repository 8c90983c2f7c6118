#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rr {

class TStationGrid;
class TStationsObject;

// One place of the stations form: a label "l" + place and a value control,
// an edit "e" + place or a string grid "g" + place. A profile row names the
// place that shows its parameter.
struct TFormPlace {
  const char* Place;    // "P1_1"
  bool Grid;            // a string grid, else an edit
  const char* Page;     // the tab it is on: "Pickup", "Cassette", ...
  const char* Group;    // the group or panel it sits in, "" for none
  const char* Caption;  // the label's caption until a profile names it
};

// Every place of the form, in the order the form lays them out. The index of
// a place is the control index the profile rows keep (LabelControl and
// ValueControl).
const std::vector<TFormPlace>& StationFormPlaces();
// The index of `place`, or -1.
int FindFormPlace(std::string_view place);
std::string LabelName(const TFormPlace& place);  // "l" + place
std::string ValueName(const TFormPlace& place);  // "e" or "g" + place

// What a string grid of the form looks like for a profile. Sizes count the
// header row, and the fixed column where there is one; headers are by
// column.
struct TFormGridShape {
  std::string Name;  // "gP1_1"
  int Cols = 0;
  int Rows = 0;
  bool FixedCol = false;
  std::vector<std::string> Headers;
};

// The form laid out for the collection's profile.
struct TFormLayout {
  // Place indexes whose label and value show: those of this profile and of
  // every profile laid out before in the same window.
  std::vector<bool> Visible;
  // The label caption by place index, for the places of this profile.
  std::vector<std::string> Captions;
  // gP1_1, gC2_1, gS2_1, gS1_1, gM1_1.
  std::vector<TFormGridShape> Grids;
  bool ShowS0Panel = false;
  bool ShowS1Panel = false;
  bool ShowS2Panel = false;
  bool ShowC2Panel = false;
  bool ShowMapping = false;
  bool ShowMisc = false;
  // "Stations format: <version pointer> "
  std::string StatusText;
  // Empty, or why rows from some row on got no controls.
  std::string Error;

  const TFormGridShape* Grid(std::string_view name) const;
};

// Binds every profile row of `stations` to its controls (the rows'
// LabelControl and ValueControl become place indexes, -1 where there is
// none) and lays out the form. `shownBefore` is the Visible set of the
// previous layout of the same window (empty for a new one). A row whose
// place names no control stops the binding there: it and the rows after it
// get no controls, and Error says which row it was.
TFormLayout LayoutControls(TStationsObject& stations, const std::vector<bool>& shownBefore);

// The value controls of the form as the core sees them. A grid's cells are
// (column, row) with the header in row 0; an edit is the single cell (0, 1).
// A cell the control does not have reads as nothing, and storing leaves its
// value alone.
class TStationFormCells {
 public:
  virtual ~TStationFormCells() = default;
  virtual std::optional<std::string> Cell(int place, int col, int row) const = 0;
  virtual void SetCell(int place, int col, int row, const std::string& text) = 0;
};

// The current-station label: a tab, "Station: " and the name.
std::string StationCaption(std::string_view name);

// Fills every bound control from station `index`: cell (item, line) goes to
// (item - 1, line). False when there is no such station (the form then
// shows nothing).
bool ShowStation(const TStationsObject& stations, int index, TStationFormCells& form);

// Station `index` from the form, when its row of the table has a name:
// every bound control, or only the parameters shown by `onlyControl`.
void StoreStation(const TStationGrid& grid, TStationsObject& stations, int index,
                  const TStationFormCells& form, int onlyControl = -1);

}  // namespace rr
