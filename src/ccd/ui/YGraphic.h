#pragma once

#include <string>

#include "ccd/CcdData.h"
#include "document/ui/CustomMDIChild.h"

class QAction;
class QChart;
class QChartView;
class QLineSeries;
class QMenu;
class QPlainTextEdit;
class QValueAxis;

namespace rr {

class TTerminal;

// The CCD graph of the prealigner: the samples as a black curve, the
// controller's result for the wafer in the information memo below it, and
// the user's notes. Saved and loaded as a CCD data file (a controller's raw
// sample file opens too); Save As onto an SVG or PNG name writes a picture
// of the graph.
class TYGraphic : public TCustomMDIChild {
  Q_OBJECT

 public:
  static constexpr int kTag = 101;

  explicit TYGraphic(TDocumentServices services, QWidget* parent = nullptr);

  int Tag() const override { return kTag; }
  std::string KindTag() const override { return "graphic"; }

  void PrintPreview() override;
  // Fetches the samples of the last prealignment from `terminal`. When the
  // file transfer fails the window closes and nothing more happens.
  void Upload(TTerminal& terminal, const std::string& controllerFile) override;
  void LoadFromStream(const std::string& fileName, std::string_view bytes) override;
  // The base record first, then the samples, texts and notes.
  void WriteDesktopState(TByteWriter& out) const override;
  void ReadDesktopState(TByteReader& in) override;

  // The pop-up menu's zoom: the whole graph, or zoomed to `percent` of it.
  void ShowFullRange();
  void ZoomPercent(double percent);

  // The data with the notes as the memo holds them now.
  TCcdData Data() const;
  QChart* Chart() const { return chart_; }
  QChartView* ChartView() const { return view_; }
  QLineSeries* Series() const { return series_; }
  QValueAxis* AxisX() const { return axisX_; }
  QValueAxis* AxisY() const { return axisY_; }
  QPlainTextEdit* InfoMemo() const { return info_; }
  QPlainTextEdit* NotesMemo() const { return memo_; }
  QMenu* PopupMenu() const { return popup_; }

 protected:
  void WriteContent(TByteWriter& out) const override;
  QString SaveDialogTitle() const override;
  QString SaveDialogFilter() const override;
  bool IsPictureName(const std::string& path) const override;
  void WritePicture(const std::string& path) override;

 private:
  void FillInfo();
  void FillNotes();
  void FillSeries();
  void CloseSoon();

  TCcdData data_;
  QChart* chart_;
  QChartView* view_;
  QLineSeries* series_;
  QValueAxis* axisX_;
  QValueAxis* axisY_;
  QPlainTextEdit* info_;
  QPlainTextEdit* memo_;
  QMenu* popup_;
  bool fillingNotes_ = false;
};

}  // namespace rr
