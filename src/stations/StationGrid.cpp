/*
 * Keeps the stations table as a row-major text grid and converts between it and the collection.
 * FillGridRow and RefreshGrid write stations into rows, joining each parameter's cells with
 * commas; GridRowToStation, GridToStations and EnterStationName read names and fields back, and
 * ChooseStationName keeps names unique and non-empty. Row index + 1 pairs with station index and
 * the last row is the entry row, so reading back relies on the grid having been sized by
 * SetupGridColumns and RefreshGrid for this collection. Name changes go through ShowName so the
 * shown and edited name columns agree.
 */
#include "stations/StationGrid.h"

#include <unordered_set>

#include "common/Utils.h"
#include "stations/Stations.h"

namespace rr {

namespace {

// Lets Cell return a reference for cells outside the grid.
const std::string kEmpty;

std::string CutName(std::string_view name) {
  // substr clamps to the text's length, so shorter names are unchanged.
  return std::string(name.substr(0, TStation::kMaxName));
}

bool IsSingleValue(std::int32_t kind) { return kind == 1 || kind == 7; }

// Every cell of a parameter, line by line, joined by ",".
std::string JoinedCells(const TParam& param) {
  // Cells with values 100, empty and 300 give "100,,300".
  std::string text;
  const std::vector<std::string>& cells = param.Cells();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) text += ',';
    text += cells[i];
  }
  return text;
}

// The cells of `param` from the text of its column. With `onlyGiven`, a
// field that is empty leaves its cell alone (a value typed beside a new
// name over the profile's defaults).
void CellsFromText(TParam& param, const std::string& text, bool onlyGiven) {
  // A parameter with no cells takes nothing from the text.
  if (param.ItemCount <= 0 || param.LineCount <= 0) return;
  if (IsSingleValue(param.Kind)) {
    // Single-value kinds take the whole text, commas included.
    if (!onlyGiven || !text.empty()) param.SetCell(1, 1, text);
    return;
  }
  const std::vector<std::string> fields = SplitFields(text, ',');
  for (int line = 1; line <= param.LineCount; ++line) {
    for (int item = 1; item <= param.ItemCount; ++item) {
      const std::size_t at = static_cast<std::size_t>(item - 1) +
                             static_cast<std::size_t>(line - 1) *
                                 static_cast<std::size_t>(param.ItemCount);
      const std::string& value = at < fields.size() ? fields[at] : kEmpty;
      if (!onlyGiven || !value.empty()) param.SetCell(item, line, value);
    }
  }
}

void RowToStationCells(const TStationGrid& grid, TStation& station, int row, bool onlyGiven) {
  for (int k = 0; k < station.ParamCount(); ++k) {
    const int col = TStationGrid::kFirstParamCol + k;
    // A column the table does not have says nothing about its parameter.
    if (col >= grid.ColCount()) break;
    CellsFromText(station.Param(k), grid.Cell(col, row), onlyGiven);
  }
}

void ShowName(TStationGrid& grid, int row, const std::string& name) {
  // Both name columns are written so the shown copy never lags behind the edited one.
  grid.SetCell(TStationGrid::kShownNameCol, row, name);
  grid.SetCell(TStationGrid::kNameCol, row, name);
}

}  // namespace

// --- The grid ---

void TStationGrid::SetSize(int cols, int rows) {
  cols = std::max(cols, 0);
  rows = std::max(rows, 0);
  // With the column count unchanged the row stride is the same, so resizing the vector keeps every
  // row in place and the widths stay as they are.
  if (cols == cols_) {
    cells_.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  } else {
    // A new column count changes the stride, so the overlapping rows and columns are moved one by
    // one into a fresh vector.
    std::vector<std::string> cells(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    const int keepCols = std::min(cols, cols_);
    const int keepRows = std::min(rows, rows_);
    for (int r = 0; r < keepRows; ++r) {
      for (int c = 0; c < keepCols; ++c) {
        cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
              static_cast<std::size_t>(c)] =
            std::move(cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) +
                             static_cast<std::size_t>(c)]);
      }
    }
    cells_ = std::move(cells);
    // Widths are resized only here; new columns get the default width.
    widths_.resize(static_cast<std::size_t>(cols), kGridDefaultColWidth);
  }
  cols_ = cols;
  rows_ = rows;
}

const std::string& TStationGrid::Cell(int col, int row) const {
  if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return kEmpty;
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
                static_cast<std::size_t>(col)];
}

void TStationGrid::SetCell(int col, int row, std::string text) {
  if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return;
  cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
         static_cast<std::size_t>(col)] = std::move(text);
}

void TStationGrid::ClearRow(int row) {
  for (int c = 0; c < cols_; ++c) SetCell(c, row, std::string());
}

int TStationGrid::ColWidth(int col) const {
  // Outside the grid, the default width.
  return col >= 0 && col < cols_ ? widths_[static_cast<std::size_t>(col)] : kGridDefaultColWidth;
}

void TStationGrid::SetColWidth(int col, int width) {
  if (col >= 0 && col < cols_) widths_[static_cast<std::size_t>(col)] = width;
}

// --- Texts ---

int ParamColumnWidth(std::int32_t kind) {
  // A kind 2 column is 200 pixels, kinds 3 and 4 are 240, kinds 5 and 6 are 120, every other kind
  // 60.
  switch (kind) {
    case 2:
      return 200;
    case 3:
    case 4:
      return 240;
    case 5:
    case 6:
      return 120;
    default:
      return kGridDefaultColWidth;
  }
}

std::string HeaderText(std::string_view caption) {
  std::string text(caption);
  const auto amp = text.find('&');
  // Only the first '&' is removed, e.g. "&Speed" becomes "Speed".
  if (amp != std::string::npos) text.erase(amp, 1);
  return text;
}

std::vector<std::string> HeaderLines(std::string_view caption) {
  return SplitFields(HeaderText(caption), '@');
}

// "a,,b" gives "a", "" and "b"; a trailing separator gives a trailing empty field.
std::vector<std::string> SplitFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// --- Columns and rows ---

void SetupGridColumns(TStationGrid& grid, const std::vector<TProfileRow>& rows) {
  const int cols = TStationGrid::kFirstParamCol + static_cast<int>(rows.size());
  // At least two rows, the header and the entry row; existing rows keep their text.
  grid.SetSize(cols, std::max(grid.RowCount(), 2));
  grid.SetCell(TStationGrid::kShownNameCol, 0, "Station@Name");
  grid.SetCell(TStationGrid::kNameCol, 0, "Station@Name");
  grid.SetColWidth(TStationGrid::kShownNameCol, kGridNameColWidth);
  grid.SetColWidth(TStationGrid::kNameCol, kGridNameColWidth);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int col = TStationGrid::kFirstParamCol + static_cast<int>(k);
    grid.SetColWidth(col, ParamColumnWidth(rows[k].Param.Kind));
    grid.SetCell(col, 0, HeaderText(rows[k].Param.Name));
    // Parameter cells of every row are cleared because the columns now belong to this profile;
    // name columns are kept.
    for (int row = 1; row < grid.RowCount(); ++row) grid.SetCell(col, row, std::string());
  }
}

void FillGridRow(TStationGrid& grid, const TStationsObject& stations, int index) {
  if (index < 0 || index >= stations.Count()) return;
  const int row = index + 1;
  const TStation& station = stations.Get(index);
  ShowName(grid, row, station.Name());
  // Parameters past the table's last column are not shown.
  const int params = std::min(station.ParamCount(), grid.ColCount() - TStationGrid::kFirstParamCol);
  for (int k = 0; k < params; ++k) {
    grid.SetCell(TStationGrid::kFirstParamCol + k, row, JoinedCells(station.Param(k)));
  }
}

void RefreshGrid(TStationGrid& grid, const TStationsObject& stations) {
  const int count = stations.Count();
  // The header, one row per station and the entry row.
  grid.SetRowCount(count + 2);
  // Resizing keeps surviving text, so the entry row is cleared explicitly; after shrinking from
  // five stations to three, row 4 still held the old fourth station.
  for (int row = count + 1; row < grid.RowCount(); ++row) grid.ClearRow(row);
  for (int i = 0; i < count; ++i) FillGridRow(grid, stations, i);
}

void GridRowToStation(TStationGrid& grid, TStationsObject& stations, int index) {
  if (index < 0 || index >= stations.Count()) return;
  const int row = index + 1;
  // Cut to the allowed length before any comparison.
  const std::string name = CutName(grid.Cell(TStationGrid::kNameCol, row));
  if (name.empty()) return;
  TStation& station = stations.Get(index);
  const int holder = stations.IndexOfStation(name);
  // The name belongs to another station: the row gets its own name back, but its parameters are
  // still read.
  if (holder >= 0 && holder != index) {
    ShowName(grid, row, station.Name());
  } else {
    station.SetName(name);
  }
  // Not onlyGiven, so an empty field clears its cell.
  RowToStationCells(grid, station, row, false);
}

std::string ChooseStationName(std::string_view wanted, std::string_view fallback,
                              const std::function<bool(std::string_view)>& taken) {
  const std::string want = CutName(wanted);
  // If "A" is wanted and taken while fallback "B" is free, "B" is chosen; with both and "?" taken,
  // the loop yields "?_2".
  if (!want.empty() && !taken(want)) return want;
  const std::string fall = CutName(fallback);
  if (!fall.empty() && !taken(fall)) return fall;
  if (!taken("?")) return "?";
  for (int n = 2;; ++n) {
    std::string name = "?_" + std::to_string(n);
    if (!taken(name)) return name;
  }
}

void GridToStations(TStationGrid& grid, TStationsObject& stations) {
  std::vector<std::string> previous;
  previous.reserve(static_cast<std::size_t>(stations.Count()));
  // Names are captured before Clear so each row can fall back to the name its station had at the
  // same position.
  for (int i = 0; i < stations.Count(); ++i) previous.push_back(stations.Get(i).Name());
  stations.Clear();

  std::unordered_set<std::string> used;
  const auto taken = [&used](std::string_view name) {
    return used.count(std::string(name)) > 0;
  };
  const int last = grid.RowCount() - 1;
  // Stops before the last row, which is handled below.
  for (int row = 1; row < last; ++row) {
    const std::string& typed = grid.Cell(TStationGrid::kNameCol, row);
    const std::size_t index = static_cast<std::size_t>(row - 1);
    const std::string name =
        ChooseStationName(typed, index < previous.size() ? previous[index] : kEmpty, taken);
    used.insert(name);
    // The table shows the name actually chosen when it differs from the typed one.
    if (name != typed) ShowName(grid, row, name);
    TStation& station = stations.AddStation(name);
    RowToStationCells(grid, station, row, false);
  }

  // A name typed into the last row and never confirmed with Enter: the row
  // still holds what the user typed, which a refresh would throw away.
  if (last >= 1 && !grid.Cell(TStationGrid::kNameCol, last).empty()) {
    const std::string name = ChooseStationName(grid.Cell(TStationGrid::kNameCol, last), {}, taken);
    ShowName(grid, last, name);
    TStation& station = stations.AddStation(name);
    // Defaults are set first and read back with onlyGiven, so only fields typed beside the name
    // override them; FillGridRow then shows the combined values.
    stations.SetDefaults(stations.Count() - 1);
    RowToStationCells(grid, station, last, true);
    FillGridRow(grid, stations, stations.Count() - 1);
    // The table grows by one row, which is cleared to become the new entry row.
    grid.SetRowCount(last + 2);
    grid.ClearRow(last + 1);
  }
}

TNameEntry EnterStationName(TStationGrid& grid, TStationsObject& stations, int row) {
  // The header row or a row outside the table is accepted without change.
  if (row < 1 || row >= grid.RowCount()) return TNameEntry::Accepted;
  const std::string name = grid.Cell(TStationGrid::kNameCol, row);
  // The shown copy is updated first; a refusal then overwrites both columns.
  grid.SetCell(TStationGrid::kShownNameCol, row, name);
  // The name the row had before, which a refused entry gives back.
  const auto refuse = [&](TNameEntry why) {
    ShowName(grid, row, row - 1 < stations.Count() ? stations.Get(row - 1).Name() : kEmpty);
    return why;
  };
  // Every row is checked before anything is made: a station is never
  // created under a name that a later row turns out to have.
  for (int r = 1; r < grid.RowCount(); ++r) {
    const std::string& other = grid.Cell(TStationGrid::kNameCol, r);
    // E.g. a name typed in row 3 while row 2 has no name is refused.
    if (other.empty() && r < row) return refuse(TNameEntry::BelowEmpty);
    // The typed text is compared uncut with every other row's name column.
    if (!name.empty() && r != row && other == name) return refuse(TNameEntry::Duplicate);
  }
  // Only the empty last row makes a station: on the last station's own row
  // this would append a second station of the same name.
  if (!name.empty() && grid.Cell(TStationGrid::kFirstParamCol, row).empty() &&
      row > stations.Count()) {
    stations.AddStation(name);
    stations.SetDefaults(row - 1);
    // The refresh shows the defaults and adds a new empty entry row.
    RefreshGrid(grid, stations);
    return TNameEntry::Created;
  }
  return TNameEntry::Accepted;
}

std::string PasteStationName(const TStationGrid& grid, std::string_view answer) {
  std::unordered_set<std::string> names;
  for (int row = 1; row < grid.RowCount(); ++row) {
    names.insert(grid.Cell(TStationGrid::kNameCol, row));
  }
  const auto taken = [&names](std::string_view name) {
    return names.count(std::string(name)) > 0;
  };
  // An empty answer or one that a row has: "?", as the user sees in the
  // table, or the next free variant of it.
  return ChooseStationName(taken(CutName(answer)) ? std::string_view() : answer, {}, taken);
}

std::vector<std::string> ShownStationNames(const TStationGrid& grid, int count) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(std::max(count, 0)));
  // Reads column 0, the shown copy, not the edited name column.
  for (int i = 0; i < count; ++i) names.push_back(grid.Cell(TStationGrid::kShownNameCol, i + 1));
  return names;
}

}  // namespace rr
