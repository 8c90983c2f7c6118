#pragma once

#include <string>

class QWidget;

namespace rr {

// Pictures of a chart window for reports: SVG (scalable, opens in every
// drawing program and browser) or PNG, by the file name's extension.
bool IsChartPictureName(const std::string& path);

// Draws `widget` into the picture file `path`, written whole or not at all.
// False, after telling the user why, when it could not be written.
bool WriteChartPicture(QWidget& widget, const std::string& path);

}  // namespace rr
