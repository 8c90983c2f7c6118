/*
 * Exposes a TStationGrid to Qt views without copying its text: data, setData and headerData read
 * and write the grid directly. Every index is shifted by one, so the grid's row 0 and the column
 * read for row labels become headers. rows_ and cols_ hold the counts last reported to the views,
 * not the grid's live counts. After the grid is changed elsewhere, GridChanged compares the two
 * and sends the insert, remove or reset signals that match what the views believe. Edits arrive
 * through setData, which notifies the views and then calls the edited handler.
 */
#include "stations/ui/StationGridModel.h"

#include "common/ui/Bytes.h"
#include "stations/StationGrid.h"

namespace rr {

namespace {

// Each '@' in the caption becomes a line break, so headers can span several lines.
QString ShownHeader(const std::string& caption) {
  QString text = FromBytes(HeaderText(caption));
  text.replace(QLatin1Char('@'), QLatin1Char('\n'));
  return text;
}

}  // namespace

TStationGridModel::TStationGridModel(TStationGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {
  // A grid that holds only its header row, or nothing at all, gives 0 model rows; std::max guards
  // the empty case.
  rows_ = std::max(grid_.RowCount() - 1, 0);
  cols_ = std::max(grid_.ColCount() - 1, 0);
}

int TStationGridModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent has no children.
  return parent.isValid() ? 0 : rows_;
}

int TStationGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : cols_;
}

QVariant TStationGridModel::data(const QModelIndex& index, int role) const {
  // Only the display and edit roles carry text; other roles get an empty QVariant, so views use
  // their defaults.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  // View cell (0, 0) reads grid column 1, row 1.
  return FromBytes(grid_.Cell(index.column() + 1, index.row() + 1));
}

bool TStationGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const int col = index.column() + 1;
  const int row = index.row() + 1;
  std::string text = ToBytes(value.toString());
  // Text equal to the cell's current text returns true with no signal and no handler call, so
  // committing an unchanged editor does not count as an edit.
  if (text == grid_.Cell(col, row)) return true;
  grid_.SetCell(col, row, std::move(text));
  // The views are told first; the handler then gets grid coordinates, not view ones.
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  if (edited_) edited_(col, row);
  return true;
}

QVariant TStationGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Horizontal) return ShownHeader(grid_.Cell(section + 1, 0));
  // Row labels come from the grid's kShownNameCol column of the same row, one below the view row.
  return FromBytes(grid_.Cell(TStationGrid::kShownNameCol, section + 1));
}

Qt::ItemFlags TStationGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

void TStationGridModel::GridChanged() {
  const int rows = std::max(grid_.RowCount() - 1, 0);
  const int cols = std::max(grid_.ColCount() - 1, 0);
  // A change in the column count resets the model completely; the row count is taken over within
  // the same reset.
  if (cols != cols_) {
    beginResetModel();
    rows_ = rows;
    cols_ = cols;
    endResetModel();
    return;
  }
  // Rows come and go at the end only; the current cell and the scroll
  // position stay where they are.
  if (rows > rows_) {
    // Growing from 3 to 5 rows inserts rows 3 and 4, so existing rows keep their indices.
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    // Shrinking from 5 to 3 rows removes rows 3 and 4.
    beginRemoveRows(QModelIndex(), rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  // With an unchanged count the texts may still differ, so every cell and header is reported
  // changed.
  if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
  // std::max keeps the range at (0, 0) when there are no columns.
  emit headerDataChanged(Qt::Horizontal, 0, std::max(cols_ - 1, 0));
  if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
}

}  // namespace rr
