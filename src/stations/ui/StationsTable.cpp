/*
 * An MDI child window that edits a stations collection, stations_, through two views of it. Above
 * the splitter is the table: a TStationGrid of text shown through TStationGridModel. Below it is a
 * tabbed form for the current station. Functions of the rr namespace copy data between grid,
 * collection and form, and TFormCells gives them the form's edits and grids by place index.
 * tableActive_ records which side last had the focus and currentStationRow_ which row the form
 * shows; focus and current-cell changes move data across before the other side is shown. Sync does
 * the same before saves, transfers and menu actions, and TLock disables the splitter while the
 * robot is read or written.
 */
#include "stations/ui/StationsTable.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Host.h"
#include "common/Utils.h"
#include "common/ui/Bytes.h"
#include "config/Configuration.h"
#include "stations/StationClipboard.h"
#include "stations/StationForm.h"
#include "stations/StationGrid.h"
#include "stations/Stations.h"
#include "stations/ui/FormGrid.h"
#include "stations/ui/StationGridModel.h"
#include "stations/ui/StationGridView.h"

namespace rr {

namespace {

constexpr const char* kTeachCaption = "&Get Current Position";
// A stations drag carries empty data under this type; only the type marks it.
constexpr const char* kDragFormat = "application/x-rezedad-stations";
// Room for a value such as "-99999999" in an edit of the form.
constexpr const char* kWidestValue = "-999999999";

// A widget with no screen yet gives 32 bits, so the grids get the yellow.
int DisplayDepth(const QWidget& widget) {
  const QScreen* screen = widget.screen();
  return screen != nullptr ? screen->depth() : 32;
}

// Base is the cell background; the text is set to black so values read on either white or yellow.
void PaintGrid(QAbstractItemView& view, int depth) {
  QPalette palette = view.palette();
  palette.setColor(QPalette::Base, StationGridColour(depth));
  palette.setColor(QPalette::Text, Qt::black);
  view.setPalette(palette);
}

}  // namespace

// --- The form as the core sees it ---

class TStationsTable::TFormCells : public TStationFormCells {
 public:
  explicit TFormCells(TStationsTable& window) : window_(window) {}

  // A grid place answers any of its own cells. An edit place holds one value, addressed as column
  // 0, row 1 like a one-cell grid. Everything else gives nullopt.
  std::optional<std::string> Cell(int place, int col, int row) const override {
    const TPlaceControls& controls = window_.places_[static_cast<std::size_t>(place)];
    if (controls.Grid != nullptr) return controls.Grid->Cell(col, row);
    if (controls.Edit != nullptr && col == 0 && row == 1) return ToBytes(controls.Edit->text());
    return std::nullopt;
  }

  // Writes to any other cell are ignored.
  void SetCell(int place, int col, int row, const std::string& text) override {
    const TPlaceControls& controls = window_.places_[static_cast<std::size_t>(place)];
    if (controls.Grid != nullptr) {
      controls.Grid->SetCell(col, row, text);
    } else if (controls.Edit != nullptr && col == 0 && row == 1) {
      controls.Edit->setText(FromBytes(text));
    }
  }

 private:
  TStationsTable& window_;
};

// While a transfer or a reading from the robot runs: the table, the form
// and the pop-up menu take no input and the window does not close, so
// nothing the operation relies on can change under it.
class TStationsTable::TLock {
 public:
  explicit TLock(TStationsTable& window) : window_(window) {
    // Only the outermost lock disables the splitter and only the last one to go enables it again,
    // so nested locks keep the window disabled until all are gone. Disabling the splitter disables
    // the table and the form inside it.
    if (window_.lockDepth_++ == 0) window_.splitter_->setEnabled(false);
  }
  ~TLock() {
    if (--window_.lockDepth_ == 0) window_.splitter_->setEnabled(true);
  }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 private:
  TStationsTable& window_;
};

// A function-local static, made on first use, so every stations window of the process shares it
// and a station copied in one window can be pasted in another.
TStationClipboard& TStationsTable::Clipboard() {
  static TStationClipboard clipboard;
  return clipboard;
}

// --- Creation ---

TStationsTable::TStationsTable(TDocumentServices services, const TConfiguration& configuration,
                               TStationsServices stationsServices, QWidget* parent)
    : TCustomMDIChild(std::move(services), parent),
      configuration_(configuration),
      stationsServices_(std::move(stationsServices)),
      stations_(std::make_unique<TStationsObject>(configuration, kBaseModel)),
      grid_(std::make_unique<TStationGrid>()) {
  setObjectName(QStringLiteral("StationsTable"));
  setWindowTitle(QStringLiteral("StationsTable"));
  // One flag per form place, all clear; LayoutControls passes them in and keeps what it returns.
  shown_.assign(StationFormPlaces().size(), false);

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName(QStringLiteral("Spliter"));
  splitter_->setChildrenCollapsible(false);

  view_ = new TStationGridView(splitter_);
  view_->setObjectName(QStringLiteral("StGrid"));
  // The model reads *grid_ through a reference, so the grid must outlive anything that still asks
  // the model; the destructor depends on this.
  model_ = new TStationGridModel(*grid_, this);
  view_->setModel(model_);
  PaintGrid(*view_, DisplayDepth(*this));
  // Rows are at least kGridRowHeight and taller when the font needs it; the header gets room for
  // the two lines of the corner.
  const int rowHeight = std::max(kGridRowHeight, view_->fontMetrics().height() + 4);
  view_->verticalHeader()->setDefaultSectionSize(rowHeight);
  view_->horizontalHeader()->setFixedHeight(
      std::max(kGridHeaderHeight, 2 * view_->fontMetrics().height() + 6));
  // The menu is opened by the handler below, which refuses while the window is locked.
  view_->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* lower = new QWidget(splitter_);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->setSpacing(2);
  statName_ = new QLabel(lower);
  statName_->setObjectName(QStringLiteral("lStatName"));
  statName_->setTextFormat(Qt::PlainText);
  statName_->setIndent(8);
  statName_->setFrameShape(QFrame::StyledPanel);
  statName_->setMinimumHeight(statName_->fontMetrics().height() + 6);
  statName_->setCursor(Qt::OpenHandCursor);
  // The filter lets a drag start from the station's name (see eventFilter).
  statName_->installEventFilter(this);
  tabs_ = new QTabWidget(lower);
  tabs_->setObjectName(QStringLiteral("Tabs"));
  lowerLayout->addWidget(statName_);
  lowerLayout->addWidget(tabs_, 1);
  BuildForm();

  splitter_->addWidget(view_);
  splitter_->addWidget(lower);
  // The table takes what the form does not need.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  // Once the user moves the splitter, FitFormHeight stops changing the heights.
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { heightChosen_ = true; });
  SetContent(splitter_);

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  // Each menu item calls a member of this window; the object names let the items be found by name.
  const auto addItem = [this](const char* name, const QString& caption, void (TStationsTable::*run)()) {
    QAction* item = popup_->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, run);
  };
  addItem("AddStation1", QStringLiteral("Refresh"), &TStationsTable::RefreshItem);
  addItem("Copy1", QStringLiteral("Copy Station"), &TStationsTable::CopyItem);
  addItem("Paste1", QStringLiteral("Paste Station"), &TStationsTable::PasteItem);
  addItem("DeleteStation1", QStringLiteral("Delete Station"), &TStationsTable::DeleteItem);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (!Locked()) popup_->exec(view_->viewport()->mapToGlobal(pos));
  });

  // The previous cell's row is handed on as a 1-based grid row, and as -1 when there was no
  // previous cell.
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& /*now*/, const QModelIndex& previous) {
            OnCurrentChanged(previous.isValid() ? previous.row() + 1 : -1);
          });
  // Each key pressed in the table marks the document modified and refreshes the cell position in
  // status panel 0.
  connect(view_, &TStationGridView::KeyPressed, this, [this] {
    SetModifiedByEdit(true);
    ShowCellStatus();
  });
  connect(view_, &TStationGridView::EnterPressed, this, &TStationsTable::OnEnter);
  // A click shows the station even when the current cell did not change, such as a second click in
  // the same row.
  connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    ShowCellStatus();
    if (!Locked()) ShowStation(index.row());
  });
  // Any accepted cell edit marks the document modified; the coordinates are not needed.
  model_->SetEditedHandler([this](int, int) { SetModifiedByEdit(true); });
  // Focus changes anywhere in the application arrive here; OnFocusChanged keeps only those inside
  // this window.
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget* /*old*/, QWidget* now) { OnFocusChanged(now); });

  // The collection for the base model and the table for it, until a real
  // profile is applied.
  SetupGridColumns(kBaseModel);
  // The freshly shaped grid is written into stations_ and then refilled from it, so both start in
  // step.
  GridToStations();
  RefreshGrid();
  ShowStation(CurrentRow() - 1);
  // Room for a dozen rows of the table and a whole page of the form.
  resize(980, 660);
}

TStationsTable::~TStationsTable() {
  // The widgets go while the grid and the stations they show are still
  // there: a table view hidden or destroyed later asks its model for
  // headers, and the model reads the grid.
  const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Deleting a direct child deletes its descendants too, so this removes the splitter with the
  // view and the form, and the pop-up menu. Only widgets are deleted here; the model is not a
  // widget and is only forgotten.
  for (QWidget* child : children) delete child;
  view_ = nullptr;
  model_ = nullptr;
  statName_ = nullptr;
  tabs_ = nullptr;
  splitter_ = nullptr;
  popup_ = nullptr;
  // These maps and lists hold pointers to widgets just deleted.
  controls_.clear();
  places_.clear();
  groups_.clear();
}

// --- The form ---

void TStationsTable::AddPlace(const char* place, QGridLayout* layout, int row, int col) {
  // The index is used unchecked for both StationFormPlaces and places_, so the place name must be
  // one of the form's places.
  const int index = FindFormPlace(place);
  const TFormPlace& info = StationFormPlaces()[static_cast<std::size_t>(index)];
  TPlaceControls& controls = places_[static_cast<std::size_t>(index)];
  QWidget* parent = layout->parentWidget();
  controls.Label = new QLabel(QString::fromLatin1(info.Caption), parent);
  controls.Label->setObjectName(QString::fromStdString(LabelName(info)));
  controls.Edit = new QLineEdit(parent);
  controls.Edit->setObjectName(QString::fromStdString(ValueName(info)));
  // Each edit is wide enough for kWidestValue plus 16 pixels of padding.
  controls.Edit->setFixedWidth(controls.Edit->fontMetrics().horizontalAdvance(
                                   QString::fromLatin1(kWidestValue)) +
                               16);
  controls.Label->setBuddy(controls.Edit);
  // Label and edit stay hidden until LayoutControls shows the places of the current profile.
  controls.Label->hide();
  controls.Edit->hide();
  // textEdited fires only when the user types, not on setText, so filling the form does not mark
  // the document modified.
  connect(controls.Edit, &QLineEdit::textEdited, this, [this] { SetModifiedByEdit(true); });
  // Each field column takes two layout columns: field column 1 puts its label in column 2 and its
  // edit in column 3.
  layout->addWidget(controls.Label, row, col * 2);
  layout->addWidget(controls.Edit, row, col * 2 + 1);
  // Controls are registered by name so that Control and FormGrid can look them up later, e.g.
  // "gM1_1".
  controls_[LabelName(info)] = controls.Label;
  controls_[ValueName(info)] = controls.Edit;
}

QWidget* TStationsTable::AddGridPlace(const char* place, QPushButton* button) {
  const int index = FindFormPlace(place);
  const TFormPlace& info = StationFormPlaces()[static_cast<std::size_t>(index)];
  TPlaceControls& controls = places_[static_cast<std::size_t>(index)];
  // Only the S1_1 and M1_1 grids have a fixed first column.
  const bool fixedCol = std::string(place) == "S1_1" || std::string(place) == "M1_1";
  auto* box = new QWidget;
  auto* layout = new QGridLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  controls.Label = new QLabel(QString::fromLatin1(info.Caption), box);
  controls.Label->setObjectName(QString::fromStdString(LabelName(info)));
  controls.Grid = new TFormGrid(fixedCol, box);
  controls.Grid->setObjectName(QString::fromStdString(ValueName(info)));
  PaintGrid(*controls.Grid, DisplayDepth(*this));
  controls.Grid->verticalHeader()->setDefaultSectionSize(
      std::max(kGridRowHeight, controls.Grid->fontMetrics().height() + 4));
  controls.Label->setBuddy(controls.Grid);
  controls.Label->hide();
  controls.Grid->hide();
  connect(controls.Grid, &QTableWidget::itemChanged, this, [this] {
    // itemChanged also fires when ShowStation fills the grid; showing_ keeps those fills from
    // marking the document modified.
    if (!showing_) SetModifiedByEdit(true);
  });
  layout->addWidget(controls.Label, 0, 0, 1, 2);
  // The grid sits below the label with its button to the right; the stretch of column 2 keeps both
  // against the left edge.
  layout->addWidget(controls.Grid, 1, 0, Qt::AlignLeft | Qt::AlignTop);
  if (button != nullptr) {
    button->setParent(box);
    layout->addWidget(button, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    // The button is registered under its own object name.
    controls_[button->objectName().toStdString()] = button;
  }
  layout->setColumnStretch(2, 1);
  controls_[LabelName(info)] = controls.Label;
  controls_[ValueName(info)] = controls.Grid;
  return box;
}

namespace {

// The button has no parent until AddGridPlace takes it into its box.
QPushButton* TeachButton(const char* name) {
  auto* button = new QPushButton(QString::fromLatin1(kTeachCaption));
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QGroupBox* Group(const char* name, const QString& title) {
  auto* group = new QGroupBox(title);
  group->setObjectName(QString::fromLatin1(name));
  return group;
}

// A scrolling page that asks for the room its controls need now: the
// controls a profile shows change after the page was first measured.
class TPageArea final : public QScrollArea {
 public:
  QSize sizeHint() const override {
    // Recomputed on every call from the page's current hint, plus the frame on both sides.
    const int frame = 2 * frameWidth();
    const QSize page = widget() != nullptr ? widget()->sizeHint() : QSize(0, 0);
    return page + QSize(frame, frame);
  }
};

// A page that scrolls when the window is smaller than its controls.
QWidget* Scrolling(QWidget* page) {
  auto* area = new TPageArea;
  area->setWidget(page);
  // The page grows with the area; when the area is smaller than the page, scroll bars appear.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  return area;
}

QGridLayout* FieldGrid(QWidget* owner) {
  auto* grid = new QGridLayout(owner);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  // Fields outside a group line up with the grids and labels of the page;
  // a group keeps the margins of its frame.
  if (qobject_cast<QGroupBox*>(owner) == nullptr) grid->setContentsMargins(0, 0, 0, 0);
  return grid;
}

}  // namespace

QWidget* TStationsTable::BuildPickupPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* teach = TeachButton("btPickupTeach");
  connect(teach, &QPushButton::clicked, this, &TStationsTable::PickupTeach);
  layout->addWidget(AddGridPlace("P1_1", teach));

  auto* row = new QHBoxLayout;
  QGroupBox* pickup = Group("gbPickup", QStringLiteral("Pickup parameters"));
  QGridLayout* pickupFields = FieldGrid(pickup);
  AddPlace("P2_1", pickupFields, 0);
  AddPlace("P2_2", pickupFields, 1);
  AddPlace("P2_3", pickupFields, 2);
  QGroupBox* effector = Group("gbEndEffector", QStringLiteral("End Effector"));
  QGridLayout* effectorFields = FieldGrid(effector);
  AddPlace("P3_1", effectorFields, 0);
  AddPlace("P3_2", effectorFields, 1);
  AddPlace("P3_3", effectorFields, 2);
  auto* stroke = new QWidget;
  QGridLayout* strokeFields = FieldGrid(stroke);
  AddPlace("P4_1", strokeFields, 0);
  AddPlace("P4_2", strokeFields, 1);
  // The empty last row takes the extra height, so the fields stay at the top.
  strokeFields->setRowStretch(2, 1);
  groups_ = {pickup, effector};
  // Pairs a field layout with the group beside it; LayoutControls uses the pair to line up their
  // first fields.
  besideGroups_.push_back({strokeFields, pickup});
  row->addWidget(pickup, 0, Qt::AlignTop);
  row->addWidget(effector, 0, Qt::AlignTop);
  row->addWidget(stroke, 0, Qt::AlignTop);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
  return Scrolling(page);
}

QWidget* TStationsTable::BuildCassettePage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  auto* fields = new QWidget;
  QGridLayout* grid = FieldGrid(fields);
  int row = 0;
  for (const char* place : {"C1_1", "C1_2", "C1_3", "C1_4", "C1_5", "C1_6"}) {
    AddPlace(place, grid, row++);
  }
  grid->setRowStretch(row, 1);
  layout->addWidget(fields, 0, Qt::AlignTop);

  auto* panels = new QVBoxLayout;
  auto* deflectionButton = TeachButton("btGetCurrDefl");
  connect(deflectionButton, &QPushButton::clicked, this, &TStationsTable::GetCurrentDeflection);
  QWidget* deflection = AddGridPlace("C2_1", deflectionButton);
  deflection->setObjectName(QStringLiteral("eC2Panel"));
  // This one has never read anything from the robot.
  QWidget* second = AddGridPlace("S2_1", TeachButton("btGetCurr"));
  second->setObjectName(QStringLiteral("eS2Panel"));
  // Both panels start hidden and are registered under their names, so LayoutControls can show them
  // when the profile asks.
  for (QWidget* panel : {deflection, second}) {
    panel->hide();
    controls_[panel->objectName().toStdString()] = panel;
    panels->addWidget(panel);
  }
  panels->addStretch(1);
  layout->addLayout(panels, 1);
  return Scrolling(page);
}

QWidget* TStationsTable::BuildScanningPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* row = new QHBoxLayout;
  QGroupBox* positions = Group("eS0Panel", QStringLiteral("Scan positions"));
  QGridLayout* positionFields = FieldGrid(positions);
  // Three field columns of scan positions; a nullptr ends a column early, so the third has three
  // fields.
  const char* const columns[3][5] = {{"S0t1", "S0t2", "S0t3", "S0t4", "S0t5"},
                                     {"S0r1", "S0r2", "S0r3", "S0r4", "S0r5"},
                                     {"S0z1", "S0x1", "S0y1", nullptr, nullptr}};
  for (int col = 0; col < 3; ++col) {
    for (int r = 0; r < 5 && columns[col][r] != nullptr; ++r) {
      AddPlace(columns[col][r], positionFields, r, col);
    }
  }
  positions->hide();
  controls_["eS0Panel"] = positions;
  auto* search = new QWidget;
  search->setObjectName(QStringLiteral("Panel3"));
  QGridLayout* searchFields = FieldGrid(search);
  int r = 0;
  for (const char* place : {"S3_1", "S3_2", "S3_3", "S3_4", "S3_5"}) {
    AddPlace(place, searchFields, r++);
  }
  searchFields->setRowStretch(r, 1);
  controls_["Panel3"] = search;
  // The search fields line up with the first field inside the positions group.
  besideGroups_.push_back({searchFields, positions});
  row->addWidget(positions, 0, Qt::AlignTop);
  row->addWidget(search, 0, Qt::AlignTop);
  row->addStretch(1);
  layout->addLayout(row);

  auto* scanButton = TeachButton("btGetCurrScanPos");
  connect(scanButton, &QPushButton::clicked, this, &TStationsTable::GetCurrentScanPosition);
  QWidget* scanning = AddGridPlace("S1_1", scanButton);
  scanning->setObjectName(QStringLiteral("eS1Panel"));
  scanning->hide();
  controls_["eS1Panel"] = scanning;
  layout->addWidget(scanning);
  layout->addStretch(1);
  return Scrolling(page);
}

QWidget* TStationsTable::BuildMappingPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(AddGridPlace("M1_1", nullptr));
  layout->addStretch(1);
  return Scrolling(page);
}

QWidget* TStationsTable::BuildMiscPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* fields = new QWidget;
  QGridLayout* grid = FieldGrid(fields);
  int row = 0;
  for (const char* place : {"E1_1", "E1_2", "E1_3", "E1_4", "E1_5"}) AddPlace(place, grid, row++);
  layout->addWidget(fields, 0, Qt::AlignLeft | Qt::AlignTop);
  layout->addStretch(1);
  return Scrolling(page);
}

void TStationsTable::BuildForm() {
  // One empty TPlaceControls per form place before the pages fill them in; TFormCells and
  // LayoutControls index this by place.
  places_.assign(StationFormPlaces().size(), TPlaceControls{});
  tabs_->addTab(BuildPickupPage(), QStringLiteral("Pickup"));
  tabs_->addTab(BuildCassettePage(), QStringLiteral("Cassette"));
  tabs_->addTab(BuildScanningPage(), QStringLiteral("Scanning"));
  tabs_->addTab(BuildMappingPage(), QStringLiteral("Mapping"));
  tabs_->addTab(BuildMiscPage(), QStringLiteral("Misc"));
  // The Mapping and Misc tabs stay hidden until LayoutControls finds that the profile uses them.
  tabs_->setTabVisible(3, false);
  tabs_->setTabVisible(4, false);
  // The map is the one grid that may be long: a map of 8 stations shows
  // whole, longer ones scroll.
  if (TFormGrid* map = FormGrid("gM1_1")) map->SetShownRows(8);
}

// An unknown name gives nullptr.
QWidget* TStationsTable::Control(const std::string& name) const {
  const auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

// Gives nullptr when the named control is not a TFormGrid.
TFormGrid* TStationsTable::FormGrid(const std::string& name) const {
  return qobject_cast<TFormGrid*>(Control(name));
}

void TStationsTable::LayoutControls() {
  // The layout is worked out from stations_ and the places already shown.
  const TFormLayout layout = rr::LayoutControls(*stations_, shown_);
  shown_ = layout.Visible;
  const std::vector<TFormPlace>& places = StationFormPlaces();
  for (std::size_t i = 0; i < places.size(); ++i) {
    TPlaceControls& controls = places_[i];
    // An empty caption keeps the label's current text.
    if (!layout.Captions[i].empty()) controls.Label->setText(FromBytes(layout.Captions[i]));
    // Places not flagged are skipped, not hidden, so a control shown earlier stays shown.
    if (!shown_[i]) continue;
    controls.Label->show();
    if (controls.Edit != nullptr) controls.Edit->show();
    if (controls.Grid != nullptr) controls.Grid->show();
  }
  for (const TFormGridShape& shape : layout.Grids) {
    if (TFormGrid* grid = FormGrid(shape.Name)) grid->SetShape(shape);
  }
  const auto showIf = [this](const char* name, bool show) {
    // Panels are shown, never hidden here; each name passed must have been registered when the
    // pages were built.
    if (show) Control(name)->show();
  };
  showIf("eS0Panel", layout.ShowS0Panel);
  showIf("eS1Panel", layout.ShowS1Panel);
  showIf("eS2Panel", layout.ShowS2Panel);
  showIf("eC2Panel", layout.ShowC2Panel);
  if (layout.ShowMapping) tabs_->setTabVisible(3, true);
  if (layout.ShowMisc) tabs_->setTabVisible(4, true);
  // A group without a field of this profile would stand empty on the page.
  for (QGroupBox* group : groups_) {
    bool any = false;
    // isHidden rather than isVisible: an edit on a tab not on screen is not visible but still
    // belongs to the profile.
    for (QLineEdit* edit : group->findChildren<QLineEdit*>()) any = any || !edit->isHidden();
    group->setVisible(any);
  }
  // Fields beside a group start where the group's own fields start.
  for (const auto& [fields, group] : besideGroups_) {
    int top = 0;
    if (!group->isHidden()) {
      // Polishing applies the style before the margins are read; the offset is the group's frame
      // margin plus its layout's top margin.
      group->ensurePolished();
      top = group->contentsMargins().top() + group->layout()->contentsMargins().top();
    }
    // Beside a hidden group the fields start at the top.
    fields->setContentsMargins(0, top, 0, 0);
  }
  QLabel* format = StatusPanel(2);
  format->setText(FromBytes(layout.StatusText));
  // The panel is fixed to its text's width plus 16 pixels.
  format->setFixedWidth(format->fontMetrics().horizontalAdvance(format->text()) + 16);
  if (!layout.Error.empty()) Host().MessageBox(layout.Error, TMsgIcon::Error, mbOK);
}

// --- The table ---

int TStationsTable::CurrentRow() const {
  // Grid rows and columns are 1-based; with no current cell the answer is 1.
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? current.row() + 1 : 1;
}

int TStationsTable::CurrentCol() const {
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? current.column() + 1 : 1;
}

void TStationsTable::SetCurrentCell(int col, int row) {
  // Grid cell (col, row) is model cell (row - 1, col - 1).
  view_->setCurrentIndex(model_->index(row - 1, col - 1));
}

void TStationsTable::ShowCellStatus() {
  // Row 3, column 2 shows as "     3:   2 ".
  StatusPanel(0)->setText(QString::asprintf("%6d:%4d ", CurrentRow(), CurrentCol()));
}

void TStationsTable::GridChanged() {
  model_->GridChanged();
  FitNameColumns();
}

void TStationsTable::RowChanged(int row) {
  // Only value rows: row 0 is the header, and rows from RowCount on do not exist.
  if (row < 1 || row >= grid_->RowCount()) return;
  // The model has ColCount - 1 columns, so a grid of 6 columns gives model columns 0 to 4.
  const int last = grid_->ColCount() - 2;
  if (last >= 0) emit model_->dataChanged(model_->index(row - 1, 0), model_->index(row - 1, last));
  // The row's header repaints too, since it shows the station's name.
  emit model_->headerDataChanged(Qt::Vertical, row - 1, row - 1);
}

void TStationsTable::FitNameColumns() {
  // The name columns are as wide as the longest name, never narrower than
  // the grid's own width for them.
  const QFontMetrics metrics(view_->font());
  int widest = 0;
  // With names of 40 and 70 pixels the names need 82, which is then compared with
  // kGridNameColWidth and "Station" plus 10.
  for (int row = 1; row < grid_->RowCount(); ++row) {
    widest = std::max(widest, metrics.horizontalAdvance(
                                  FromBytes(grid_->Cell(TStationGrid::kNameCol, row))));
  }
  const int header = metrics.horizontalAdvance(QStringLiteral("Station"));
  const int width = std::max({kGridNameColWidth, widest + 12, header + 10});
  // View column 0 and the vertical header share one width.
  view_->setColumnWidth(0, width);
  view_->verticalHeader()->setFixedWidth(width);
}

void TStationsTable::SetupGridColumns(const std::string& versionPointer) {
  std::vector<TProfileRow> rows;
  // The profile already loaded in stations_ gives its rows directly; any other profile's rows are
  // parsed from the configuration.
  if (versionPointer == stations_->ProfilePointer) {
    rows = stations_->Rows;
  } else {
    for (const std::string& text : configuration_.StationParameterRows(versionPointer)) {
      rows.push_back(TProfileRow::Parse(text));
    }
  }
  rr::SetupGridColumns(*grid_, rows);
  // The model is told first, so the view has the new columns before their widths are set.
  model_->GridChanged();
  const QFontMetrics metrics(view_->font());
  // Starts at two for the corner's two lines.
  std::size_t lines = 2;  // "Station", "Name"
  for (int col = TStationGrid::kFirstParamCol; col < grid_->ColCount(); ++col) {
    // At least the grid's width, and room for the longest line of the
    // header.
    int width = grid_->ColWidth(col);
    const std::vector<std::string> header = HeaderLines(grid_->Cell(col, 0));
    for (const std::string& line : header) {
      width = std::max(width, metrics.horizontalAdvance(FromBytes(line)) + 12);
    }
    lines = std::max(lines, header.size());
    // Grid column col is view column col - 1.
    view_->setColumnWidth(col - 1, width);
  }
  // Every line of the tallest header shows.
  view_->horizontalHeader()->setFixedHeight(
      std::max(kGridHeaderHeight, static_cast<int>(lines) * metrics.lineSpacing() + 6));
  FitNameColumns();
}

void TStationsTable::BindProfile(const std::string& versionPointer) {
  stations_->LoadProfile(versionPointer);
  LayoutControls();
}

void TStationsTable::RefreshGrid() {
  rr::RefreshGrid(*grid_, *stations_);
  GridChanged();
}

void TStationsTable::GridToStations() {
  // An open editor is committed first, or its text would miss the copy into stations_.
  view_->CommitEdit();
  rr::GridToStations(*grid_, *stations_);
  GridChanged();
}

void TStationsTable::ShowStation(int index) {
  // Keeps the form grids' itemChanged signals from marking the document modified while they are
  // filled.
  showing_ = true;
  TFormCells cells(*this);
  // The form shows only when the index names a station; otherwise the pages and the name are
  // hidden.
  if (rr::ShowStation(*stations_, index, cells)) {
    const bool wasHidden = tabs_->isHidden();
    tabs_->show();
    statName_->setText(FromBytes(StationCaption(stations_->Get(index).Name())));
    // Once the window's layout has settled: right after the window is
    // made, the splitter does not have its final height yet.
    if (wasHidden) QTimer::singleShot(0, this, &TStationsTable::FitFormHeight);
  } else {
    tabs_->hide();
    statName_->clear();
  }
  showing_ = false;
}

void TStationsTable::SyncModel() const {
  // The widgets stay as they are; only the model catches up with them.
  const_cast<TStationsTable*>(this)->Sync();
}

// Whichever side last had the focus wins. After the table, the whole grid goes into stations_;
// after the form, the current station takes the form's values and its row is rebuilt from it.
void TStationsTable::Sync() {
  view_->CommitEdit();
  if (tableActive_) {
    GridToStations();
  } else if (currentStationRow_ > 0) {
    const TFormCells cells(*this);
    StoreStation(*grid_, *stations_, currentStationRow_ - 1, cells);
    FillGridRow(*grid_, *stations_, currentStationRow_ - 1);
    RowChanged(currentStationRow_);
  }
}

void TStationsTable::OnCurrentChanged(int previousRow) {
  ShowCellStatus();
  if (Locked()) return;
  const int row = CurrentRow();
  // Moving within the row the form already shows changes nothing.
  if (row == previousRow && row == currentStationRow_) return;
  // Table edits of the row being left go into its station before the form shows the new one.
  rr::GridRowToStation(*grid_, *stations_, currentStationRow_ - 1);
  RowChanged(currentStationRow_);
  ShowStation(row - 1);
  currentStationRow_ = row;
}

void TStationsTable::OnFocusChanged(QWidget* now) {
  // Ignores a null focus, focus outside this window, and any change while locked.
  if (now == nullptr || !isAncestorOf(now) || Locked()) return;
  // An editor open in a cell counts as the table.
  const bool inTable = now == view_ || view_->isAncestorOf(now);
  if (inTable == tableActive_) return;
  tableActive_ = inTable;
  if (inTable) {
    // Back in the table: what the form holds goes into the station and its
    // row.
    if (currentStationRow_ > 0) {
      const TFormCells cells(*this);
      StoreStation(*grid_, *stations_, currentStationRow_ - 1, cells);
      FillGridRow(*grid_, *stations_, currentStationRow_ - 1);
      RowChanged(currentStationRow_);
    }
    // The form follows the table's current row from now on.
    currentStationRow_ = CurrentRow();
  } else {
    // Leaving the table for the form: the row goes into its station, and the form is shown again
    // so it carries the table's edits.
    rr::GridRowToStation(*grid_, *stations_, currentStationRow_ - 1);
    RowChanged(currentStationRow_);
    ShowStation(CurrentRow() - 1);
  }
}

void TStationsTable::OnEnter() {
  // Only Enter on the name column does anything.
  if (Locked() || CurrentCol() != TStationGrid::kNameCol) return;
  const int row = CurrentRow();
  const TNameEntry entry = EnterStationName(*grid_, *stations_, row);
  // The grid may have changed whatever the outcome, so the views are told before the outcome is
  // handled.
  GridChanged();
  switch (entry) {
    case TNameEntry::Duplicate:
      Host().MessageBox("Dublicate ...", TMsgIcon::Warning, mbOK);
      break;
    case TNameEntry::Created:
      SetModifiedByEdit(true);
      // The new station is shown in the form and becomes the form's row.
      ShowStation(row - 1);
      currentStationRow_ = row;
      break;
    case TNameEntry::BelowEmpty:
    case TNameEntry::Accepted:
      break;
  }
}

void TStationsTable::showEvent(QShowEvent* event) {
  TCustomMDIChild::showEvent(event);
  // Connects once, on the first show inside an MDI area; a window shown outside a sub-window tries
  // again on its next show.
  if (connectedToArea_) return;
  auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (frame == nullptr || frame->mdiArea() == nullptr) return;
  connectedToArea_ = true;
  connect(frame->mdiArea(), &QMdiArea::subWindowActivated, this,
          &TStationsTable::OnSubWindowActivated);
  // Records whether this window starts as the active one.
  wasActive_ = frame->mdiArea()->activeSubWindow() == frame;
}

void TStationsTable::OnSubWindowActivated(QMdiSubWindow* window) {
  // The parent widget is this window's QMdiSubWindow frame.
  if (window == parentWidget()) {
    wasActive_ = true;
    return;
  }
  // Another window took over (not the whole program losing the focus to a
  // dialog): the model follows what the window shows, for the windows that
  // read it.
  if (window == nullptr || !wasActive_) return;
  wasActive_ = false;
  if (!Locked()) SyncModel();
}

void TStationsTable::closeEvent(QCloseEvent* event) {
  if (Locked()) {
    event->ignore();
    return;
  }
  TCustomMDIChild::closeEvent(event);
}

bool TStationsTable::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statName_) {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // The press position is kept; a move with the left button held of at least startDragDistance
      // in Manhattan length starts the drag. With a distance of 10, moving 6 right and 5 down (11)
      // starts it.
      if (mouse->button() == Qt::LeftButton) dragStart_ = mouse->position().toPoint();
    } else if (event->type() == QEvent::MouseMove) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if ((mouse->buttons() & Qt::LeftButton) != 0 &&
          (mouse->position().toPoint() - dragStart_).manhattanLength() >=
              QApplication::startDragDistance()) {
        StartStationsDrag();
        // The move is consumed once the drag has run.
        return true;
      }
    }
  }
  return TCustomMDIChild::eventFilter(watched, event);
}

bool TStationsTable::StartStationsDrag() {
  // No drag while locked or while LnDim is 0.
  if (Locked() || stations_->LnDim == 0) return false;
  // The drop target reads stations_, so the form and table edits go in first.
  SyncModel();
  // The trajectory window that takes the drop finds this window through
  // the drag's source.
  auto* drag = new QDrag(statName_);
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kDragFormat), QByteArray());
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction);
  return true;
}

int TStationsTable::TableHeight() const {
  const QList<int> sizes = splitter_->sizes();
  // The first splitter size is the table's.
  return sizes.isEmpty() ? 0 : sizes.front();
}

void TStationsTable::FitFormHeight() {
  // When the pages come back after a time without a station, the form gets
  // the room its page needs, as far as the table keeps its header and a few
  // rows.
  if (heightChosen_ || tabs_->isHidden()) return;
  QList<int> sizes = splitter_->sizes();
  if (sizes.size() < 2) return;
  const int total = sizes[0] + sizes[1];
  // The pages not shown keep the measures they had before the profile
  // showed their controls: their layouts only catch up once shown.
  QWidget* form = splitter_->widget(1);
  for (QWidget* widget : form->findChildren<QWidget*>()) widget->updateGeometry();
  const int wanted = form->sizeHint().height();
  // Nothing to do when the form already has the room it needs.
  if (total <= 0 || sizes[1] >= wanted) return;
  const int tableMin = view_->horizontalHeader()->height() +
                       4 * view_->verticalHeader()->defaultSectionSize() +
                       view_->horizontalScrollBar()->sizeHint().height();
  // With a total of 600 and a table minimum of 150: a form wanting 400 leaves the table 200; a
  // form wanting 500 still leaves the table 150.
  const int table = std::max(total - wanted, std::min(tableMin, total));
  splitter_->setSizes({table, total - table});
}

void TStationsTable::SetTableHeight(int height) {
  // Marks the height as chosen, so FitFormHeight does not override a restored height.
  heightChosen_ = true;
  QList<int> sizes = splitter_->sizes();
  if (sizes.size() < 2) return;
  const int total = sizes[0] + sizes[1];
  height = std::max(height, 0);
  // The form gets what is left, never a negative size; a height above the total leaves it 0.
  splitter_->setSizes({height, std::max(total - height, 0)});
}

// --- The pop-up menu ---

void TStationsTable::RefreshItem() {
  if (Locked()) return;
  SyncModel();
  RefreshGrid();
  // After the refresh the form shows the current row's station again.
  ShowStation(CurrentRow() - 1);
}

void TStationsTable::CopyItem() {
  if (Locked()) return;
  const int index = CurrentRow() - 1;
  // Only a row that names a station can be copied; rows past the last station copy nothing.
  if (index < 0 || index >= stations_->Count()) return;
  SyncModel();
  // Synced first, so the copy includes unsaved edits.
  Clipboard().Copy(*stations_, index);
}

void TStationsTable::PasteItem() {
  if (Locked()) return;
  TStationClipboard& clipboard = Clipboard();
  // An empty clipboard passes this check; Paste decides then.
  if (!clipboard.Empty() && !clipboard.Fits(*stations_)) {
    Host().MessageBox("The copied station belongs to the stations format " +
                          clipboard.ProfilePointer() +
                          " and cannot be pasted into stations of the format " +
                          stations_->ProfilePointer + ".",
                      TMsgIcon::Warning, mbOK);
    return;
  }
  const std::optional<std::string> answer =
      Host().InputBox("Input station name", "Station Name", "");
  // A cancelled input gives nullopt, and nothing changes.
  if (!answer) return;
  SyncModel();
  const std::string name = PasteStationName(*grid_, *answer);
  // Marked modified only when the paste succeeded; the grid is refreshed either way.
  if (clipboard.Paste(*stations_, name)) SetModifiedByEdit(true);
  RefreshGrid();
}

void TStationsTable::DeleteItem() {
  if (Locked()) return;
  const int index = CurrentRow() - 1;
  if (index < 0 || index >= stations_->Count()) return;
  // Only an explicit Yes deletes.
  if (Host().MessageBox("Delete current station. Are you sure?", TMsgIcon::Warning,
                        mbYes | mbNo) != mbYes) {
    return;
  }
  SyncModel();
  stations_->RemoveStation(index);
  RefreshGrid();
  ShowStation(CurrentRow() - 1);
  // After the removal the current row may name another station, which the form now shows.
  currentStationRow_ = CurrentRow();
  SetModifiedByEdit(true);
}

// --- Positions from the robot ---

void TStationsTable::ReadPositions(TFormGrid* grid, const std::string& axes, int row,
                                   int firstCol) {
  // Needs the service that picks a terminal; the pick may still give none.
  if (Locked() || grid == nullptr || !stationsServices_.PickTerminal) return;
  const TTerminalRef terminal(stationsServices_.PickTerminal());
  if (terminal.Get() == nullptr) return;
  const TLock lock(*this);
  int col = firstCol;
  // The axes are space-separated, and field i goes to column firstCol + i - 1. "X Y Z" from column
  // 0 fills columns 0, 1 and 2; the first empty field stops the loop.
  for (int i = 1;; ++i, ++col) {
    const std::string axis = ExtractField(axes, " ", i);
    // Axes beyond the grid's last column have nowhere to go.
    if (axis.empty() || col >= grid->ColCount()) break;
    // Read again for each axis, since the terminal may be gone after a command.
    TTerminal* link = terminal.Get();
    if (link == nullptr) break;
    // Sends "RCP " with the axis name and a carriage return, and stores the reply text as it came.
    const TReply reply = link->SendCommand("RCP " + axis + "\r", 0);
    grid->SetCell(col, row, reply.Text);
  }
  SetModifiedByEdit(true);
  // The positions go into the station at once: the button may have been
  // pressed without the focus leaving the table, and the next row shown
  // would overwrite a form that was never stored. Edits of the row in the
  // table go first, so that only this grid's parameters change.
  if (currentStationRow_ > 0) {
    if (tableActive_) rr::GridRowToStation(*grid_, *stations_, currentStationRow_ - 1);
    // The grid's object name without its first character is its place name, e.g. "gP1_1" gives
    // "P1_1"; StoreStation then stores only that place.
    const int place = FindFormPlace(grid->objectName().mid(1).toStdString());
    const TFormCells cells(*this);
    StoreStation(*grid_, *stations_, currentStationRow_ - 1, cells, place);
    FillGridRow(*grid_, *stations_, currentStationRow_ - 1);
    RowChanged(currentStationRow_);
  }
}

void TStationsTable::PickupTeach() {
  // The first "Y " in a copy of the axes becomes "G ", so "X Y Z" reads G in place of Y. A Y at
  // the very end, with no space after it, stays.
  std::string axes = stations_->Axes;
  const auto y = axes.find("Y ");
  if (y != std::string::npos) axes.replace(y, 2, "G ");
  ReadPositions(FormGrid("gP1_1"), axes, 1, 0);
}

// The deflection always reads Z, Z1 and Z2 into row 1 from column 0.
void TStationsTable::GetCurrentDeflection() { ReadPositions(FormGrid("gC2_1"), "Z Z1 Z2", 1, 0); }

void TStationsTable::GetCurrentScanPosition() {
  TFormGrid* grid = FormGrid("gS1_1");
  // Reads into the row selected in the scan grid, from column 1, past its fixed column.
  ReadPositions(grid, stations_->Axes, grid->CurrentFormRow(), 1);
}

// --- Files and transfers ---

void TStationsTable::PrintPreview() {
  Host().MessageBox("This function is not supported", TMsgIcon::None, mbOK);
}

void TStationsTable::WriteContent(TByteWriter& out) const {
  // The model catches up first, so the written stations carry the window's edits.
  SyncModel();
  stations_->SaveToStream(out);
}

void TStationsTable::LoadStations(TByteReader& in) {
  // The profile comes from the stream, so the form and the grid's columns are set up for it before
  // the grid is filled.
  stations_->LoadFromStream(in);
  LayoutControls();
  SetupGridColumns(stations_->ProfilePointer);
  RefreshGrid();
  ShowStation(CurrentRow() - 1);
}

void TStationsTable::LoadFromStream(const std::string& fileName, std::string_view bytes) {
  TByteReader in(bytes);
  LoadStations(in);
  TCustomMDIChild::LoadFromStream(fileName, bytes);
}

void TStationsTable::InstallStations(std::unique_ptr<TStationsObject> stations) {
  // The previous collection is freed here; form, columns and grid are all rebuilt for the new one.
  stations_ = std::move(stations);
  LayoutControls();
  SetupGridColumns(stations_->ProfilePointer);
  RefreshGrid();
  ShowStation(CurrentRow() - 1);
}

TStationsWindowHooks TStationsTable::Hooks(const TTerminal& terminal) {
  TStationsWindowHooks hooks;
  hooks.PickProfile = stationsServices_.PickProfile;
  hooks.DiagnosticWindowOpen = terminal.DiagnosticWindowOpen;
  return hooks;
}

void TStationsTable::Upload(TTerminal& terminal, const std::string& /*controllerFile*/) {
  // Does nothing for an offline terminal or while locked.
  if (terminal.Offline || Locked()) return;
  // Watching the terminal shows afterwards whether it still exists.
  const TTerminalRef watched(&terminal);
  bool uploaded = false;
  {
    const TLock lock(*this);
    // The controller's stations go into a collection of their own, which
    // replaces the window's once the profile is known.
    std::unique_ptr<TStationsObject> fresh = CloneStations(*stations_);
    TStationsWindowHooks hooks = Hooks(terminal);
    // Captures fresh by reference: after the hook has moved it, fresh is null, and the catch below
    // does not install it a second time.
    hooks.BindProfile = [this, &fresh](const std::string& /*profileKey*/) {
      InstallStations(std::move(fresh));
    };
    try {
      uploaded = UploadStationsDocument(terminal, *fresh, hooks);
    } catch (...) {
      // What arrived before the failure is what the window shows.
      if (fresh) InstallStations(std::move(fresh));
      // The exception goes on after the partial collection is installed; the lock is released
      // while the stack unwinds.
      throw;
    }
  }
  if (!uploaded) return;
  // UploadedStep runs only while the terminal still exists.
  lastTerminal_ = watched;
  if (const TTerminal* still = watched.Get()) UploadedStep(still->TerminalName);
}

void TStationsTable::Download(TTerminal& terminal, const std::string& /*controllerFile*/) {
  if (terminal.Offline || Locked()) return;
  // The transfer works on a synced copy, so it does not depend on the window's collection while it
  // runs.
  SyncModel();
  const TLock lock(*this);
  const std::unique_ptr<TStationsObject> copy = CloneStations(*stations_);
  DownloadStationsDocument(terminal, *copy, Hooks(terminal));
}

void TStationsTable::DownloadCurrent(TTerminal& terminal) {
  if (Locked()) return;
  SyncModel();
  const int index = CurrentRow() - 1;
  const TLock lock(*this);
  const std::unique_ptr<TStationsObject> copy = CloneStations(*stations_);
  DownloadCurrentStation(terminal, *copy, index, Hooks(terminal));
}

void TStationsTable::DownloadCurrentParameter(TTerminal& terminal) {
  if (Locked()) return;
  SyncModel();
  // The current column counted from the first parameter column.
  const int param = CurrentCol() - TStationGrid::kFirstParamCol;
  const TLock lock(*this);
  const std::unique_ptr<TStationsObject> copy = CloneStations(*stations_);
  rr::DownloadCurrentParameter(terminal, *copy, param, ShownStationNames(*grid_, copy->Count()));
}

void TStationsTable::WriteDesktopState(TByteWriter& out) const {
  TCustomMDIChild::WriteDesktopState(out);
  // Base state, table height, then the stations; ReadDesktopState reads them back in the same
  // order.
  out.WriteI32(TableHeight());
  SaveToStream(out);
}

void TStationsTable::ReadDesktopState(TByteReader& in) {
  TCustomMDIChild::ReadDesktopState(in);
  const std::int32_t height = in.ReadI32();
  // The record's marks stay: a window saved with edits on the desktop still
  // has them, and closing it still asks.
  LoadStations(in);
  // The height goes in after loading and counts as chosen, so FitFormHeight leaves it alone.
  SetTableHeight(height);
}

}  // namespace rr
