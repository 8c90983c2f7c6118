#pragma once

#include <QString>
#include <Qt>
#include <string>

class QChart;
class QValueAxis;
class QWidget;

namespace rr {

// Pictures of a chart window for reports: SVG (scalable, opens in every
// drawing program and browser) or PNG, by the file name's extension.
bool IsChartPictureName(const std::string& path);

// Draws `widget` into the picture file `path`, written whole or not at all.
// False, after telling the user why, when it could not be written.
bool WriteChartPicture(QWidget& widget, const std::string& path);

// A value axis of whole numbers with its title, added to `chart` on `side`.
QValueAxis* AddIntegerAxis(QChart& chart, const QString& title, Qt::Alignment side);

}  // namespace rr
