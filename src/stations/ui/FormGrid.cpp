/*
 * Presents one grid of the stations form as a QTableWidget whose own cells hold only the value
 * rows. Form row 0 lives in the horizontal header and, when fixedCol_ is set, form column 0 lives
 * in the vertical header. Cell and SetCell translate form coordinates by taking one off the row
 * and, with a fixed column, one off the column. header_ and fixedCells_ keep the raw texts, so
 * Cell returns them exactly as set while the headers show a converted form. SetShape must run
 * first: it sizes the table and both vectors, and SetCell ignores anything outside them.
 */
#include "stations/ui/FormGrid.h"

#include <QHeaderView>
#include <QScrollBar>

#include "common/ui/Bytes.h"
#include "stations/StationForm.h"
#include "stations/StationGrid.h"
#include "stations/ui/StationGridView.h"

namespace rr {

namespace {

// A column has room for a coordinate of eight digits and its sign.
constexpr const char* kWidestValue = "-99999999";

// Header text as shown: each '@' in HeaderText's result becomes a line break, so a caption split
// with '@' shows on several lines.
QString Shown(const std::string& text) {
  QString shown = FromBytes(HeaderText(text));
  shown.replace(QLatin1Char('@'), QLatin1Char('\n'));
  return shown;
}

}  // namespace

// The vertical header is visible only in a grid with a fixed column, because only then does it
// carry form column 0. AdjustToContents lets the surrounding layout follow sizeHint.
TFormGrid::TFormGrid(bool fixedCol, QWidget* parent) : QTableWidget(parent), fixedCol_(fixedCol) {
  setTabKeyNavigation(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionsClickable(false);
  verticalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  verticalHeader()->setVisible(fixedCol_);
  setStyleSheet(FixedCellStyle());
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
}

// The fixed column counts even though the table has no column for it: 3 table columns with a fixed
// column give 4.
int TFormGrid::ColCount() const { return columnCount() + (fixedCol_ ? 1 : 0); }

// The header row always counts, so a table with 0 value rows still answers 1.
int TFormGrid::RowCount() const { return rowCount() + 1; }

void TFormGrid::SetShape(const TFormGridShape& shape) {
  const int offset = fixedCol_ ? 1 : 0;
  // A shape of 5 columns with a fixed column gives 4 table columns; std::max keeps a zero or
  // negative shape from reaching setColumnCount.
  setColumnCount(std::max(shape.Cols - offset, 0));
  setRowCount(std::max(shape.Rows - 1, 0));
  // One empty header text per form column, including the fixed column's at index 0; the SetCell
  // loop below fills them.
  header_.assign(static_cast<std::size_t>(std::max(shape.Cols, 0)), std::string());
  // One kept text per value row; resize keeps the texts of the rows that remain.
  fixedCells_.resize(static_cast<std::size_t>(rowCount()));
  // Reads shape.Headers at indices 0 to Cols - 1, so Headers needs at least Cols entries.
  for (int col = 0; col < shape.Cols; ++col) {
    SetCell(col, 0, shape.Headers[static_cast<std::size_t>(col)]);
  }
  for (int row = 1; row <= rowCount(); ++row) {
    // A value row without its own header item gets an empty one, so the header shows a blank
    // instead of Qt's default row number.
    if (fixedCol_ && verticalHeaderItem(row - 1) == nullptr) {
      setVerticalHeaderItem(row - 1, new QTableWidgetItem(QString()));
    }
  }
  // Widths depend on the header texts just set, so FitColumns comes after them; updateGeometry
  // makes the layout ask sizeHint again.
  FitColumns();
  updateGeometry();
}

std::optional<std::string> TFormGrid::Cell(int col, int row) const {
  // Outside the grid gives nullopt, which keeps it apart from an existing empty cell, which gives
  // "".
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return std::nullopt;
  if (row == 0) return header_[static_cast<std::size_t>(col)];
  // The fixed column is read from fixedCells_ rather than the header item, so its text comes back
  // unconverted.
  if (fixedCol_ && col == 0) return fixedCells_[static_cast<std::size_t>(row - 1)];
  const QTableWidgetItem* cell = item(row - 1, col - (fixedCol_ ? 1 : 0));
  // A cell never set has no item and reads as an empty string.
  return cell != nullptr ? ToBytes(cell->text()) : std::string();
}

void TFormGrid::SetCell(int col, int row, const std::string& text) {
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return;
  const int offset = fixedCol_ ? 1 : 0;
  if (row == 0) {
    header_[static_cast<std::size_t>(col)] = text;
    // In a fixed grid the header of column 0 has no table column above it, so its text is only
    // kept in header_.
    if (col >= offset) {
      setHorizontalHeaderItem(col - offset, new QTableWidgetItem(Shown(text)));
    }
    return;
  }
  if (fixedCol_ && col == 0) {
    fixedCells_[static_cast<std::size_t>(row - 1)] = text;
    // Unlike the horizontal header, the vertical header shows the text without turning '@' into
    // line breaks.
    setVerticalHeaderItem(row - 1, new QTableWidgetItem(FromBytes(text)));
    return;
  }
  QTableWidgetItem* cell = item(row - 1, col - offset);
  // The first write to a cell creates its item; later writes change the existing item's text.
  if (cell == nullptr) {
    setItem(row - 1, col - offset, new QTableWidgetItem(FromBytes(text)));
  } else {
    cell->setText(FromBytes(text));
  }
}

// currentRow is -1 with no current cell, and std::max maps that to the first value row; table row
// 2 is form row 3.
int TFormGrid::CurrentFormRow() const { return std::max(currentRow(), 0) + 1; }

void TFormGrid::SetShownRows(int rows) {
  // At least one row is asked for: 0 or a negative count gives 1.
  shownRows_ = std::max(rows, 1);
  updateGeometry();
}

void TFormGrid::FitColumns() {
  const QFontMetrics metrics(font());
  for (int c = 0; c < columnCount(); ++c) {
    const QTableWidgetItem* head = horizontalHeaderItem(c);
    // A column starts wide enough for kWidestValue plus 12 pixels of padding, then widens to the
    // widest header line. The header is split at line breaks because Shown turned each '@' into
    // one.
    int width = metrics.horizontalAdvance(QString::fromLatin1(kWidestValue)) + 12;
    if (head != nullptr) {
      for (const QString& line : head->text().split(QLatin1Char('\n'))) {
        width = std::max(width, metrics.horizontalAdvance(line) + 12);
      }
    }
    setColumnWidth(c, width);
  }
}

QSize TFormGrid::sizeHint() const {
  // Room for every column and the value rows asked for; longer grids
  // scroll. The headers are measured by their hints: a grid on a page not
  // shown yet has not laid them out.
  int width = frameWidth() * 2 + (fixedCol_ ? verticalHeader()->sizeHint().width() : 0);
  for (int c = 0; c < columnCount(); ++c) width += columnWidth(c);
  // With 10 value rows and shownRows_ 4, the grid asks height for 4 rows and scrolls the rest.
  const int shownRows = std::min(rowCount(), shownRows_);
  int height = frameWidth() * 2 + horizontalHeader()->sizeHint().height();
  // Every row has the default section size because the vertical header's resize mode is Fixed.
  height += shownRows * verticalHeader()->defaultSectionSize();
  // When rows are hidden, the vertical scroll bar's width is added so it does not cover the last
  // column.
  if (rowCount() > shownRows) width += verticalScrollBar()->sizeHint().width();
  return {width, height};
}

QSize TFormGrid::minimumSizeHint() const {
  // A grid squeezed below its rows hides its values behind its own scroll
  // bars; the page around it scrolls instead.
  return sizeHint();
}

}  // namespace rr
