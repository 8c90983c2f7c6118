#pragma once

#include <QImage>

#include <cstdint>
#include <QPointer>
#include <optional>
#include <functional>
#include <memory>
#include <string>

#include "document/ui/CustomMDIChild.h"
#include "trajectory/Sheet.h"

class QComboBox;
class QLabel;
class QMimeData;
class QMenu;
class QAction;
class QSpinBox;
class QSvgRenderer;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QPushButton;

namespace rr {

class TBCGDialog;
class TStationsTable;
class TTerminal;

// What the trajectory sheet asks of the main window.
struct TTrajectoryServices {
  // The background picture dialog the sheets share; null: none.
  std::function<TBCGDialog*()> BackgroundDialog;
};

// The trajectory sheet: the stations of one stations window as markers in
// the robot's plane, the trajectory of the selected pattern between two of
// them, dragged with the mouse or typed into the parameter grid, and the
// station map on its own pages. The window keeps a TSheet and moves text
// and mouse positions between it and its controls. While a transfer runs
// the sheet takes no input and does not close.
class TTrajecrotySheet : public TCustomMDIChild {
  Q_OBJECT

 public:
  static constexpr int kTag = 110;
  static constexpr double kMaxZoomInScale = 0.4;
  static constexpr double kMinZoomOutScale = 0.003;
  static constexpr int kMinGridSize = 1000;
  static constexpr int kMaxGridSize = 100000;
  static constexpr const char* kDragFormat = "application/x-rezedad-stations";

  TTrajecrotySheet(TDocumentServices services, TTrajectoryServices trajectoryServices,
                   QWidget* parent = nullptr);
  ~TTrajecrotySheet() override;

  int Tag() const override { return kTag; }
  std::string KindTag() const override { return "trajectory"; }

  // --- Binding and the map ---
  // Takes the stations, their units and their maps from the window;
  // nothing while either window runs a transfer.
  void BindStations(TStationsTable* window);
  TStationsTable* StationsWindow() const { return stationsWindow_.data(); }
  // The binding of a sheet that comes back from a desktop together with
  // its stations window: the sheet keeps what it holds (it was written
  // bound) and its map edits go to the window again.
  void RestoreStationsBinding(TStationsTable* window);
  // A drop on the drawing: a stations window's name label binds the sheet
  // to that window. False for anything else.
  bool DropStations(QObject* source, const QMimeData* mime);
  void AddMap();
  void DelMap();
  // A cell of the map grid was selected (row as the map counts it, from 1).
  void MapCellSelected(int row);
  // The map grid lost the focus.
  void MapGridLeft();

  // --- Patterns and the view ---
  void NewPattern(int type);
  void DeletePattern();
  void ZoomIn();
  void ZoomOut();
  void SetBackground();
  // Loads the picture; a picture that cannot be loaded leaves the one
  // shown, and the user is told. An empty name removes it.
  bool LoadBackground(const std::string& fileName);
  bool HasBackground() const { return background_ != nullptr; }
  void Redraw();
  // The parameter grid from the selected pattern, and back.
  void FillParamGrid();
  void ReadParamGrid();

  // --- Document operations ---
  void LoadFromStream(const std::string& fileName, std::string_view bytes) override;
  void Upload(TTerminal& terminal, const std::string& controllerFile) override;
  void Download(TTerminal& terminal, const std::string& controllerFile) override;
  void DownloadCurrent(TTerminal& terminal) override;
  // The main menu's Download Current: the selected pattern only.
  void DownloadCurrentPattern(TTerminal& terminal);
  void WriteDesktopState(TByteWriter& out) const override;
  void ReadDesktopState(TByteReader& in) override;

  // --- State ---
  TSheet& Sheet() { return sheet_; }
  const TSheet& Sheet() const { return sheet_; }
  bool Locked() const { return lockDepth_ > 0; }
  QWidget* DrawingArea() const;
  const QImage& BackBuffer() const { return backBuffer_; }
  QComboBox* StatCB1() const { return statCB1_; }
  QComboBox* StatCB2() const { return statCB2_; }
  QComboBox* TrajCB() const { return trajCB_; }
  QSpinBox* SpinEdit1() const { return spinEdit1_; }
  QSpinBox* eGridSize() const { return eGridSize_; }
  QTableWidget* PGrid() const { return pGrid_; }
  QTableWidget* MapGrid() const { return mapGrid_; }
  QTableWidget* TrajMapGrid() const { return trajMapGrid_; }
  QLabel* pStat() const { return pStat_; }
  QLabel* pTraj() const { return pTraj_; }
  QTabWidget* PageControl1() const { return pages_; }
  QMenu* PopupMenu() const { return newMenu_; }
  QMenu* PopupMenu1() const { return viewMenu_; }
  QAction* AllStations1() const { return allStations_; }
  QAction* ViewAxis1() const { return viewAxes_; }
  QToolButton* Button(const char* name) const;
  QPushButton* btAddMap() const { return btAddMap_; }
  QPushButton* btDelMap() const { return btDelMap_; }

 protected:
  void WriteContent(TByteWriter& out) const override;
  QString SaveDialogTitle() const override { return QStringLiteral("Save Trajecoty As"); }
  QString SaveDialogFilter() const override {
    return QStringLiteral("Trajectory files (TRJ)|*.trj|All files (*.*)|*.*");
  }
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The parameter grid's edits taken, a copy of the selected pattern for a
  // download (the sheet may change while it runs), or nothing.
  std::optional<TTrajectoryPattern> SelectedPatternToSend();
  class TDrawingArea;
  class TLock;
  friend class TDrawingArea;
  friend class TLock;

  void BuildToolStrip(QWidget* strip);
  QWidget* BuildPages();

  // The combo boxes, grids and captions from the sheet.
  void SyncBoxes();
  void RefreshMapPages();
  // After anything that changed the drawing, the boxes or the map.
  void RefreshAll();

  void StartStationChosen(int index);
  void EndStationChosen(int index);
  void PatternChosen(int index);
  void AngleChanged(int tenths);
  void GridSizeEdited();
  void ParamCellChanged(int row, int col);
  void ParamCellSelected(int row);
  void MapCellEdited(int row, int col);
  // The map into the bound stations window's stations, and that window
  // shown again.
  void WriteMapToStationsWindow();

  // Mouse on the drawing area.
  void MousePress(QMouseEvent* event);
  void MouseMove(QMouseEvent* event);
  void MouseRelease(QMouseEvent* event);
  void MouseDoubleClick(QMouseEvent* event);
  void ResizeBackBuffer(QSize size);
  // Grid, axes and background for the present view, drawn again only when
  // the view or they changed.
  void PaintStaticLayer();
  void PaintMarkerLayer();
  void DrawGrid(QPainter& painter);

  TSheet sheet_;
  TTrajectoryServices trajectoryServices_;
  QPointer<TStationsTable> stationsWindow_;
  TDrawingArea* view_ = nullptr;
  QImage backBuffer_;
  QImage staticLayer_;
  std::string staticKey_;
  // The station markers over the trajectory, drawn again only when the
  // view, a marker or the image changed: a drag moves only the trajectory.
  QImage markerLayer_;
  std::uint64_t markerKey_ = 0;
  std::unique_ptr<QSvgRenderer> background_;
  QWidget* body_ = nullptr;
  QComboBox* statCB1_ = nullptr;
  QComboBox* statCB2_ = nullptr;
  QComboBox* trajCB_ = nullptr;
  QSpinBox* spinEdit1_ = nullptr;
  QSpinBox* eGridSize_ = nullptr;
  QMenu* newMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QAction* allStations_ = nullptr;
  QAction* viewAxes_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QTableWidget* pGrid_ = nullptr;
  QTableWidget* mapGrid_ = nullptr;
  QTableWidget* trajMapGrid_ = nullptr;
  QLabel* pStat_ = nullptr;
  QLabel* pTraj_ = nullptr;
  QPushButton* btAddMap_ = nullptr;
  QPushButton* btDelMap_ = nullptr;
  // The parameter grid shows this pattern (its number); -1 when hidden.
  int paramGridNumber_ = -1;
  bool filling_ = false;
  bool panning_ = false;
  bool firstShown_ = false;
  bool originPlaced_ = false;
  QPointF panOffset_;
  int lockDepth_ = 0;
};

}  // namespace rr
