#pragma once

#include <QIcon>
#include <QString>

namespace rr {

// The program's own pictures, compiled into it so that they are found
// wherever it runs.

// Resource path of a bundled picture: ":/icons/<name>.svg".
QString BundledIconPath(const char* name);

// The program's icon: a wafer on the fork of a handling arm.
QIcon AppIcon();
// Terminal windows and document windows.
QIcon TerminalIcon();
QIcon DocumentIcon();

// The desktop theme's icon `themeName`; the bundled picture `bundledName`
// when the theme has none (a bare X session, a theme without it).
QIcon ThemedIcon(const char* themeName, const char* bundledName);

}  // namespace rr
