#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/ui/CustomMDIChild.h"
#include "stations/StationTransfer.h"
#include "terminal/Terminal.h"

class QAction;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QMdiSubWindow;

namespace rr {

class TConfiguration;
class TFormGrid;
class TStationClipboard;
class TStationGrid;
class TStationGridModel;
class TStationGridView;
class TStationsObject;

// What the stations window asks of the main window.
struct TStationsServices {
  // The terminal for reading positions from the robot: the window picker,
  // and an offline terminal refused with its message. Null to stop.
  std::function<TTerminal*()> PickTerminal;
  // The profile picker for an upload from a controller whose profile is not
  // known: the version pointer chosen, or empty.
  std::function<std::string()> PickProfile;
};

// The stations window: the stations of one collection as a table, one row
// per station and one column per parameter, and below it a tabbed form with
// the parameters of the current station. It edits, copies and pastes
// stations, reads positions from the robot into the form, and moves the
// stations to and from a controller. Transfers work on a copy of the
// collection, and while one runs the table, the form, the pop-up menu and
// closing are locked.
class TStationsTable : public TCustomMDIChild {
  Q_OBJECT

 public:
  static constexpr int kTag = 104;
  // The model the window is made for before a real profile is applied.
  static constexpr const char* kBaseModel = "Ver_QX4";

  TStationsTable(TDocumentServices services, const TConfiguration& configuration,
                 TStationsServices stationsServices, QWidget* parent = nullptr);
  ~TStationsTable() override;

  int Tag() const override { return kTag; }
  std::string KindTag() const override { return "stations"; }

  // --- Operations other windows use ---
  // Fills the form from station `index`; past the last station the pages
  // hide and the station label is cleared.
  void ShowStation(int index);
  // The table from the collection: S + 2 rows.
  void RefreshGrid();
  // The collection from the table (names kept unique and not empty).
  void GridToStations();
  // Binds the collection to a profile, then lays out the form for it.
  void BindProfile(const std::string& versionPointer);
  // The table's columns for a profile: its rows when the collection is
  // bound to it, else the rows the configuration gives it.
  void SetupGridColumns(const std::string& versionPointer);
  // The model up to date with what the window shows: from the table when it
  // has the focus, else the current station from the form.
  void SyncModel() const;

  // --- Document operations ---
  void PrintPreview() override;
  void LoadFromStream(const std::string& fileName, std::string_view bytes) override;
  void Upload(TTerminal& terminal, const std::string& controllerFile) override;
  void Download(TTerminal& terminal, const std::string& controllerFile) override;
  void DownloadCurrent(TTerminal& terminal) override;
  // Download Current Parameter (Ctrl+F9): the parameter of the current
  // column, for every station.
  void DownloadCurrentParameter(TTerminal& terminal);
  void WriteDesktopState(TByteWriter& out) const override;
  void ReadDesktopState(TByteReader& in) override;

  // --- The pop-up menu and the buttons ---
  void RefreshItem();
  void CopyItem();
  void PasteItem();
  void DeleteItem();
  // "&Get Current Position": asks the robot for each axis's position.
  void PickupTeach();
  void GetCurrentDeflection();
  void GetCurrentScanPosition();
  // Starts dragging the stations to a trajectory window; false when the
  // profile has no trajectories (LnDim 0).
  bool StartStationsDrag();

  // --- State ---
  TStationsObject& Stations() { return *stations_; }
  const TStationGrid& Grid() const { return *grid_; }
  TStationGridView* StGrid() const { return view_; }
  QLabel* StatNameLabel() const { return statName_; }
  QTabWidget* Tabs() const { return tabs_; }
  QMenu* PopupMenu1() const { return popup_; }
  QSplitter* Spliter() const { return splitter_; }
  // A control of the form by its name ("eP2_1", "gP1_1", "lP2_1",
  // "btPickupTeach", "eS0Panel", ...), or null.
  QWidget* Control(const std::string& name) const;
  TFormGrid* FormGrid(const std::string& name) const;
  // The row whose station the form last showed or stored; -1 at first.
  int CurrentStationRow() const { return currentStationRow_; }
  // The table's current cell as the grid counts it (row 1 and column 1 for
  // the first station's name).
  int CurrentRow() const;
  int CurrentCol() const;
  // Puts the table's current cell there, as a click would.
  void SetCurrentCell(int col, int row);
  // A transfer or a reading from the robot runs on this window.
  bool Locked() const { return lockDepth_ > 0; }
  int TableHeight() const;
  void SetTableHeight(int height);
  // The terminal of the last upload, or null once it is gone.
  TTerminal* LastTerminal() const { return lastTerminal_.Get(); }

  static TStationClipboard& Clipboard();

 protected:
  void WriteContent(TByteWriter& out) const override;
  QString SaveDialogTitle() const override { return QStringLiteral("Save Stations As"); }
  QString SaveDialogFilter() const override {
    return QStringLiteral("Stations files (STA)|*.sta|All files (*.*)|*.*");
  }
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TFormCells;
  class TLock;
  friend class TLock;

  struct TPlaceControls {
    QLabel* Label = nullptr;
    QLineEdit* Edit = nullptr;
    TFormGrid* Grid = nullptr;
  };

  void BuildForm();
  QWidget* BuildPickupPage();
  QWidget* BuildCassettePage();
  QWidget* BuildScanningPage();
  QWidget* BuildMappingPage();
  QWidget* BuildMiscPage();
  // The label and value of place `place` into `layout` at `row`.
  void AddPlace(const char* place, QGridLayout* layout, int row, int col = 0);
  QWidget* AddGridPlace(const char* place, QPushButton* button);

  // Lays out the form for the collection's profile.
  void LayoutControls();
  // Sync without the commitment of an open editor (already done).
  void Sync();
  void LoadStations(TByteReader& in);
  void InstallStations(std::unique_ptr<TStationsObject> stations);
  void GridChanged();
  void RowChanged(int row);
  void FitNameColumns();
  // Gives the form the height its page asks for, taken from the table.
  void FitFormHeight();
  void ShowCellStatus();

  void OnCurrentChanged(int previousRow);
  void OnFocusChanged(QWidget* now);
  void OnEnter();
  void OnSubWindowActivated(QMdiSubWindow* window);
  void ReadPositions(TFormGrid* grid, const std::string& axes, int row, int firstCol);
  TStationsWindowHooks Hooks(const TTerminal& terminal);

  const TConfiguration& configuration_;
  TStationsServices stationsServices_;
  std::unique_ptr<TStationsObject> stations_;
  std::unique_ptr<TStationGrid> grid_;
  TStationGridModel* model_ = nullptr;
  TStationGridView* view_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QLabel* statName_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QMenu* popup_ = nullptr;
  std::map<std::string, QWidget*> controls_;
  std::vector<TPlaceControls> places_;
  std::vector<QGroupBox*> groups_;
  // Plain fields that stand beside a group, and the group.
  std::vector<std::pair<QGridLayout*, QGroupBox*>> besideGroups_;
  std::vector<bool> shown_;  // places laid out so far
  int currentStationRow_ = -1;
  bool tableActive_ = true;
  bool showing_ = false;
  bool wasActive_ = false;
  bool connectedToArea_ = false;
  // The user or the desktop file set the table's height: the form no
  // longer claims its room.
  bool heightChosen_ = false;
  int lockDepth_ = 0;
  QPoint dragStart_;
  TTerminalRef lastTerminal_;
};

}  // namespace rr
