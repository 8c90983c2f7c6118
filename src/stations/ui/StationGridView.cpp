/*
 * A QTableView for the stations table with the styling and key handling the window relies on: one
 * cell selected at a time, editing started by any key, and fixed cells in white on black from
 * FixedCellStyle. The corner button above the row headers is painted by eventFilter. keyPressEvent
 * and closeEditor both end in EnterPressed, whether Enter came on an idle cell or in an open
 * editor, and KeyPressed fires for every key the view receives. CommitEdit lets the owner push an
 * open editor's text into the model before reading it.
 */
#include "stations/ui/StationGridView.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

namespace rr {

namespace {

constexpr int kCornerMargin = 2;

}  // namespace

// A depth of 8 gives white; a depth of 24 or 32 gives the yellow.
QColor StationGridColour(int displayDepth) {
  // The colour 8454143 of the grids, light yellow; a display of fewer than
  // 16 bits would dither it.
  return displayDepth < 16 ? QColor(Qt::white) : QColor(0xFF, 0xFF, 0x80);
}

// The right and bottom borders of each section draw the lines between fixed cells; padding-left
// and padding-top match the inset of the painted corner text.
QString FixedCellStyle() {
  return QStringLiteral(
      "QHeaderView::section { background-color: black; color: white; padding-left: 2px;"
      " padding-top: 1px; border: none; border-right: 1px solid #606060;"
      " border-bottom: 1px solid #606060; }"
      "QTableCornerButton::section { background-color: black; border: none; }");
}

// Header sections are not clickable, so clicking a header does not select a whole row or column.
TStationGridView::TStationGridView(QWidget* parent) : QTableView(parent) {
  setTabKeyNavigation(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  verticalHeader()->setSectionsClickable(false);
  verticalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setStyleSheet(FixedCellStyle());
  // The corner is the fixed cell above the names: "Station" and "Name" on
  // two lines, as the header beside it.
  if (auto* corner = findChild<QAbstractButton*>()) corner->installEventFilter(this);
}

// The corner is painted here instead of by its own paint handler. Returning true stops the default
// painting from drawing over it; every other event goes to QTableView.
bool TStationGridView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    if (auto* corner = qobject_cast<QAbstractButton*>(watched)) {
      QPainter painter(corner);
      painter.fillRect(corner->rect(), Qt::black);
      painter.setPen(Qt::white);
      // The text is inset by kCornerMargin on the left and 1 pixel at the top, the same as the
      // headers' padding.
      painter.drawText(corner->rect().adjusted(kCornerMargin, 1, 0, 0),
                       Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Station\nName"));
      return true;
    }
  }
  return QTableView::eventFilter(watched, event);
}

void TStationGridView::CommitEdit() {
  // Without an open editor there is nothing to commit.
  if (state() != EditingState) return;
  // The open editor is the view's focused descendant.
  QWidget* editor = focusWidget() != nullptr && focusWidget() != this ? focusWidget() : nullptr;
  if (editor == nullptr) {
    // Otherwise the last visible direct child of the viewport, where editors are created, is used.
    for (QWidget* child : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisible()) editor = child;
    }
  }
  if (editor == nullptr) return;
  // commitData has the delegate write the editor's text into the model. The base closeEditor is
  // called directly with NoHint, so the current cell stays and this class's override sends no
  // EnterPressed.
  commitData(editor);
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TStationGridView::keyPressEvent(QKeyEvent* event) {
  // Emitted before any handling, Enter included.
  emit KeyPressed();
  // Enter on a cell with no editor open is taken here and not passed to QTableView.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      state() != EditingState) {
    emit EnterPressed();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TStationGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // On Enter the delegate commits the editor's data before closing it, so a listener of
  // EnterPressed already finds the new text in the model.
  QTableView::closeEditor(editor, hint);
  // The delegate closes its editor this way on Enter only.
  if (hint == QAbstractItemDelegate::SubmitModelCache) emit EnterPressed();
}

}  // namespace rr
