/*
 * Implements the trajectory sheet window. It has a tool strip with station and pattern boxes and
 * zoom, angle and grid controls; a tabbed panel with the parameter grid, the station map and where
 * the pattern is used; and a drawing area. Control handlers edit the TSheet model in sheet_
 * through free functions such as RebuildTrajectory and ReadMapGrid, then call RefreshAll or Redraw
 * to push the model back into the widgets and the picture. The filling_ flag and signal blockers
 * keep those refreshes from re-entering the edit handlers. Drawing composes cached layers for
 * background with grid and for station markers around a trajectory that is drawn fresh each time.
 * Terminal transfers run under TLock, which disables the body and refuses closing.
 */
#include "trajectory/ui/TrajecrotySheet.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "common/ui/Bytes.h"
#include "stations/Stations.h"
#include "stations/ui/StationsTable.h"
#include "terminal/Terminal.h"
#include "trajectory/PatternTransfer.h"
#include "trajectory/StationMap.h"
#include "trajectory/ui/BCGDialog.h"
#include "trajectory/ui/Metafile.h"
#include "trajectory/ui/PainterCanvas.h"

namespace rr {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr TColor kGridColor = 0xC0C0C0;  // silver
constexpr TColor kAxesColor = 0x008000;  // green
// The axes are drawn at this scale whatever the zoom: 1000 pixels long.
constexpr double kAxesScale = 0.1;
// A picture is a drawing, never a file of this size.
constexpr std::size_t kMaxPictureBytes = std::size_t{32} << 20;
constexpr int kParamRowHeight = 16;
constexpr int kPanelWidth = 236;

// Only the editable flag is removed; the item can still be selected and become current.
QTableWidgetItem* ReadOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// A cell that was never set has no item and reads as empty text.
std::string CellText(const QTableWidget* table, int row, int col) {
  const QTableWidgetItem* item = table->item(row, col);
  return item != nullptr ? ToBytes(item->text()) : std::string();
}

// The unit a parameter's value counts in, as the dimension column shows it.
QString DimensionText(TParamKind kind, double anDim, double lnDim) {
  // Angle and length units show the inverse of the dimension, with a zero dimension showing 1. For
  // example, anDim 0.1 gives [10°].
  switch (kind) {
    case TParamKind::Percent:
      return QStringLiteral("[1%]");
    case TParamKind::Angle:
      return QStringLiteral("[") + QString::asprintf("%g", anDim != 0 ? 1 / anDim : 1.0) +
             QChar(0xB0) + QStringLiteral("]");
    case TParamKind::Length:
      return QStringLiteral("[") + QString::asprintf("%g", lnDim != 0 ? 1 / lnDim : 1.0) +
             QStringLiteral("\"]");
    case TParamKind::None:
      break;
  }
  return {};
}

QTableWidget* NewGrid(QWidget* parent, const char* name, const QStringList& headers) {
  // Rows are at least kParamRowHeight high, or the font height plus 4 when that is larger. Any key
  // starts editing, so typing over a value replaces it.
  auto* grid = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setHorizontalHeaderLabels(headers);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(
      std::max(kParamRowHeight, grid->fontMetrics().height() + 4));
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  return grid;
}

}  // namespace

// --- The drawing area ---

class TTrajecrotySheet::TDrawingArea final : public QWidget {
 public:
  // Mouse tracking lets MouseMove update the status panel without a button held. The opaque-paint
  // attribute is set because paintEvent covers the widget from the back buffer, so Qt need not
  // clear it first.
  explicit TDrawingArea(TTrajecrotySheet& sheet, QWidget* parent) : QWidget(parent), sheet_(sheet) {
    setObjectName(QStringLiteral("DrawingArea"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    setFocusPolicy(Qt::ClickFocus);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    // Painting only copies the back buffer; all drawing happens in Redraw, which then asks for an
    // update.
    painter.drawImage(0, 0, sheet_.backBuffer_);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Until the user moves the view or a file places it, the robot's
    // centre stays in the middle of the drawing.
    if (!sheet_.originPlaced_) {
      sheet_.sheet_.View.OriginX = width() / 2.0;
      sheet_.sheet_.View.OriginY = height() / 2.0;
    }
    // Redraw also resizes the back buffer to the new widget size.
    sheet_.Redraw();
  }
  void mousePressEvent(QMouseEvent* event) override { sheet_.MousePress(event); }
  void mouseMoveEvent(QMouseEvent* event) override { sheet_.MouseMove(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { sheet_.MouseRelease(event); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { sheet_.MouseDoubleClick(event); }

 private:
  TTrajecrotySheet& sheet_;
};

// While a transfer runs: no control takes input and the window does not
// close, so nothing the transfer relies on changes under it.
class TTrajecrotySheet::TLock {
 public:
  explicit TLock(TTrajecrotySheet& sheet) : sheet_(sheet) {
    // Locks nest by counting: only the first disables body_, and only the release of the last
    // enables it again.
    if (sheet_.lockDepth_++ == 0) sheet_.body_->setEnabled(false);
  }
  ~TLock() {
    if (--sheet_.lockDepth_ == 0) sheet_.body_->setEnabled(true);
  }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 private:
  TTrajecrotySheet& sheet_;
};

// --- Creation ---

TTrajecrotySheet::TTrajecrotySheet(TDocumentServices services,
                                   TTrajectoryServices trajectoryServices, QWidget* parent)
    : TCustomMDIChild(std::move(services), parent),
      trajectoryServices_(std::move(trajectoryServices)) {
  setObjectName(QStringLiteral("TrajecrotySheet"));
  setWindowTitle(QStringLiteral("TrajecrotySheet"));
  setAcceptDrops(true);

  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* strip = new QWidget(body_);
  strip->setObjectName(QStringLiteral("Panel3"));
  BuildToolStrip(strip);
  column->addWidget(strip);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(BuildPages());
  view_ = new TDrawingArea(*this, body_);
  row->addWidget(view_, 1);
  column->addLayout(row, 1);
  SetContent(body_);

  // The third panel shows the mouse's position and the parameters' labels
  // whole.
  QLabel* third = StatusPanel(2);
  const QFontMetrics panelMetrics(third->font());
  // The panel's width is fixed to the wider of the two sample texts plus 16, so neither the
  // position readout nor a long parameter label is cut off.
  third->setFixedWidth(std::max(panelMetrics.horizontalAdvance(QStringLiteral(
                                    "OffsetAngle=-180.00 ,  X=-99999.99, Y=-99999.99")),
                                panelMetrics.horizontalAdvance(QStringLiteral(
                                    "1-st segment: % of seg. 1with constant Gama and Z"))) +
                       16);

  // Room for the tool strip in one row and a useful drawing.
  resize(980, 620);
  // The origin starts at the centre of the drawing area as currently sized; resizeEvent keeps
  // re-centring it until originPlaced_ is set.
  sheet_.View.OriginX = view_->width() / 2.0;
  sheet_.View.OriginY = view_->height() / 2.0;
  // The spin box value is taken here without clamping; showEvent clamps it the first time the
  // window is shown.
  sheet_.GridSize = eGridSize_->value();
  RebuildTrajectory(sheet_);
  // TrMove is called with (0, 0) here and after parameter edits, and with the mouse position in
  // MouseMove.
  sheet_.Trajectories.TrMove(sheet_.View, 0, 0);
  RefreshAll();
}

TTrajecrotySheet::~TTrajecrotySheet() {
  // Nothing the controls announce while they go (a focus lost, a current
  // cell cleared) reaches a window that is half gone.
  mapGrid_->removeEventFilter(this);
  // Every signal connection from a child back to this window is cut before any child is destroyed.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  // The grids and boxes go before the sheet they show.
  const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) delete child;
  // With these pointers null, a Redraw that still reaches the window returns at its first check.
  view_ = nullptr;
  body_ = nullptr;
}

void TTrajecrotySheet::BuildToolStrip(QWidget* strip) {
  auto* layout = new QHBoxLayout(strip);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  // These helpers create each strip control as a child of the strip and append it to its row in
  // creation order.
  const auto label = [strip, layout](const char* name, const QString& text) {
    auto* l = new QLabel(text, strip);
    l->setObjectName(QString::fromLatin1(name));
    layout->addWidget(l);
    return l;
  };
  const auto combo = [strip, layout](const char* name, int chars) {
    auto* box = new QComboBox(strip);
    box->setObjectName(QString::fromLatin1(name));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(chars);
    layout->addWidget(box);
    return box;
  };
  const auto button = [strip, layout](const char* name, const QString& text, const QString& tip) {
    auto* b = new QToolButton(strip);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("New")) + 14);
    layout->addWidget(b);
    return b;
  };

  label("Label1", QStringLiteral("From"));
  statCB1_ = combo("StatCB1", 10);
  label("Label2", QStringLiteral("to"));
  statCB2_ = combo("StatCB2", 10);
  label("Label3", QStringLiteral("Traj:"));
  trajCB_ = combo("TrajCB", 11);
  // activated fires only for a user's choice, not for the setCurrentIndex calls SyncBoxes makes.
  connect(statCB1_, &QComboBox::activated, this, &TTrajecrotySheet::StartStationChosen);
  connect(statCB2_, &QComboBox::activated, this, &TTrajecrotySheet::EndStationChosen);
  connect(trajCB_, &QComboBox::activated, this, &TTrajecrotySheet::PatternChosen);

  QToolButton* newButton =
      button("btNewPopUp", QStringLiteral("New"), QStringLiteral("New trajectory pattern"));
  newMenu_ = new QMenu(this);
  newMenu_->setObjectName(QStringLiteral("PopupMenu"));
  const struct {
    const char* name;
    int type;
  } types[] = {{"NewTrajectorytype101", 10},
               {"NewTrajectorytype301", 30},
               {"NewTrajectorytype501", 50},
               {"NewTrajectorytype511", 51}};
  for (const auto& t : types) {
    QAction* item = newMenu_->addAction(QStringLiteral("New Trajectory type %1").arg(t.type));
    item->setObjectName(QString::fromLatin1(t.name));
    // The type is captured by value, so each action keeps its own number after the loop ends.
    const int type = t.type;
    connect(item, &QAction::triggered, this, [this, type] { NewPattern(type); });
  }
  connect(newButton, &QToolButton::clicked, this, [this, newButton] {
    // The menu opens just below the button's bottom-left corner.
    newMenu_->popup(newButton->mapToGlobal(QPoint(0, newButton->height())));
  });
  QToolButton* deleteButton =
      button("SpeedButton2", QStringLiteral("Del"), QStringLiteral("Delete trajectory pattern"));
  connect(deleteButton, &QToolButton::clicked, this, &TTrajecrotySheet::DeletePattern);

  QToolButton* viewButton = button("btViewPopUp", QStringLiteral("View"), QStringLiteral("View"));
  viewMenu_ = new QMenu(this);
  viewMenu_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* background = viewMenu_->addAction(QStringLiteral("Set Background"));
  background->setObjectName(QStringLiteral("MenuItem6"));
  connect(background, &QAction::triggered, this, &TTrajecrotySheet::SetBackground);
  allStations_ = viewMenu_->addAction(QStringLiteral("All Stations"));
  allStations_->setObjectName(QStringLiteral("AllStations1"));
  allStations_->setCheckable(true);
  allStations_->setChecked(true);
  // The model flag changes first, then ShowStations recomputes the markers from it before drawing.
  connect(allStations_, &QAction::toggled, this, [this](bool on) {
    sheet_.AllStations = on;
    ShowStations(sheet_);
    Redraw();
  });
  viewAxes_ = viewMenu_->addAction(QStringLiteral("View Axes"));
  viewAxes_->setObjectName(QStringLiteral("ViewAxis1"));
  viewAxes_->setCheckable(true);
  viewAxes_->setChecked(true);
  connect(viewAxes_, &QAction::toggled, this, [this] {
    RebuildTrajectory(sheet_);
    FillParamGrid();
    Redraw();
  });
  connect(viewButton, &QToolButton::clicked, this, [this, viewButton] {
    viewMenu_->popup(viewButton->mapToGlobal(QPoint(0, viewButton->height())));
  });

  QToolButton* zoomIn = button("btZoomIn", QStringLiteral("+"), QStringLiteral("Zoom in"));
  connect(zoomIn, &QToolButton::clicked, this, &TTrajecrotySheet::ZoomIn);
  QToolButton* zoomOut = button("btZoomOut", QStringLiteral("-"), QStringLiteral("Zoom out"));
  connect(zoomOut, &QToolButton::clicked, this, &TTrajecrotySheet::ZoomOut);

  label("Label5", QStringLiteral("AngleOffs"));
  spinEdit1_ = new QSpinBox(strip);
  spinEdit1_->setObjectName(QStringLiteral("SpinEdit1"));
  // Any int is accepted; AngleChanged turns tenths of a degree into radians, so 3600 and 0 give
  // the same drawing.
  spinEdit1_->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  spinEdit1_->setValue(0);
  spinEdit1_->setMinimumWidth(
      spinEdit1_->fontMetrics().horizontalAdvance(QStringLiteral("-36000")) + 36);
  layout->addWidget(spinEdit1_);
  connect(spinEdit1_, &QSpinBox::valueChanged, this, &TTrajecrotySheet::AngleChanged);
  label("Label4", QStringLiteral("[0.1") + QChar(0xB0) + QStringLiteral("]"));

  label("Label6", QStringLiteral("GridSize"));
  eGridSize_ = new QSpinBox(strip);
  eGridSize_->setObjectName(QStringLiteral("eGridSize"));
  // Any number may be typed; what is used is brought into the limits.
  eGridSize_->setRange(0, 999999999);
  eGridSize_->setSingleStep(100);
  eGridSize_->setValue(10000);
  eGridSize_->setMinimumWidth(
      eGridSize_->fontMetrics().horizontalAdvance(QStringLiteral("100000")) + 36);
  layout->addWidget(eGridSize_);
  // valueChanged fires on each keystroke and draws with the clamped size at once. editingFinished
  // then replaces an out-of-range entry in the box with the clamped value.
  connect(eGridSize_, &QSpinBox::valueChanged, this, &TTrajecrotySheet::GridSizeEdited);
  connect(eGridSize_, &QSpinBox::editingFinished, this, [this] {
    if (eGridSize_->value() != sheet_.GridSize) eGridSize_->setValue(sheet_.GridSize);
  });
  layout->addStretch(1);
}

QWidget* TTrajecrotySheet::BuildPages() {
  auto* panel = new QWidget(body_);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFixedWidth(kPanelWidth);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(2, 2, 0, 2);
  pages_ = new QTabWidget(panel);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  layout->addWidget(pages_);

  // Parameters: name, an unused column, value, dimension.
  pGrid_ = NewGrid(
      panel, "PGrid",
      {QStringLiteral("Name"), QString(), QStringLiteral("Value"), QStringLiteral("Dimension")});
  // Column 1 stays in the grid but is hidden, so value and dimension keep their indexes 2 and 3.
  pGrid_->setColumnHidden(1, true);
  const QFontMetrics metrics(pGrid_->font());
  pGrid_->setColumnWidth(0, std::max({30, metrics.horizontalAdvance(QStringLiteral("P16")) + 10,
                                      metrics.horizontalAdvance(QStringLiteral("Name")) + 16}));
  pGrid_->setColumnWidth(2,
                         std::max(60, metrics.horizontalAdvance(QStringLiteral("-99999999")) + 10));
  pGrid_->horizontalHeader()->setStretchLastSection(true);
  connect(pGrid_, &QTableWidget::cellChanged, this, &TTrajecrotySheet::ParamCellChanged);
  connect(pGrid_, &QTableWidget::currentCellChanged, this,
          [this](int row, int /*col*/, int /*oldRow*/, int /*oldCol*/) { ParamCellSelected(row); });
  auto* paramPage = new QWidget;
  auto* paramLayout = new QVBoxLayout(paramPage);
  paramLayout->setContentsMargins(0, 0, 0, 0);
  paramLayout->addWidget(pGrid_);
  pages_->addTab(paramPage, QStringLiteral("Parameters"));
  paramPage->setObjectName(QStringLiteral("TabSheet1"));

  // Map: the start station, AddMap and DelMap, the grid of its lines.
  auto* mapPage = new QWidget;
  mapPage->setObjectName(QStringLiteral("TabSheet2"));
  auto* mapLayout = new QVBoxLayout(mapPage);
  mapLayout->setContentsMargins(0, 0, 0, 0);
  auto* statPanel = new QWidget(mapPage);
  statPanel->setObjectName(QStringLiteral("pStatPanel"));
  auto* statLayout = new QVBoxLayout(statPanel);
  statLayout->setContentsMargins(4, 4, 4, 4);
  pStat_ = new QLabel(statPanel);
  pStat_->setObjectName(QStringLiteral("pStat"));
  pStat_->setTextFormat(Qt::PlainText);
  statLayout->addWidget(pStat_);
  auto* mapButtons = new QHBoxLayout;
  btAddMap_ = new QPushButton(QStringLiteral("AddMap"), statPanel);
  btAddMap_->setObjectName(QStringLiteral("btAddMap"));
  btDelMap_ = new QPushButton(QStringLiteral("DelMap"), statPanel);
  btDelMap_->setObjectName(QStringLiteral("btDelMap"));
  mapButtons->addWidget(btAddMap_);
  mapButtons->addWidget(btDelMap_);
  mapButtons->addStretch(1);
  statLayout->addLayout(mapButtons);
  mapLayout->addWidget(statPanel);
  connect(btAddMap_, &QPushButton::clicked, this, &TTrajecrotySheet::AddMap);
  connect(btDelMap_, &QPushButton::clicked, this, &TTrajecrotySheet::DelMap);
  mapGrid_ = NewGrid(mapPage, "MapGrid",
                     {QString(), QStringLiteral("End Station"), QStringLiteral("Trajectory")});
  mapGrid_->setColumnHidden(0, true);
  mapGrid_->setColumnWidth(
      1, std::max(78, metrics.horizontalAdvance(QStringLiteral("End Station")) + 16));
  mapGrid_->setColumnWidth(
      2, std::max(78, metrics.horizontalAdvance(QStringLiteral("Trajectory")) + 16));
  // The filter watches for the grid losing focus, which commits the map edits (see eventFilter).
  mapGrid_->installEventFilter(this);
  connect(mapGrid_, &QTableWidget::cellChanged, this, &TTrajecrotySheet::MapCellEdited);
  connect(mapGrid_, &QTableWidget::currentCellChanged, this,
          [this](int row, int /*col*/, int oldRow, int /*oldCol*/) {
            // The model's grid has header row 0, so widget row r is model row r+1. Nothing happens
            // during a refresh or when only the column changed.
            if (!filling_ && row >= 0 && row != oldRow) MapCellSelected(row + 1);
          });
  mapLayout->addWidget(mapGrid_, 1);
  pages_->addTab(mapPage, QStringLiteral("Map"));

  // Traj. Map: where the selected pattern is used.
  auto* trajPage = new QWidget;
  trajPage->setObjectName(QStringLiteral("TabSheet3"));
  auto* trajLayout = new QVBoxLayout(trajPage);
  trajLayout->setContentsMargins(0, 0, 0, 0);
  pTraj_ = new QLabel(trajPage);
  pTraj_->setObjectName(QStringLiteral("pTraj"));
  pTraj_->setTextFormat(Qt::PlainText);
  pTraj_->setMargin(4);
  trajLayout->addWidget(pTraj_);
  trajMapGrid_ =
      NewGrid(trajPage, "TrajMapGrid",
              {QString(), QStringLiteral("Start station"), QStringLiteral("End station")});
  trajMapGrid_->setColumnHidden(0, true);
  // The usage grid is never edited; RefreshMapPages also rebuilds its items read-only each time.
  trajMapGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  trajMapGrid_->setColumnWidth(
      1, std::max(78, metrics.horizontalAdvance(QStringLiteral("Start station")) + 16));
  trajMapGrid_->setColumnWidth(
      2, std::max(78, metrics.horizontalAdvance(QStringLiteral("End station")) + 16));
  trajLayout->addWidget(trajMapGrid_, 1);
  pages_->addTab(trajPage, QStringLiteral("Traj. Map"));
  return panel;
}

QWidget* TTrajecrotySheet::DrawingArea() const { return view_; }

// Finds a tool button by object name; it returns null when there is none.
QToolButton* TTrajecrotySheet::Button(const char* name) const {
  return findChild<QToolButton*>(QString::fromLatin1(name));
}

void TTrajecrotySheet::showEvent(QShowEvent* event) {
  TCustomMDIChild::showEvent(event);
  // Runs once, clamping the spin box's initial grid size into the model.
  if (firstShown_) return;
  firstShown_ = true;
  GridSizeEdited();
}

void TTrajecrotySheet::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open while a transfer holds the lock.
  if (Locked()) {
    event->ignore();
    return;
  }
  TCustomMDIChild::closeEvent(event);
}

// --- The controls from the sheet ---

void TTrajecrotySheet::SyncBoxes() {
  // The blocker keeps clear and addItem from emitting; an index of -1 leaves the box showing
  // nothing.
  const auto fill = [](QComboBox* box, const std::vector<std::string>& items, int index) {
    const QSignalBlocker block(box);
    box->clear();
    for (const std::string& item : items) box->addItem(FromBytes(item));
    box->setCurrentIndex(index);
  };
  fill(statCB1_, sheet_.StartBox.Items, sheet_.StartBox.ItemIndex);
  fill(statCB2_, sheet_.EndBox.Items, sheet_.EndBox.ItemIndex);
  std::vector<std::string> texts;
  texts.reserve(sheet_.Patterns.size());
  for (const TPatternListEntry& entry : sheet_.Patterns) texts.push_back(entry.Text);
  // The pattern box lists each entry's stored text, in the model's order.
  fill(trajCB_, texts, sheet_.PatternIndex);
}

void TTrajecrotySheet::RefreshMapPages() {
  // filling_ stops the currentCellChanged lambda and MapCellEdited, which the blockers would not
  // cover for nested calls.
  filling_ = true;
  const QSignalBlocker blockMap(mapGrid_);
  const QSignalBlocker blockTraj(trajMapGrid_);
  pStat_->setText(FromBytes(sheet_.MapCaption));
  pTraj_->setText(FromBytes(sheet_.TrajCaption));
  // The current row is saved so it can be restored after the row count changes.
  const int current = mapGrid_->currentRow();
  // The model's header row is left out: a model with 4 rows gives 3 widget rows, and widget row r
  // shows model row r+1. A model with no rows gives 0, not -1.
  const int mapRows = std::max(sheet_.MapGrid.RowCount() - 1, 0);
  mapGrid_->setRowCount(mapRows);
  for (int row = 0; row < mapRows; ++row) {
    for (int col = TSheet::kMapEndCol; col <= TSheet::kMapPatternCol; ++col) {
      const QString text = FromBytes(sheet_.MapGrid.Cell(col, row + 1));
      // Existing items are only retitled when their text differs, so unchanged cells keep their
      // items.
      QTableWidgetItem* item = mapGrid_->item(row, col);
      if (item == nullptr) {
        mapGrid_->setItem(row, col, new QTableWidgetItem(text));
      } else if (item->text() != text) {
        item->setText(text);
      }
    }
  }
  if (current >= 0 && current < mapRows)
    mapGrid_->setCurrentCell(current, mapGrid_->currentColumn());
  const int trajRows = std::max(sheet_.TrajMapGrid.RowCount() - 1, 0);
  trajMapGrid_->setRowCount(trajRows);
  for (int row = 0; row < trajRows; ++row) {
    for (int col = 1; col <= 2; ++col) {
      // Usage rows are replaced by fresh read-only items on every refresh.
      trajMapGrid_->setItem(row, col,
                            ReadOnlyItem(FromBytes(sheet_.TrajMapGrid.Cell(col, row + 1))));
    }
  }
  filling_ = false;
}

void TTrajecrotySheet::RefreshAll() {
  RefreshTrajMap(sheet_);
  SyncBoxes();
  RefreshMapPages();
  FillParamGrid();
  Redraw();
}

// --- The parameter grid ---

void TTrajecrotySheet::FillParamGrid() {
  // With no selection the grid is hidden and paramGridNumber_ is set to -1, so ReadParamGrid
  // writes nothing back.
  const TTrajectoryPattern* pattern = sheet_.SelectedPattern();
  if (pattern == nullptr) {
    pGrid_->hide();
    paramGridNumber_ = -1;
    return;
  }
  filling_ = true;
  const QSignalBlocker block(pGrid_);
  // Row 0 shows P0, the type. Each later row i+1 shows slot gridSlots[i]; for slots {3, 5}, rows 1
  // and 2 show P3 and P5.
  const std::int32_t type = SafeStrToInt(PatternValueText(pattern->P[0]));
  const std::vector<int> gridSlots = PatternGridSlots(type);
  pGrid_->setRowCount(static_cast<int>(gridSlots.size()) + 1);
  // The type cannot be edited here: it decides which rows there are.
  pGrid_->setItem(0, 0, ReadOnlyItem(QStringLiteral("P0")));
  pGrid_->setItem(0, 2, ReadOnlyItem(QString::number(type)));
  pGrid_->setItem(0, 3, ReadOnlyItem(QString()));
  for (std::size_t i = 0; i < gridSlots.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const int slot = gridSlots[i];
    pGrid_->setItem(row, 0, ReadOnlyItem(QStringLiteral("P%1").arg(slot)));
    pGrid_->setItem(row, 2,
                    new QTableWidgetItem(
                        FromBytes(PatternValueText(pattern->P[static_cast<std::size_t>(slot)]))));
    pGrid_->setItem(
        row, 3,
        ReadOnlyItem(DimensionText(PatternParamKind(type, slot), sheet_.AnDim, sheet_.LnDim)));
  }
  pGrid_->show();
  // The pattern's Number is recorded so that ReadParamGrid writes the grid back only into the same
  // pattern, never into a newer selection.
  paramGridNumber_ = pattern->Number;
  filling_ = false;
}

void TTrajecrotySheet::ReadParamGrid() {
  TTrajectoryPattern* pattern = sheet_.SelectedPattern();
  // It returns when the grid is hidden or belongs to another pattern's Number.
  if (pattern == nullptr || pGrid_->isHidden() || paramGridNumber_ != pattern->Number) return;
  // The type is read back from row 0, which cannot be edited, so P[0] keeps what FillParamGrid
  // showed.
  const std::int32_t type = SafeStrToInt(CellText(pGrid_, 0, 2));
  pattern->P[0] = type;
  const std::vector<int> gridSlots = PatternGridSlots(type);
  // The loop stops at the shorter of the slot list and the grid's value rows.
  for (std::size_t i = 0; i < gridSlots.size() && static_cast<int>(i) + 1 < pGrid_->rowCount();
       ++i) {
    double& value = pattern->P[static_cast<std::size_t>(gridSlots[i])];
    const std::string text = CellText(pGrid_, static_cast<int>(i) + 1, 2);
    // A value the user did not touch keeps the fraction a drag gave it;
    // the grid shows it rounded.
    if (text == PatternValueText(value)) continue;
    // An edited value is stored as the integer SafeStrToInt gives for the text.
    value = SafeStrToInt(text);
  }
}

void TTrajecrotySheet::ParamCellChanged(int /*row*/, int col) {
  // Only the value column counts, and not while a refresh fills the grid or a transfer holds the
  // lock.
  if (filling_ || Locked() || col != 2) return;
  ReadParamGrid();
  SetModifiedByEdit(true);
  if (sheet_.Trajectories.Count() > 0) {
    // The sheet's first trajectory is recomputed from the edited pattern between the From and To
    // stations, then laid out again for the view.
    auto* trajectory = dynamic_cast<TTrajectory*>(&sheet_.Trajectories.Get(0));
    const TTrajectoryPattern* pattern = sheet_.SelectedPattern();
    if (trajectory != nullptr && pattern != nullptr && sheet_.From() != nullptr &&
        sheet_.To() != nullptr) {
      pattern->ApplyToTrajectory(*sheet_.From(), *sheet_.To(), sheet_.AnDim, sheet_.LnDim,
                                 *trajectory);
      sheet_.Trajectories.TrMove(sheet_.View, 0, 0);
    }
  }
  Redraw();
}

void TTrajecrotySheet::ParamCellSelected(int row) {
  if (filling_) return;
  QLabel* panel = StatusPanel(2);
  if (row < 0) return;
  const int gridRow = row + 1;  // the grid's own count, header row 0
  if (gridRow >= 18) {
    panel->clear();
    return;
  }
  // The type comes from row 0 of the grid, so the labels follow what the grid shows.
  const std::int32_t type = SafeStrToInt(CellText(pGrid_, 0, 2));
  const int labelRow = TrajectoryLabelRow(type);
  if (labelRow < 0) return;
  // Grid row 1, the first value row, shows the label row's first text. Later rows map to slot
  // index gridRow-2; widget row 2 gives gridRow 3 and the second slot's label.
  if (gridRow == 1) {
    panel->setText(FromBytes(TrajectoryLabels[static_cast<std::size_t>(labelRow)][0]));
    return;
  }
  const std::vector<int> gridSlots = PatternGridSlots(type);
  const std::size_t i = static_cast<std::size_t>(gridRow - 2);
  panel->setText(i < gridSlots.size() ? FromBytes(PatternParamLabel(type, gridSlots[i]))
                                      : QString());
}

// --- The tool strip ---

void TTrajecrotySheet::StartStationChosen(int index) {
  if (Locked()) return;
  // Pending map edits go into the model before the station change rebuilds it.
  ReadMapGrid(sheet_);
  sheet_.StartBox.Select(index);
  // An error from the station change is reported, and the window still refreshes from whatever the
  // model now holds.
  try {
    StartStationChanged(sheet_);
  } catch (const std::exception& error) {
    ReportHandlerError(error);
  }
  RefreshAll();
}

void TTrajecrotySheet::EndStationChosen(int index) {
  if (Locked()) return;
  ReadMapGrid(sheet_);
  sheet_.EndBox.Select(index);
  SelectStations(sheet_);
  RefreshAll();
}

void TTrajecrotySheet::PatternChosen(int index) {
  if (Locked()) return;
  // An index outside the pattern list becomes -1, meaning no selection.
  sheet_.PatternIndex = index >= 0 && index < static_cast<int>(sheet_.Patterns.size()) ? index : -1;
  RebuildTrajectory(sheet_);
  RefreshAll();
}

void TTrajecrotySheet::AngleChanged(int tenths) {
  // Tenths of a degree to radians: 900 gives pi/2.
  sheet_.View.Angle = tenths * kPi / 1800;
  RebuildTrajectory(sheet_);
  FillParamGrid();
  Redraw();
}

void TTrajecrotySheet::GridSizeEdited() {
  // The spin box may hold any number, but the model only gets values within
  // kMinGridSize..kMaxGridSize.
  sheet_.GridSize = std::clamp(eGridSize_->value(), kMinGridSize, kMaxGridSize);
  RebuildTrajectory(sheet_);
  FillParamGrid();
  Redraw();
}

void TTrajecrotySheet::NewPattern(int type) {
  if (Locked()) return;
  // Edits to the current pattern go into the model before the new pattern changes the selection.
  ReadParamGrid();
  // Only a non-negative result marks the sheet as modified.
  if (AddNewPattern(sheet_, type) >= 0) SetModifiedByEdit(true);
  RefreshAll();
}

void TTrajecrotySheet::DeletePattern() {
  if (Locked()) return;
  // Confirmation is asked only when a pattern is selected; the rebuild and refresh below run
  // either way.
  if (!sheet_.Patterns.empty() && sheet_.SelectedPattern() != nullptr) {
    if (Host().MessageBox("Delete current trajectory. Are you sure?", TMsgIcon::Warning,
                          mbYes | mbNo) == mbYes) {
      DeleteSelectedPattern(sheet_);
      SetModifiedByEdit(true);
    }
  }
  RebuildTrajectory(sheet_);
  RefreshAll();
}

void TTrajecrotySheet::ZoomIn() {
  if (sheet_.View.Scale < kMaxZoomInScale) {
    sheet_.View.Scale *= 2;
    Redraw();
  }
}

void TTrajecrotySheet::ZoomOut() {
  if (sheet_.View.Scale > kMinZoomOutScale) {
    sheet_.View.Scale /= 2;
    Redraw();
  }
}

// --- Background ---

void TTrajecrotySheet::SetBackground() {
  // The dialog is shared through the service and keeps its texts; without the service, or with no
  // dialog, nothing happens.
  if (Locked() || !trajectoryServices_.BackgroundDialog) return;
  TBCGDialog* dialog = trajectoryServices_.BackgroundDialog();
  if (dialog == nullptr || !dialog->Ask(sheet_.LnDim)) return;
  // Only a change of file name marks the sheet as modified; new width or height alone does not.
  const std::string previous = sheet_.BackgroundFile;
  // A failed load keeps the previous picture and name, but the size texts below are still applied.
  LoadBackground(dialog->FileName());
  sheet_.BackgroundHeight = SafeStrToInt(dialog->HeightText());
  sheet_.BackgroundWidth = SafeStrToInt(dialog->WidthText());
  if (sheet_.BackgroundFile != previous) SetModifiedByEdit(true);
  Redraw();
}

bool TTrajecrotySheet::LoadBackground(const std::string& fileName) {
  // An empty name removes the picture, and clearing staticKey_ forces the static layer to be
  // repainted without it.
  if (fileName.empty()) {
    background_.reset();
    sheet_.BackgroundFile.clear();
    staticKey_.clear();
    return true;
  }
  std::string bytes;
  std::string reason;
  // The new picture is made whole before it replaces the one shown.
  auto picture = std::make_unique<QSvgRenderer>();
  // The picture is read whole up to kMaxPictureBytes; a failure reports ReadWholeFile's reason.
  if (!ReadWholeFile(fileName, bytes, kMaxPictureBytes, &reason)) {
    Host().MessageBox("Cannot load the background picture " + fileName + ". " + reason + ".",
                      TMsgIcon::Warning, mbOK);
    return false;
  }
  // A metafile is replaced by its SVG text and then loaded like any SVG drawing.
  if (MetafileKindOf(bytes) != TMetafileKind::None) {
    std::string svg;
    std::string error;
    if (!MetafileToSvg(bytes, svg, error)) {
      Host().MessageBox("Cannot load the background picture " + fileName + ". " + error,
                        TMsgIcon::Warning, mbOK);
      return false;
    }
    bytes = std::move(svg);
  }
  if (!picture->load(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))) ||
      !picture->isValid()) {
    Host().MessageBox("Cannot load the background picture " + fileName +
                          ". It is no picture this version can show (SVG, EMF or WMF).",
                      TMsgIcon::Warning, mbOK);
    return false;
  }
  background_ = std::move(picture);
  sheet_.BackgroundFile = fileName;
  // The cache key includes the renderer's address, but it is cleared anyway because a new renderer
  // can reuse the old address.
  staticKey_.clear();
  return true;
}

// --- Drawing ---

void TTrajecrotySheet::ResizeBackBuffer(QSize size) {
  // An unchanged size keeps the buffer; a new size also drops the static layer's key.
  if (backBuffer_.size() == size) return;
  backBuffer_ = QImage(size, QImage::Format_RGB32);
  staticKey_.clear();
}

void TTrajecrotySheet::DrawGrid(QPainter& painter) {
  const int width = staticLayer_.width();
  const int height = staticLayer_.height();
  TPainterCanvas canvas(painter);
  canvas.SetPenColor(kGridColor);
  canvas.SetPenStyle(TPenStyle::Solid);
  // q is the grid spacing in pixels: GridSize 10000 at Scale 0.01 gives 100.
  const double q = sheet_.GridSize * sheet_.View.Scale;
  const int step = Rnd(q);
  // A step under a pixel (or a view from a damaged file) draws no lines.
  if (step > 0 && std::isfinite(q)) {
    // Starting at the origin modulo the step puts a line through the origin. With OriginX 250 and
    // step 100, lines fall at 50, 150, 250 and so on, each advancing by the unrounded q.
    for (double x = Rnd(sheet_.View.OriginX) % step; x < width; x += q) {
      canvas.MoveTo(Rnd(x), 0);
      canvas.LineTo(Rnd(x), height);
    }
    for (double y = Rnd(sheet_.View.OriginY) % step; y < height; y += q) {
      canvas.MoveTo(0, Rnd(y));
      canvas.LineTo(width, Rnd(y));
    }
  }
  if (!viewAxes_->isChecked()) return;
  canvas.SetPenColor(kAxesColor);
  canvas.SetFontColor(kAxesColor);
  canvas.SetBrushStyle(TBrushStyle::Clear);
  const TRealPoint origin{sheet_.View.OriginX, sheet_.View.OriginY};
  // Axis points use kAxesScale and the view angle, so the axes turn with the view but keep their
  // length.
  const auto at = [&](double x, double y) {
    const TRealPoint p = WorldToScreen(origin, {x, y}, kAxesScale, sheet_.View.Angle);
    return TPixel{Rnd(p.X), Rnd(p.Y)};
  };
  const auto line = [&](TPixel a, TPixel b) {
    canvas.MoveTo(a.X, a.Y);
    canvas.LineTo(b.X, b.Y);
    canvas.LineTo(a.X, a.Y);
  };
  line(at(0, 5000), at(0, -5000));
  line(at(5000, 0), at(-5000, 0));
  const TPixel x = at(500, 0);
  // The X and Y labels sit 500 world units out, 50 pixels from the origin at kAxesScale.
  const TPixel y = at(0, 500);
  canvas.TextOut(x.X, x.Y, "X");
  canvas.TextOut(y.X, y.Y, "Y");
}

void TTrajecrotySheet::PaintStaticLayer() {
  const TView& v = sheet_.View;
  // The key holds every input the static layer depends on, including the picture renderer's
  // address.
  const std::string key =
      std::to_string(v.OriginX) + "|" + std::to_string(v.OriginY) + "|" + std::to_string(v.Scale) +
      "|" + std::to_string(v.Angle) + "|" + std::to_string(sheet_.GridSize) + "|" +
      std::to_string(viewAxes_->isChecked()) + "|" + std::to_string(sheet_.BackgroundWidth) + "|" +
      std::to_string(sheet_.BackgroundHeight) + "|" + std::to_string(backBuffer_.width()) + "x" +
      std::to_string(backBuffer_.height()) + "|" +
      std::to_string(reinterpret_cast<std::uintptr_t>(background_.get()));
  // The layer is repainted only when the key or the size changed.
  if (key == staticKey_ && staticLayer_.size() == backBuffer_.size()) return;
  staticKey_ = key;
  staticLayer_ = QImage(backBuffer_.size(), QImage::Format_RGB32);
  staticLayer_.fill(Qt::white);
  QPainter painter(&staticLayer_);
  if (background_ != nullptr) {
    // The picture is centred on the origin, with its size given in world units. Width 20000 at
    // Scale 0.05 gives 1000 pixels, so its left edge sits at OriginX minus 500.
    const int w = Rnd(sheet_.BackgroundWidth * v.Scale);
    const int h = Rnd(sheet_.BackgroundHeight * v.Scale);
    const int left = Rnd(v.OriginX - w / 2.0);
    const int top = Rnd(v.OriginY - h / 2.0);
    if (w > 0 && h > 0) {
      painter.setRenderHint(QPainter::Antialiasing);
      background_->render(&painter, QRectF(left, top, w, h));
      painter.setRenderHint(QPainter::Antialiasing, false);
    }
  }
  // The grid and axes are painted over the picture.
  DrawGrid(painter);
}

namespace {

// FNV-1a over the bytes of plain values: what a marker looks like.
class TFingerprint {
 public:
  template <typename T>
  void Add(const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof value; ++i) Mix(bytes[i]);
  }
  void Add(const std::string& text) {
    // The length goes in before the characters, so "ab" followed by "c" hashes differently from
    // "a" followed by "bc".
    Add(text.size());
    for (const char c : text) Mix(static_cast<unsigned char>(c));
  }
  std::uint64_t Value() const { return hash_; }

 private:
  void Mix(unsigned char byte) { hash_ = (hash_ ^ byte) * 1099511628211ULL; }
  std::uint64_t hash_ = 14695981039346656037ULL;
};

}  // namespace

// The fingerprint covers the view, the buffer size and every marker's look, so an unchanged hash
// reuses the layer.
void TTrajecrotySheet::PaintMarkerLayer() {
  const TView& v = sheet_.View;
  TFingerprint print;
  print.Add(v.OriginX);
  print.Add(v.OriginY);
  print.Add(v.Scale);
  print.Add(v.Angle);
  print.Add(backBuffer_.width());
  print.Add(backBuffer_.height());
  print.Add(sheet_.Stations.Count());
  for (int i = 0; i < sheet_.Stations.Count(); ++i) {
    const TFObject& object = sheet_.Stations.Get(i);
    print.Add(object.ObjectKind);
    print.Add(object.Color);
    print.Add(object.Name);
    // Position, visibility, size and selection are added only for markers that are points;
    // direction is added only for stations.
    if (const auto* point = dynamic_cast<const TFPoint*>(&object)) {
      print.Add(point->X);
      print.Add(point->Y);
      print.Add(point->Hidden);
      print.Add(point->Size);
      print.Add(point->Selected);
    }
    if (const auto* station = dynamic_cast<const TFStation*>(&object)) {
      print.Add(station->Direction);
    }
  }
  const std::uint64_t key = print.Value();
  if (key == markerKey_ && markerLayer_.size() == backBuffer_.size()) return;
  markerKey_ = key;
  // The layer starts transparent so it can be laid over the trajectory.
  markerLayer_ = QImage(backBuffer_.size(), QImage::Format_ARGB32_Premultiplied);
  markerLayer_.fill(Qt::transparent);
  QPainter painter(&markerLayer_);
  TPainterCanvas canvas(painter);
  sheet_.Stations.Draw(canvas, sheet_.View);
}

void TTrajecrotySheet::Redraw() {
  if (view_ == nullptr) return;
  ResizeBackBuffer(view_->size());
  // A view with zero area gives a null image, and nothing is drawn.
  if (backBuffer_.isNull()) return;
  PaintStaticLayer();
  PaintMarkerLayer();
  QPainter painter(&backBuffer_);
  painter.drawImage(0, 0, staticLayer_);
  TPainterCanvas canvas(painter);
  // The trajectory is drawn on the buffer every time, between the two cached layers.
  sheet_.Trajectories.Draw(canvas, sheet_.View);
  // The markers stay over the trajectory, as when they are drawn after it.
  painter.drawImage(0, 0, markerLayer_);
  painter.end();
  view_->update();
}

// --- Mouse ---

namespace {

Qt::KeyboardModifiers KeysOf(const QMouseEvent* event) {
  // Only Shift, Control and Alt count; any other modifier is masked off before the comparisons.
  return event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

}  // namespace

void TTrajecrotySheet::MousePress(QMouseEvent* event) {
  if (Locked()) return;
  const Qt::KeyboardModifiers keys = KeysOf(event);
  const Qt::MouseButtons buttons = event->buttons();
  const QPointF at = event->position();
  // Buttons are compared exactly, so a press with two buttons held matches none of the first three
  // cases.
  if (keys == Qt::ControlModifier && buttons == Qt::RightButton) {
    ZoomOut();
  } else if (keys == Qt::ControlModifier && buttons == Qt::LeftButton) {
    ZoomIn();
  } else if (keys == Qt::NoModifier && buttons == Qt::RightButton) {
    // The offset stores y flipped, and MouseMove adds it back. With the origin at (300, 200) and a
    // press at (320, 180), the offset is (20, 20); moving to (420, 280) puts the origin at (400,
    // 300).
    panOffset_ = QPointF(at.x() - sheet_.View.OriginX, sheet_.View.OriginY - at.y());
    panning_ = true;
    originPlaced_ = true;
  } else if (sheet_.Trajectories.DragOver(sheet_.View, at.x(), at.y())) {
    sheet_.Trajectories.StartMove(sheet_.View, at.x(), at.y());
  }
}

void TTrajecrotySheet::MouseMove(QMouseEvent* event) {
  if (Locked()) return;
  const QPointF at = event->position();
  TView& view = sheet_.View;
  const TRealPoint world = ScreenToWorld(view, {at.x(), at.y()});
  StatusPanel(2)->setText(QString::asprintf("OffsetAngle=%4.2f ,  X=%8.2f, Y=%8.2f",
                                            view.Angle * 180 / kPi, world.X, world.Y));
  // The spin box follows the view angle; it emits, and AngleChanged rebuilds, only when the
  // rounded value differs.
  spinEdit1_->setValue(Rnd(view.Angle * 1800 / kPi));
  if (KeysOf(event) == (Qt::ShiftModifier | Qt::AltModifier) &&
      event->buttons() == Qt::LeftButton) {
    // Shift+Alt with the left button turns the view to the direction from the cursor to the
    // origin.
    view.Angle = kPi - std::atan2(view.OriginY - at.y(), view.OriginX - at.x());
  }
  if (panning_) {
    view.OriginX = at.x() - panOffset_.x();
    view.OriginY = at.y() + panOffset_.y();
  }
  sheet_.Trajectories.DragOver(view, at.x(), at.y());
  sheet_.Trajectories.TrMove(view, at.x(), at.y());
  Redraw();
}

void TTrajecrotySheet::MouseRelease(QMouseEvent* /*event*/) {
  if (Locked()) return;
  // Read before EndMove, this tells whether a point was being dragged.
  const bool dragged = sheet_.Trajectories.Selected >= 0;
  sheet_.Trajectories.EndMove();
  panning_ = false;
  // With no pattern selected, the trajectory is removed rather than read back.
  if (sheet_.SelectedPattern() == nullptr) sheet_.Trajectories.Clear();
  if (sheet_.Trajectories.Count() > 0) {
    const auto* trajectory = dynamic_cast<const TTrajectory*>(&sheet_.Trajectories.Get(0));
    TTrajectoryPattern* pattern = sheet_.SelectedPattern();
    if (trajectory != nullptr && pattern != nullptr && sheet_.From() != nullptr &&
        sheet_.To() != nullptr) {
      // Every drag ends with the pattern computed from the drawing.
      pattern->ReadFromTrajectory(*sheet_.From(), *sheet_.To(), sheet_.AnDim, sheet_.LnDim,
                                  *trajectory);
      FillParamGrid();
      // Only a real drag marks the sheet as modified; a plain click still recomputes the pattern
      // but leaves the flag alone.
      if (dragged) SetModifiedByEdit(true);
    }
  }
  Redraw();
}

void TTrajecrotySheet::MouseDoubleClick(QMouseEvent* /*event*/) {
  if (Locked()) return;
  TTrajectoryPattern* pattern = sheet_.SelectedPattern();
  if (pattern == nullptr || sheet_.Trajectories.Count() == 0 || sheet_.From() == nullptr ||
      sheet_.To() == nullptr) {
    return;
  }
  auto* trajectory = dynamic_cast<TTrajectory*>(&sheet_.Trajectories.Get(0));
  if (trajectory == nullptr) return;
  // The parameters are copied so that only an actual change marks the sheet and refills the grid.
  const auto before = pattern->P;
  pattern->Radialize();
  pattern->ApplyToTrajectory(*sheet_.From(), *sheet_.To(), sheet_.AnDim, sheet_.LnDim, *trajectory);
  sheet_.Trajectories.TrMove(sheet_.View, 0, 0);
  if (pattern->P != before) {
    SetModifiedByEdit(true);
    FillParamGrid();
  }
  Redraw();
}

// --- Stations and the map ---

void TTrajecrotySheet::BindStations(TStationsTable* window) {
  if (window == nullptr || Locked() || window->Locked()) return;
  ReadParamGrid();
  // The window's table edits go into its stations before the sheet binds to them.
  window->SyncModel();
  stationsWindow_ = window;
  rr::BindStations(sheet_, window->Stations());
  RefreshAll();
}

void TTrajecrotySheet::RestoreStationsBinding(TStationsTable* window) {
  // Only the pointer and the model's Bound flag are restored; the map is neither read nor written.
  if (window == nullptr) return;
  stationsWindow_ = window;
  sheet_.Bound = true;
}

// Any drag may pass over the window; only a stations window's name is
// taken when dropped.
void TTrajecrotySheet::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void TTrajecrotySheet::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void TTrajecrotySheet::dropEvent(QDropEvent* event) {
  if (DropStations(event->source(), event->mimeData())) event->acceptProposedAction();
}

bool TTrajecrotySheet::DropStations(QObject* source, const QMimeData* mime) {
  if (mime == nullptr || !mime->hasFormat(QString::fromLatin1(kDragFormat))) return false;
  // The stations window's name label started the drag.
  for (QObject* from = source; from != nullptr; from = from->parent()) {
    if (auto* stations = qobject_cast<TStationsTable*>(from)) {
      BindStations(stations);
      return true;
    }
  }
  return false;
}

void TTrajecrotySheet::WriteMapToStationsWindow() {
  TStationsTable* window = stationsWindow_.data();
  if (window == nullptr || !sheet_.Bound || window->Locked()) return;
  // What the stations window shows goes into its stations first, or
  // refreshing its table would lose it.
  window->SyncModel();
  // The stations are serialised before and after the write. Equal bytes mean nothing changed, and
  // the window is neither refreshed nor marked.
  TByteWriter before;
  window->Stations().SaveToStream(before);
  rr::WriteMapToStations(sheet_, window->Stations());
  TByteWriter after;
  window->Stations().SaveToStream(after);
  if (before.Data() == after.Data()) return;
  window->RefreshGrid();
  window->ShowStation(window->CurrentRow() - 1);
  // The stations changed: closing their window without saving asks.
  window->SetModified(true);
}

void TTrajecrotySheet::AddMap() {
  if (Locked()) return;
  // The sheet is marked modified and the stations window written only when an entry was added.
  if (AddMapEntry(sheet_)) {
    SetModifiedByEdit(true);
    WriteMapToStationsWindow();
  }
  RefreshAll();
}

void TTrajecrotySheet::DelMap() {
  if (Locked()) return;
  const int row = mapGrid_->currentRow();
  // A widget row becomes model row row+1; with no current row, the model's MapGridRow stays as it
  // was.
  if (row >= 0) sheet_.MapGridRow = row + 1;
  DeleteMapEntry(sheet_);
  SetModifiedByEdit(true);
  WriteMapToStationsWindow();
  RefreshAll();
}

void TTrajecrotySheet::MapCellEdited(int row, int col) {
  if (filling_ || Locked()) return;
  if (col != TSheet::kMapEndCol && col != TSheet::kMapPatternCol) return;
  // Only the model cell changes here; the map as a whole is read when the grid loses focus or a
  // station changes.
  sheet_.MapGrid.SetCell(col, row + 1, CellText(mapGrid_, row, col));
  SetModifiedByEdit(true);
}

void TTrajecrotySheet::MapCellSelected(int row) {
  if (Locked()) return;
  try {
    // MapRowSelected may throw EConvertError, which is reported before the window refreshes.
    MapRowSelected(sheet_, row);
  } catch (const EConvertError& error) {
    // A pattern column that holds no number stops here, with its message.
    ReportHandlerError(error);
    RefreshAll();
    return;
  }
  WriteMapToStationsWindow();
  RefreshAll();
}

void TTrajecrotySheet::MapGridLeft() {
  if (Locked()) return;
  ReadMapGrid(sheet_);
  WriteMapToStationsWindow();
  RefreshTrajMap(sheet_);
  RefreshMapPages();
}

bool TTrajecrotySheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mapGrid_ && event->type() == QEvent::FocusOut) {
    // The grid's own editor taking the focus is no leaving.
    QWidget* now = QApplication::focusWidget();
    // Focus moving to nothing, or outside the grid, counts as leaving; a move into the grid's own
    // editor does not.
    if (now == nullptr || !mapGrid_->isAncestorOf(now)) MapGridLeft();
  }
  return TCustomMDIChild::eventFilter(watched, event);
}

// --- Files ---

void TTrajecrotySheet::WriteContent(TByteWriter& out) const {
  // The cast exists because saving must first pull pending grid edits into the model.
  auto& self = const_cast<TTrajecrotySheet&>(*this);
  self.ReadParamGrid();
  SaveSheet(out, self.sheet_);
}

void TTrajecrotySheet::LoadFromStream(const std::string& fileName, std::string_view bytes) {
  TByteReader in(bytes);
  LoadSheet(in, sheet_);
  // A loaded view keeps its origin rather than being re-centred on resize.
  originPlaced_ = true;
  // The binding to a stations window is dropped; RestoreStationsBinding can set it again
  // afterwards.
  stationsWindow_ = nullptr;
  // A picture that is not there any more leaves its name in the sheet, so
  // saving again does not lose it.
  const std::string picture = sheet_.BackgroundFile;
  if (!LoadBackground(picture)) sheet_.BackgroundFile = picture;
  // The base class loads after the sheet, and the map grid is refreshed from the loaded model only
  // after both.
  TCustomMDIChild::LoadFromStream(fileName, bytes);
  RefreshMapGrid(sheet_);
  RefreshAll();
}

void TTrajecrotySheet::WriteDesktopState(TByteWriter& out) const {
  TCustomMDIChild::WriteDesktopState(out);
  SaveToStream(out);
}

void TTrajecrotySheet::ReadDesktopState(TByteReader& in) {
  TCustomMDIChild::ReadDesktopState(in);
  LoadSheet(in, sheet_);
  originPlaced_ = true;
  stationsWindow_ = nullptr;
  const std::string picture = sheet_.BackgroundFile;
  if (!LoadBackground(picture)) sheet_.BackgroundFile = picture;
  RefreshMapGrid(sheet_);
  RefreshAll();
}

// --- Transfers ---

void TTrajecrotySheet::Upload(TTerminal& terminal, const std::string& /*controllerFile*/) {
  if (terminal.Offline || Locked()) return;
  // The terminal is looked up again through watched after the transfer, and UploadedStep runs only
  // when Get still returns it.
  const TTerminalRef watched(&terminal);
  std::vector<TPatternListEntry> uploaded;
  bool done = false;
  {
    // The lock's scope ends before the model changes, so the body is enabled again for the
    // refresh.
    const TLock lock(*this);
    done = UploadTrajectoryDocument(terminal, uploaded, sheet_.AnDim, sheet_.LnDim,
                                    terminal.DiagnosticWindowOpen);
  }
  if (!done) return;
  // Patterns are replaced only after a successful upload; otherwise the sheet keeps its own list.
  sheet_.Patterns.clear();
  sheet_.PatternIndex = -1;
  for (const TPatternListEntry& entry : uploaded) sheet_.AddPattern(entry.Pattern);
  RebuildTrajectory(sheet_);
  RefreshAll();
  if (const TTerminal* still = watched.Get()) UploadedStep(still->TerminalName);
}

void TTrajecrotySheet::Download(TTerminal& terminal, const std::string& /*controllerFile*/) {
  if (terminal.Offline || Locked()) return;
  // The map grid's edits belong to the map that goes out.
  ReadMapGrid(sheet_);
  // The transfer works on copies taken before the lock, so it does not read the live model while
  // it runs.
  const std::vector<TPatternListEntry> patterns = sheet_.Patterns;
  const std::vector<std::string> stations = sheet_.StartBox.Items;
  TStationMAPList map;
  // The map is copied key by key into a separate list.
  for (int i = 0; i < sheet_.StationMap.Count(); ++i) {
    map.Add(sheet_.StationMap.Key(i), sheet_.StationMap.Get(i));
  }
  const TLock lock(*this);
  DownloadTrajectoryDocument(terminal, patterns, stations, map, sheet_.MapLines(),
                             terminal.DiagnosticWindowOpen);
}

std::optional<TTrajectoryPattern> TTrajecrotySheet::SelectedPatternToSend() {
  // Pending grid edits go into the pattern before it is copied.
  ReadParamGrid();
  const TTrajectoryPattern* selected = sheet_.SelectedPattern();
  if (selected == nullptr) return std::nullopt;
  return *selected;
}

void TTrajecrotySheet::DownloadCurrent(TTerminal& terminal) {
  if (Locked()) return;
  std::optional<TTrajectoryPattern> copy = SelectedPatternToSend();
  const TLock lock(*this);
  // The copy outlives the lock; a null pointer goes out when no pattern is selected.
  DownloadCurrentTrajectory(terminal, copy ? &*copy : nullptr, nullptr,
                            terminal.DiagnosticWindowOpen);
}

void TTrajecrotySheet::DownloadCurrentPattern(TTerminal& terminal) {
  if (Locked()) return;
  std::optional<TTrajectoryPattern> copy = SelectedPatternToSend();
  const TLock lock(*this);
  rr::DownloadCurrentPattern(terminal, copy ? &*copy : nullptr, nullptr);
}

}  // namespace rr
