/*
 * Writes a widget's current look to an SVG or PNG file, choosing by extension, and adds
 * whole-number axes to charts. The file goes through QSaveFile, so the target is replaced only
 * when commit succeeds. Every failure ends in one error message and a false result.
 */
#include "common/ui/ChartPicture.h"

#include <QBuffer>
#include <QChart>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QWidget>

#include "common/Host.h"

namespace rr {

namespace {

bool EndsWith(const std::string& path, const char* suffix) {
  return QString::fromStdString(path).endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

}  // namespace

bool IsChartPictureName(const std::string& path) {
  return EndsWith(path, ".svg") || EndsWith(path, ".png");
}

bool WriteChartPicture(QWidget& widget, const std::string& path) {
  QSaveFile file(QString::fromStdString(path));
  bool drawn = file.open(QIODevice::WriteOnly);
  // Any name not ending in .svg, in any letter case, is written as PNG, even one without a .png
  // extension.
  if (drawn && EndsWith(path, ".svg")) {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(widget.size());
    svg.setViewBox(QRect(QPoint(0, 0), widget.size()));
    svg.setTitle(widget.windowTitle());
    QPainter painter;
    drawn = painter.begin(&svg);
    if (drawn) {
      widget.render(&painter);
      drawn = painter.end();
    }
  } else if (drawn) {
    // The image is sized in device pixels so a high-density screen keeps its detail; the white
    // fill gives transparent areas a background.
    QImage image(widget.size() * widget.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(widget.devicePixelRatio());
    image.fill(Qt::white);
    widget.render(&image);
    drawn = image.save(&file, "PNG");
  }
  // A failed open, paint or save never reaches commit, so an existing file is left as it was.
  if (!drawn || !file.commit()) {
    Host().MessageBox("Cannot write " + path + ": " + file.errorString().toStdString(),
                      TMsgIcon::Error, mbOK);
    return false;
  }
  return true;
}

QValueAxis* AddIntegerAxis(QChart& chart, const QString& title, Qt::Alignment side) {
  auto* axis = new QValueAxis(&chart);
  axis->setTitleText(title);
  axis->setLabelFormat(QStringLiteral("%d"));
  chart.addAxis(axis, side);
  return axis;
}

}  // namespace rr
