/*
 * Runs open and save file dialogs, or hands each request to a program-wide replacement function
 * when one is set. Filter strings written as Description|patterns pairs become Qt name filters.
 * The request is written back with the folder, filter index and file name the dialog ended on, so
 * a later call can start there.
 */
#include "common/ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace rr {

namespace {

// A function-local static, built on first use, so the handler exists before anything sets or reads
// it.
TFileDialogHandler& Handler() {
  static TFileDialogHandler handler;
  return handler;
}

}  // namespace

void SetFileDialogHandler(TFileDialogHandler handler) { Handler() = std::move(handler); }

QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  // Steps over pairs; a trailing description without patterns is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      // "*.*" means every file, also those without an extension.
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
    }
    // The file system tells letter case apart; the patterns did not.
    QStringList both;
    // Example: "*.Txt" yields "*.Txt *.txt *.TXT"; for "*.txt" the lower form equals the pattern
    // and is not added again.
    for (const QString& pattern : patterns) {
      both << pattern;
      if (pattern.toLower() != pattern) both << pattern.toLower();
      if (pattern.toUpper() != pattern) both << pattern.toUpper();
    }
    both.removeDuplicates();
    // Qt reads the patterns from the last parentheses, so a description
    // like "Macro files (MAC)" keeps its own.
    filters << parts[i] + QStringLiteral(" (") + both.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

std::optional<std::string> AskFileName(QWidget* parent, TFileDialogRequest& request) {
  if (Handler()) return Handler()(request);
  QFileDialog dialog(parent, request.Title);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (request.Kind == TFileDialogRequest::TKind::Save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  const QStringList filters = NameFilters(request.Filter);
  dialog.setNameFilters(filters);
  // FilterIndex is 1-based; a value outside 1 to the number of filters leaves the dialog's own
  // choice.
  if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size()) {
    dialog.selectNameFilter(filters[request.FilterIndex - 1]);
  }
  if (!request.DefaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.DefaultSuffix);
  if (!request.Folder.isEmpty()) dialog.setDirectory(request.Folder);
  if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  request.Folder = dialog.directory().absolutePath();
  // indexOf gives -1 when the selected filter is not in the list, so FilterIndex then becomes 0.
  // The folder and index are saved even on cancel.
  request.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  if (!accepted) return std::nullopt;
  request.FileName = dialog.selectedFiles().constFirst();
  // On acceptance the folder comes from the chosen file rather than the dialog's current
  // directory.
  request.Folder = QFileInfo(request.FileName).absolutePath();
  return request.FileName.toStdString();
}

}  // namespace rr
