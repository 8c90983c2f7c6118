/*
 * Shows one TCcdData, held in `data_`, as a chart, an information memo and an editable notes memo.
 * FillSeries, FillInfo and FillNotes copy `data_` into the widgets, and Data() reads the notes
 * back out of the memo. Upload, LoadFromStream and ReadDesktopState follow the same order: they
 * start a new record from Data(), so the notes being typed carry over, fill it, move it into
 * `data_`, refill the widgets and zoom to 95 %. `fillingNotes_` tells the memo's change handler
 * that a change came from the program and not from typing.
 */
#include "ccd/ui/YGraphic.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QDate>
#include <QFontDatabase>
#include <QLineSeries>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

#include "ccd/CcdUpload.h"
#include "common/Host.h"
#include "common/ui/ChartPicture.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

constexpr const char* kNotSupported = "This function is not supported";

// The system's fixed-width font, with the listed families tried first; the fixed pitch keeps the
// information lines in columns.
QFont FixedFont() {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Courier"),
                     QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setPointSize(10);
  return fixed;
}

// Ticks on round values whatever the zoom leaves as the axis's ends: 1, 2
// or 5 times a power of ten, about six to an axis.
void RoundTicks(QValueAxis& axis) {
  const double span = axis.max() - axis.min();
  // The negated test also catches a NaN span, so an empty or reversed range keeps its previous
  // ticks.
  if (!(span > 0)) return;
  const double raw = span / 6;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  // The factor 10 makes the loop always end with a step of at least raw, because `power` is at
  // most raw and ten times it exceeds raw.
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= raw) break;
  }
  axis.setTickType(QValueAxis::TicksDynamic);
  axis.setTickAnchor(0);
  axis.setTickInterval(step);
}

void NotSupported() { Host().MessageBox(kNotSupported, TMsgIcon::None, mbOK); }

}  // namespace

// The chart, its axes and the series are created before FillSeries and ZoomPercent run at the end,
// because both of them use these members.
TYGraphic::TYGraphic(TDocumentServices services, QWidget* parent)
    : TCustomMDIChild(std::move(services), parent) {
  setObjectName(QStringLiteral("YGraphic"));

  chart_ = new QChart;
  chart_->legend()->hide();
  chart_->setMargins(QMargins(4, 4, 12, 4));
  axisX_ = AddIntegerAxis(*chart_, QStringLiteral("Sample"), Qt::AlignBottom);
  axisY_ = AddIntegerAxis(*chart_, QStringLiteral("CCD value"), Qt::AlignLeft);
  series_ = new QLineSeries(chart_);
  series_->setObjectName(QStringLiteral("Series1"));
  QPen pen(Qt::black);
  pen.setWidth(1);
  series_->setPen(pen);
  chart_->addSeries(series_);
  series_->attachAxis(axisX_);
  series_->attachAxis(axisY_);

  view_ = new QChartView(chart_, this);
  view_->setObjectName(QStringLiteral("Chart1"));
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setMinimumHeight(240);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);

  info_ = new QPlainTextEdit(this);
  info_->setObjectName(QStringLiteral("M1"));
  info_->setReadOnly(true);
  info_->setFont(FixedFont());
  info_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Nothing to do there: the keyboard goes on to the notes.
  info_->setFocusPolicy(Qt::NoFocus);
  info_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Exactly four lines of the fixed font, plus the frame and 6 px of padding at the top and at the
  // bottom, which is why the scroll bar is switched off.
  info_->setFixedHeight(QFontMetrics(info_->font()).lineSpacing() * 4 +
                        2 * (info_->frameWidth() + 6));

  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("Memo"));
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setPlaceholderText(QStringLiteral("Notes"));
  // setPlainText also emits textChanged, so FillNotes raises `fillingNotes_` around it; only
  // typing marks the document as modified.
  connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
    if (!fillingNotes_) SetModifiedByEdit(true);
  });

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(view_, 1);
  column->addWidget(info_);
  column->addWidget(memo_);
  memo_->setMinimumHeight(60);
  memo_->setMaximumHeight(120);
  SetContent(body);

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* save = popup_->addAction(QStringLiteral("&Save"), this, [this] { Save(); });
  save->setObjectName(QStringLiteral("mSave"));
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  // Shown in the menu only: the main window's Save holds the same keys and
  // saves the active window, this one, already.
  save->setShortcutContext(Qt::WidgetShortcut);
  save->setStatusTip(QStringLiteral("Save data"));
  popup_->addAction(QStringLiteral("Save &As"), this, [this] { SaveAs(); })
      ->setObjectName(QStringLiteral("mSaveAs"));
  popup_->addSeparator();
  popup_->addAction(QStringLiteral("Print Pre&view"), this, [] { NotSupported(); })
      ->setObjectName(QStringLiteral("mPrintPreview"));
  QAction* print = popup_->addAction(QStringLiteral("&Print"), this, [] { NotSupported(); });
  print->setObjectName(QStringLiteral("mPrint"));
  print->setStatusTip(QStringLiteral("Print"));
  popup_->addSeparator();
  popup_->addAction(QStringLiteral("Actual Si&ze"), this, [this] { ShowFullRange(); })
      ->setObjectName(QStringLiteral("mActualSize"));
  popup_->addAction(QStringLiteral("&Zoom Out"), this, [this] { ZoomPercent(50); })
      ->setObjectName(QStringLiteral("mZoomOut"));
  // The view reports the click in its own coordinates, and the menu needs them in global screen
  // coordinates.
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->popup(view_->mapToGlobal(at)); });

  resize(760, 560);
  FillSeries();
  ZoomPercent(95);
}

void TYGraphic::PrintPreview() { NotSupported(); }

// An empty memo gives no notes rather than one empty note. Otherwise every '\n' splits the text,
// so "a\n\nb" gives the three notes "a", "" and "b". toLatin1 turns characters outside Latin-1
// into '?'.
TCcdData TYGraphic::Data() const {
  TCcdData shown = data_;
  const QString text = memo_->toPlainText();
  shown.Notes.clear();
  if (!text.isEmpty()) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      shown.Notes.push_back(line.toLatin1().toStdString());
    }
  }
  return shown;
}

void TYGraphic::FillInfo() {
  QStringList lines;
  for (const std::string& line : CcdInfoLines(data_)) lines << QString::fromLatin1(line);
  info_->setPlainText(lines.join(QLatin1Char('\n')));
}

void TYGraphic::FillNotes() {
  QStringList lines;
  for (const std::string& line : data_.Notes) lines << QString::fromLatin1(line);
  fillingNotes_ = true;
  memo_->setPlainText(lines.join(QLatin1Char('\n')));
  fillingNotes_ = false;
}

void TYGraphic::FillSeries() {
  QList<QPointF> points;
  // X is the sample's index and Y its value; replace swaps the whole series in a single call.
  points.reserve(static_cast<qsizetype>(data_.Samples.size()));
  for (std::size_t i = 0; i < data_.Samples.size(); ++i) {
    points.append(QPointF(static_cast<double>(i), data_.Samples[i]));
  }
  series_->replace(points);
}

void TYGraphic::ShowFullRange() { ZoomPercent(100); }

// Each axis range is derived from the data, not from the current view, so repeated calls with the
// same percent give the same view. The ticks are redone because the ranges have changed.
void TYGraphic::ZoomPercent(double percent) {
  const TValueRange x = ZoomRange(SampleXRange(data_), percent);
  const TValueRange y = ZoomRange(SampleYRange(data_), percent);
  axisX_->setRange(x.Min, x.Max);
  axisY_->setRange(y.Min, y.Max);
  RoundTicks(*axisX_);
  RoundTicks(*axisY_);
}

// Clearing the modified flag keeps the close from asking to save. The close is queued so that it
// runs after Upload has returned. It goes to the MDI frame when there is one. With the frame as
// the timer's context, the queued call is dropped if the frame has already gone.
void TYGraphic::CloseSoon() {
  SetModified(false);
  QWidget* frame = parentWidget() != nullptr ? parentWidget() : this;
  QTimer::singleShot(0, frame, [frame] { frame->close(); });
}

void TYGraphic::Upload(TTerminal& terminal, const std::string& /*controllerFile*/) {
  // The window can be gone when UploadCcdData returns; the name is copied and `alive` is checked
  // so that nothing of it is touched then.
  const QPointer<TYGraphic> alive(this);
  const std::string terminalName = terminal.TerminalName;
  // Starting from Data() keeps the notes typed so far in the uploaded record.
  TCcdData uploadedData = Data();
  // The date text uses the short date format of the current locale.
  const std::string date =
      QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
  const bool uploaded = UploadCcdData(terminal, uploadedData, date);
  if (alive.isNull()) return;
  if (!uploaded) {
    // Nothing came: the window goes, and nothing more is done with it.
    CloseSoon();
    return;
  }
  data_ = std::move(uploadedData);
  FillInfo();
  FillNotes();
  FillSeries();
  ZoomPercent(95);
  UploadedStep(terminalName);
}

void TYGraphic::WriteContent(TByteWriter& out) const { WriteCcdFile(out, Data()); }

void TYGraphic::LoadFromStream(const std::string& fileName, std::string_view bytes) {
  TCcdData loaded = Data();
  // True only for a saved CCD data file. For any other file the info and notes memos keep their
  // text, while the samples are always redrawn.
  const bool saved = ReadCcdFile(bytes, loaded);
  data_ = std::move(loaded);
  if (saved) {
    FillNotes();
    FillInfo();
  }
  FillSeries();
  ZoomPercent(95);
  // The base class is called last, after the content is in place.
  TCustomMDIChild::LoadFromStream(fileName, bytes);
}

// The base record is written first; ReadDesktopState must read in the same order.
void TYGraphic::WriteDesktopState(TByteWriter& out) const {
  TCustomMDIChild::WriteDesktopState(out);
  WriteCcdDesktop(out, Data());
}

void TYGraphic::ReadDesktopState(TByteReader& in) {
  TCustomMDIChild::ReadDesktopState(in);
  TCcdData restored = Data();
  ReadCcdDesktop(in, restored);
  data_ = std::move(restored);
  FillInfo();
  FillNotes();
  FillSeries();
  ZoomPercent(95);
}

QString TYGraphic::SaveDialogTitle() const { return QStringLiteral("Save As"); }

QString TYGraphic::SaveDialogFilter() const {
  // Pictures of the graph in place of the old metafile formats.
  return QStringLiteral("Binary data|*.bin|SVG picture|*.svg|PNG picture|*.png");
}

bool TYGraphic::IsPictureName(const std::string& path) const { return IsChartPictureName(path); }

// The view's parent is the body widget set up in the constructor, so the picture shows the chart
// and both memos.
void TYGraphic::WritePicture(const std::string& path) {
  // The graph and its memos, without the window's frame.
  WriteChartPicture(*view_->parentWidget(), path);
}

}  // namespace rr
