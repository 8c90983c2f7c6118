#include "trajectory/ui/PainterCanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include "common/ui/Bytes.h"

namespace rr {

QColor ColorOf(TColor color) {
  const auto bgr = static_cast<std::uint32_t>(color);
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

TPainterCanvas::TPainterCanvas(QPainter& painter) : painter_(painter) {
  ApplyPen();
  ApplyBrush();
}

void TPainterCanvas::ApplyPen() {
  QPen pen(penColor_);
  pen.setStyle(penStyle_);
  pen.setWidth(penWidth_);
  // Square ends, so a thick line ends where its pixels say.
  pen.setCapStyle(Qt::SquareCap);
  painter_.setPen(pen);
}

void TPainterCanvas::ApplyBrush() {
  switch (brushStyle_) {
    case TBrushStyle::Solid:
      painter_.setBrush(Qt::white);
      break;
    case TBrushStyle::Clear:
      painter_.setBrush(Qt::NoBrush);
      break;
    case TBrushStyle::Cross: {
      // A light hatch in the pen's colour: the marker's ring shows as a
      // disc without hiding what lies under it.
      QColor hatch = penColor_;
      hatch.setAlpha(110);
      painter_.setBrush(QBrush(hatch, Qt::CrossPattern));
      break;
    }
  }
}

void TPainterCanvas::SetPenColor(TColor color) {
  penColor_ = ColorOf(color);
  ApplyPen();
  if (brushStyle_ == TBrushStyle::Cross) ApplyBrush();
}

void TPainterCanvas::SetPenStyle(TPenStyle style) {
  switch (style) {
    case TPenStyle::Solid:
      penStyle_ = Qt::SolidLine;
      break;
    case TPenStyle::Dot:
      penStyle_ = Qt::DotLine;
      break;
    case TPenStyle::Dash:
      penStyle_ = Qt::DashLine;
      break;
  }
  ApplyPen();
}

void TPainterCanvas::SetPenWidth(int width) {
  penWidth_ = std::max(width, 1);
  ApplyPen();
}

void TPainterCanvas::SetBrushStyle(TBrushStyle style) {
  brushStyle_ = style;
  ApplyBrush();
}

void TPainterCanvas::SetFontColor(TColor color) { fontColor_ = ColorOf(color); }

void TPainterCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  // The rectangle's right and bottom edges lie outside the figure.
  painter_.drawEllipse(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                             QPoint(std::max(x1, x2) - 1, std::max(y1, y2) - 1)));
}

void TPainterCanvas::MoveTo(int x, int y) { position_ = QPoint(x, y); }

void TPainterCanvas::LineTo(int x, int y) {
  const QPoint to(x, y);
  painter_.drawLine(position_, to);
  position_ = to;
}

void TPainterCanvas::Polygon(const std::vector<TPixel>& points) {
  QPolygon polygon;
  polygon.reserve(static_cast<qsizetype>(points.size()));
  for (const TPixel& p : points) polygon << QPoint(p.X, p.Y);
  painter_.drawPolygon(polygon);
}

void TPainterCanvas::TextOut(int x, int y, std::string_view text) {
  const QString shown = FromBytes(text);
  const QFontMetrics metrics = painter_.fontMetrics();
  // (x, y) is the text's top left corner; a solid brush lays a white box
  // under it, as the names of stations show over lines.
  const QRect box(x, y, metrics.horizontalAdvance(shown), metrics.height());
  if (brushStyle_ == TBrushStyle::Solid) painter_.fillRect(box, Qt::white);
  const QPen saved = painter_.pen();
  painter_.setPen(fontColor_);
  painter_.drawText(QPoint(x, y + metrics.ascent()), shown);
  painter_.setPen(saved);
}

}  // namespace rr
