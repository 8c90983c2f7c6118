#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace rr {

// What a file dialog is asked, and what it leaves behind.
struct TFileDialogRequest {
  enum class TKind { Open, Save };
  TKind Kind = TKind::Open;
  QString Title;
  // Filters written as pairs "Description|patterns|Description|patterns",
  // patterns separated by ";".
  QString Filter;
  int FilterIndex = 1;  // 1-based
  QString Folder;       // where the dialog starts; updated to where it ended
  QString FileName;     // preset; afterwards the dialog's current file name
  QString DefaultSuffix;
};

// Runs the dialog: the chosen path, or nothing when cancelled. A save
// dialog never asks about overwriting: the caller asks its own question.
std::optional<std::string> AskFileName(QWidget* parent, TFileDialogRequest& request);

// Replaces the dialogs for the whole program (tests script them); an empty
// function puts the real ones back.
using TFileDialogHandler = std::function<std::optional<std::string>(TFileDialogRequest&)>;
void SetFileDialogHandler(TFileDialogHandler handler);

// "Text files (TXT)|*.TXT|All files|*.*" as Qt name filters.
QStringList NameFilters(const QString& filter);

}  // namespace rr
