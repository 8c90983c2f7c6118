/*
 * An MDI child window that shows one station scan. The chart on the left has lime slot bars,
 * silver band edges and yellow sample points, with the text report beside it and a colour legend
 * below. Every change to data_ goes through Redraw, which rebuilds the bar series, moves the
 * samples and rescales the Y axis. StartScan fills data_ from a terminal and may close the window
 * afterwards. The same scanning-file form serves as the saved document and as the window's desktop
 * record.
 */
#include "scanning/ui/TScanningData.h"

#include <QChart>
#include <QChartView>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "common/Errors.h"
#include "common/Host.h"
#include "common/ui/ChartPicture.h"
#include "scanning/ScanSequence.h"

namespace rr {

namespace {

const QColor kSlotColor(0x00, 0xFF, 0x00);    // lime
const QColor kBandColor(0xC0, 0xC0, 0xC0);    // silver
const QColor kSampleColor(0xFF, 0xFF, 0x00);  // yellow

QFont FixedFont() {
  // The family list is tried in order, and the system fixed font with the TypeWriter hint stands
  // behind it, so the report's columns line up.
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Courier"),
                     QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setPointSize(10);
  return fixed;
}

// A colour swatch and its word, for the strip under the chart.
QWidget* LegendEntry(const QColor& color, const QString& text, QWidget* parent) {
  auto* entry = new QWidget(parent);
  auto* row = new QHBoxLayout(entry);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* swatch = new QLabel(entry);
  swatch->setFixedSize(22, 10);
  swatch->setStyleSheet(
      QStringLiteral("background-color: %1; border: 1px solid #404040;").arg(color.name()));
  row->addWidget(swatch);
  row->addWidget(new QLabel(text, entry));
  return entry;
}

}  // namespace

TTScanningData::TTScanningData(TDocumentServices services, QWidget* parent)
    : TCustomMDIChild(std::move(services), parent) {
  setObjectName(QStringLiteral("TScanningData"));

  chart_ = new QChart;
  // Lime, silver and yellow read well only on a dark ground.
  chart_->setTheme(QChart::ChartThemeDark);
  chart_->legend()->hide();
  chart_->setMargins(QMargins(4, 4, 8, 4));
  axisX_ = AddIntegerAxis(*chart_, QStringLiteral("Data set (slot bars span 0 to 3)"),
                          Qt::AlignBottom);
  // The X range matches the horizontal extent of a bar. Samples plotted at data set 1 or 2
  // therefore fall inside the bars.
  axisX_->setRange(0, kScanBarLength);
  axisX_->setTickCount(4);
  axisY_ = AddIntegerAxis(*chart_, QStringLiteral("Scan position"), Qt::AlignLeft);

  samples_ = new QScatterSeries(chart_);
  samples_->setObjectName(QStringLiteral("Series2"));
  samples_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  samples_->setMarkerSize(7);
  samples_->setColor(kSampleColor);
  samples_->setBorderColor(kSampleColor);
  chart_->addSeries(samples_);
  samples_->attachAxis(axisX_);
  samples_->attachAxis(axisY_);

  view_ = new QChartView(chart_, this);
  view_->setObjectName(QStringLiteral("Chart1"));
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setMinimumSize(360, 300);

  report_ = new QPlainTextEdit(this);
  report_->setObjectName(QStringLiteral("M1"));
  report_->setReadOnly(true);
  report_->setFont(FixedFont());
  report_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The width fits 24 digit-wide characters of the fixed font, plus 16 pixels for the frame and
  // margins.
  report_->setFixedWidth(QFontMetrics(report_->font()).horizontalAdvance(QString(24, u'0')) + 16);

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(2);
  top->addWidget(view_, 1);
  top->addWidget(report_);
  column->addLayout(top, 1);
  auto* legend = new QHBoxLayout;
  legend->setContentsMargins(8, 2, 8, 2);
  legend->setSpacing(16);
  legend->addWidget(LegendEntry(kSlotColor, QStringLiteral("Slot"), body));
  legend->addWidget(LegendEntry(kSampleColor, QStringLiteral("Sample"), body));
  legend->addStretch(1);
  column->addLayout(legend);
  // The view, the report and the legend all belong to body. This is why WritePicture takes
  // view_->parentWidget().
  SetContent(body);
  resize(760, 520);
  Redraw();
}

void TTScanningData::Redraw() {
  // Each bar is its own series parented to the chart, so the previous ones are removed and freed
  // before new ones are made. Otherwise they would build up with every redraw.
  for (QLineSeries* bar : bars_) {
    chart_->removeSeries(bar);
    delete bar;
  }
  bars_.clear();
  const std::vector<TScanBar> bars = ScanBars(data_);
  double low = 0;
  double high = 0;
  bool any = false;
  // Tracks the lowest and highest Y among all bars and samples. The first value sets both limits.
  const auto include = [&](double y) {
    low = any ? std::min(low, y) : y;
    high = any ? std::max(high, y) : y;
    any = true;
  };
  bars_.reserve(bars.size());
  for (const TScanBar& bar : bars) {
    auto* series = new QLineSeries(chart_);
    series->append(0, bar.Height);
    series->append(kScanBarLength, bar.Height);
    QPen pen(bar.Slot ? kSlotColor : kBandColor);
    pen.setWidth(bar.Slot ? 3 : 1);
    series->setPen(pen);
    chart_->addSeries(series);
    series->attachAxis(axisX_);
    series->attachAxis(axisY_);
    bars_.push_back(series);
    include(bar.Height);
  }
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(data_.Samples.size()));
  for (const TScanSample& sample : data_.Samples) {
    // The X of a sample is its data set number, so set 1 and set 2 form two columns across the
    // bars.
    points.append(QPointF(sample.DataSet, sample.Value));
    include(sample.Value);
  }
  samples_->replace(points);
  // The samples stay above the bars.
  chart_->removeSeries(samples_);
  // Removing a series from the chart detaches it from the axes, so it has to be attached again
  // afterwards.
  chart_->addSeries(samples_);
  samples_->attachAxis(axisX_);
  samples_->attachAxis(axisY_);

  // With no bars and no samples, the range centres on the scan position.
  if (!any) {
    low = data_.ScanPosition;
    high = data_.ScanPosition;
  }
  // Room around the outermost bars and samples: half a pitch, and never
  // an empty range.
  const double margin =
      std::max({std::abs(static_cast<double>(data_.Pitch)) / 2, (high - low) * 0.05, 1.0});
  axisY_->setRange(low - margin, high + margin);
  axisY_->applyNiceNumbers();

  // The report's lines end in "\r\n". Only the '\r' is removed so the text shows one line per
  // field.
  report_->setPlainText(QString::fromLatin1(ScanReport(data_)).remove(QLatin1Char('\r')));
}

void TTScanningData::CloseSoon() {
  SetModified(false);
  QWidget* frame = parentWidget() != nullptr ? parentWidget() : this;
  // The zero-delay timer closes the frame after control returns to the event loop, so the caller
  // finishes on a live window. The frame is the parent widget when there is one, otherwise this
  // window itself.
  QTimer::singleShot(0, frame, [frame] { frame->close(); });
}

void TTScanningData::StartScan(TTerminal& terminal, char letter) {
  // The scan sends commands and shows message boxes, and during that time the window may be
  // destroyed. The guard stops any use of members after that has happened.
  const QPointer<TTScanningData> alive(this);
  TScanEnd end = TScanEnd::Shown;
  try {
    end = rr::StartScan(terminal, letter, data_);
  } catch (const EConvertError& e) {
    if (alive.isNull()) return;
    // Values read before the bad reply are already stored in data_, so the partial scan is drawn
    // before the error appears.
    Redraw();
    Host().MessageBox(e.what(), TMsgIcon::Error, mbOK);
    return;
  }
  if (alive.isNull()) return;
  Redraw();
  if (end == TScanEnd::Close) CloseSoon();
}

void TTScanningData::WriteContent(TByteWriter& out) const { WriteScanningFile(out, data_); }

void TTScanningData::LoadFromStream(const std::string& fileName, std::string_view bytes) {
  TByteReader in(bytes);
  // The result is ignored: a foreign header leaves data_ empty, and that is drawn. EReadError
  // propagates before the base class sees the stream.
  ReadScanningFile(in, data_);
  Redraw();
  TCustomMDIChild::LoadFromStream(fileName, bytes);
}

void TTScanningData::WriteDesktopState(TByteWriter& out) const {
  // The content comes first. ReadDesktopState must read the same form back before handing the rest
  // of the stream to the base class.
  WriteContent(out);
  TCustomMDIChild::WriteDesktopState(out);
}

void TTScanningData::ReadDesktopState(TByteReader& in) {
  ReadScanningFile(in, data_);
  Redraw();
  // The base class load is given an empty name and empty bytes, so the restored window is not tied
  // to a file.
  TCustomMDIChild::LoadFromStream({}, {});
  TCustomMDIChild::ReadDesktopState(in);
}

QString TTScanningData::SaveDialogFilter() const {
  // Pictures of the chart in place of the old metafile formats.
  return QStringLiteral(
      "Scanning data (*.SCN)|*.SCN|SVG picture (*.SVG)|*.SVG|PNG picture (*.PNG)|*.PNG|"
      "All files (*.*)|*.*");
}

bool TTScanningData::IsPictureName(const std::string& path) const {
  return IsChartPictureName(path);
}

void TTScanningData::WritePicture(const std::string& path) {
  // The chart, the report and the legend: the window's frame is no part
  // of the picture.
  WriteChartPicture(*view_->parentWidget(), path);
}

}  // namespace rr
