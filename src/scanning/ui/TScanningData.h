#pragma once

#include <string>
#include <vector>

#include "document/ui/CustomMDIChild.h"
#include "scanning/ScanningData.h"

class QChart;
class QChartView;
class QLineSeries;
class QPlainTextEdit;
class QScatterSeries;
class QValueAxis;

namespace rr {

class TTerminal;

// The scan of a cassette station: the slots as horizontal bars (lime, with
// the silver edges of their band) along the scan axis, the samples of both
// data sets as yellow points at 1 and 2, and a report beside them. Saved
// and loaded as a scanning-data file; Save As onto an SVG or PNG name
// writes a picture of the window.
class TTScanningData : public TCustomMDIChild {
  Q_OBJECT

 public:
  static constexpr int kTag = 105;

  explicit TTScanningData(TDocumentServices services, QWidget* parent = nullptr);

  int Tag() const override { return kTag; }
  std::string KindTag() const override { return "scanning"; }

  // Reads the scan of station `letter` from `terminal` and draws it. When
  // the controller cannot give it the window closes (after the message); a
  // reply that is no number is said in an error box and what came before
  // it stays drawn.
  void StartScan(TTerminal& terminal, char letter);

  void LoadFromStream(const std::string& fileName, std::string_view bytes) override;
  // The file form first, then the base record.
  void WriteDesktopState(TByteWriter& out) const override;
  void ReadDesktopState(TByteReader& in) override;

  const TScanningData& Data() const { return data_; }
  QChart* Chart() const { return chart_; }
  QChartView* ChartView() const { return view_; }
  // One series per bar, in the order of ScanBars.
  const std::vector<QLineSeries*>& BarSeries() const { return bars_; }
  QScatterSeries* SampleSeries() const { return samples_; }
  QValueAxis* AxisX() const { return axisX_; }
  QValueAxis* AxisY() const { return axisY_; }
  QPlainTextEdit* Report() const { return report_; }

 protected:
  void WriteContent(TByteWriter& out) const override;
  QString SaveDialogFilter() const override;
  bool IsPictureName(const std::string& path) const override;
  void WritePicture(const std::string& path) override;

 private:
  // The bars, the samples, the axes' ranges and the report from data_.
  void Redraw();
  // Closes the window once the present event is over.
  void CloseSoon();

  TScanningData data_;
  QChart* chart_;
  QChartView* view_;
  QScatterSeries* samples_;
  QValueAxis* axisX_;
  QValueAxis* axisY_;
  QPlainTextEdit* report_;
  std::vector<QLineSeries*> bars_;
};

}  // namespace rr
