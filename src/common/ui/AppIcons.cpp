/*
 * Builds resource paths for the program's bundled pictures and wraps them as icons, falling back
 * to a bundled picture when the theme lacks one.
 */
#include "common/ui/AppIcons.h"

namespace rr {

QString BundledIconPath(const char* name) {
  return QStringLiteral(":/icons/") + QString::fromLatin1(name) + QStringLiteral(".svg");
}

QIcon AppIcon() { return QIcon(BundledIconPath("REZedad")); }

QIcon TerminalIcon() { return QIcon(BundledIconPath("terminal")); }

QIcon DocumentIcon() { return QIcon(BundledIconPath("document")); }

QIcon ThemedIcon(const char* themeName, const char* bundledName) {
  return QIcon::fromTheme(QString::fromLatin1(themeName), QIcon(BundledIconPath(bundledName)));
}

}  // namespace rr
