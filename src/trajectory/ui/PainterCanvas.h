#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPoint>

#include "trajectory/Geometry.h"

class QPainter;

namespace rr {

// A colour of the drawing model (blue-green-red) as Qt takes it.
QColor ColorOf(TColor color);

// The drawing model's canvas on a painter. The painter is the caller's and
// must outlive the canvas; pen, brush and font colour start as the model
// expects them: a black solid pen one pixel wide, a solid white brush,
// black text.
class TPainterCanvas final : public TCanvas {
 public:
  explicit TPainterCanvas(QPainter& painter);

  void SetPenColor(TColor color) override;
  void SetPenStyle(TPenStyle style) override;
  void SetPenWidth(int width) override;
  void SetBrushStyle(TBrushStyle style) override;
  void SetFontColor(TColor color) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Polygon(const std::vector<TPixel>& points) override;
  void TextOut(int x, int y, std::string_view text) override;

 private:
  void ApplyPen();
  void ApplyBrush();

  QPainter& painter_;
  QColor penColor_{Qt::black};
  Qt::PenStyle penStyle_ = Qt::SolidLine;
  int penWidth_ = 1;
  TBrushStyle brushStyle_ = TBrushStyle::Solid;
  QColor fontColor_{Qt::black};
  QPoint position_;
};

}  // namespace rr
