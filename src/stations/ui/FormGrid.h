#pragma once

#include <QTableWidget>
#include <optional>
#include <string>
#include <vector>

namespace rr {

struct TFormGridShape;

// A string grid of the stations form, addressed as the form's cells are:
// (column, row) with the header in row 0 and, in a grid with a fixed column,
// the line numbers in column 0. The header row and the fixed column are the
// table's headers; their texts are kept as they were set.
class TFormGrid : public QTableWidget {
  Q_OBJECT

 public:
  TFormGrid(bool fixedCol, QWidget* parent = nullptr);

  bool FixedCol() const { return fixedCol_; }
  // Columns and rows counting the header row and the fixed column.
  int ColCount() const;
  int RowCount() const;
  void SetShape(const TFormGridShape& shape);
  // Nothing outside the grid.
  std::optional<std::string> Cell(int col, int row) const;
  // Ignored outside the grid.
  void SetCell(int col, int row, const std::string& text);
  // The current row as the form counts it (1 for the first value row).
  int CurrentFormRow() const;
  // How many value rows the grid asks room for; longer grids scroll.
  void SetShownRows(int rows);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  // Every column wide enough for its header and values.
  void FitColumns();

  bool fixedCol_;
  int shownRows_ = 4;
  std::vector<std::string> header_;      // row 0
  std::vector<std::string> fixedCells_;  // column 0, from row 1
};

}  // namespace rr
