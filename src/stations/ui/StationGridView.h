#pragma once

#include <QTableView>

namespace rr {

// The stations table's view: the grid of the stations window with its
// fixed header row and fixed name column (the view's headers), light-yellow
// cells and black fixed cells with white text.
class TStationGridView : public QTableView {
  Q_OBJECT

 public:
  explicit TStationGridView(QWidget* parent = nullptr);

  // Ends an edit in progress, keeping what was typed.
  void CommitEdit();
  // Whether an editor is open on a cell.
  bool Editing() const { return state() == EditingState; }

 signals:
  // Any key pressed in the table (an open editor included).
  void KeyPressed();
  // Enter, on a cell or in an editor that it closed.
  void EnterPressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The yellow of the stations grids, and white on displays with too few
// colours for it.
QColor StationGridColour(int displayDepth);
// The style sheet of the grids' fixed cells.
QString FixedCellStyle();

}  // namespace rr
