#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rr {

class TStationsObject;
struct TProfileRow;

// The stations table as text, the way the stations window shows it: row 0
// is the header, column 0 a fixed copy of the station name, column 1 the
// name the user edits, column 2 + k parameter k. Station i (from 0) sits in
// row i + 1, and the last row is always the empty one where a new name is
// typed. The window only moves text between its widgets and this grid; every
// rule about what the text means lives in the functions below.
class TStationGrid {
 public:
  static constexpr int kShownNameCol = 0;
  static constexpr int kNameCol = 1;
  static constexpr int kFirstParamCol = 2;

  int RowCount() const { return rows_; }
  int ColCount() const { return cols_; }
  // Cells that still fit keep their text; new cells are empty.
  void SetSize(int cols, int rows);
  void SetRowCount(int rows) { SetSize(cols_, rows); }

  // The empty text outside the grid.
  const std::string& Cell(int col, int row) const;
  // Ignored outside the grid.
  void SetCell(int col, int row, std::string text);
  void ClearRow(int row);

  // Widths in pixels as the table lays them out.
  int ColWidth(int col) const;
  void SetColWidth(int col, int width);

 private:
  int cols_ = 0;
  int rows_ = 0;
  std::vector<std::string> cells_;  // row by row
  std::vector<int> widths_;
};

inline constexpr int kGridDefaultColWidth = 60;
inline constexpr int kGridNameColWidth = 40;
inline constexpr int kGridHeaderHeight = 40;
inline constexpr int kGridRowHeight = 16;

// The width of a parameter column by the row's type code.
int ParamColumnWidth(std::int32_t kind);

// A header as it is shown: the first "&" removed, then one line per part
// between "@" signs.
std::string HeaderText(std::string_view caption);
std::vector<std::string> HeaderLines(std::string_view caption);

// The text split at `separator`, every field kept, empty ones included
// ("100,,300" has three fields). The empty text is one empty field.
std::vector<std::string> SplitFields(std::string_view text, char separator);

// Two name columns, then one column per profile row with its caption as the
// header and a width by its type code. The columns come from the rows the
// collection is bound to, so the table always has a column for every
// parameter a station has.
void SetupGridColumns(TStationGrid& grid, const std::vector<TProfileRow>& rows);

// Row index + 1 from station `index`: the name twice, then each parameter's
// cells joined by "," line by line.
void FillGridRow(TStationGrid& grid, const TStationsObject& stations, int index);

// S + 2 rows: the header, one per station, the empty last row.
void RefreshGrid(TStationGrid& grid, const TStationsObject& stations);

// Station `index` from its row, when the row has a name. Empty fields stay
// in their place, so "100,,300" leaves the second axis empty and the third
// at 300. A name that another station already has is not taken: the row
// shows the station's own name again. Columns the table does not have leave
// their parameters as they are.
void GridRowToStation(TStationGrid& grid, TStationsObject& stations, int index);

// Rebuilds the collection from the table. Every name stays unique and not
// empty: a row whose name is empty or taken keeps the name its station had,
// or else gets the first free name of "?", "?_2", "?_3", ... and the table
// shows the name chosen. A name typed into the last row without Enter makes
// a new station with the profile's defaults and the values typed beside it.
void GridToStations(TStationGrid& grid, TStationsObject& stations);

// `wanted` when it is free, otherwise `fallback` when that is free,
// otherwise the first free one of "?", "?_2", "?_3", ... Names are cut to
// the length a station name may have before they are compared.
std::string ChooseStationName(std::string_view wanted, std::string_view fallback,
                              const std::function<bool(std::string_view)>& taken);

// What Enter in the name column did.
enum class TNameEntry {
  Accepted,    // the name stays as typed
  BelowEmpty,  // refused: a row above has no name
  Duplicate,   // refused: another row has that name ("Dublicate ...")
  Created,     // a new station with the profile's defaults; the grid is refreshed
};

// Enter in the name column of `row`. The shown copy takes the name; a name
// below an empty row or equal to another row's is refused, and the row shows
// the name its station had (nothing on the empty last row). A name typed
// into the empty last row makes a new station with the profile's defaults.
TNameEntry EnterStationName(TStationGrid& grid, TStationsObject& stations, int row);

// The name a pasted station gets for the answer of the name box: the answer,
// or "?" (then "?_2", ...) when it is empty or any row of the table has it.
std::string PasteStationName(const TStationGrid& grid, std::string_view answer);

// The names in column 0 of the station rows, as the table shows them.
std::vector<std::string> ShownStationNames(const TStationGrid& grid, int count);

}  // namespace rr
