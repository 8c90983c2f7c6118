#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace rr {

// A folder browser with one button of its own.
struct TFolderDialogRequest {
  QString Title;
  QString Folder;      // where it opens
  QString ButtonText;  // the extra button
};

struct TFolderDialogResult {
  enum class TAnswer { Cancelled, Chosen, Button };
  TAnswer Answer = TAnswer::Cancelled;
  // The folder chosen, or the one being browsed when the button was pressed.
  std::string Folder;
};

TFolderDialogResult AskFolder(QWidget* parent, const TFolderDialogRequest& request);

// Replaces the browser for the whole program (tests script it); an empty
// function puts the real one back.
using TFolderDialogHandler = std::function<TFolderDialogResult(const TFolderDialogRequest&)>;
void SetFolderDialogHandler(TFolderDialogHandler handler);

// "Select Backup Folder", opened at `backupFolder`. Its "Create new folder"
// button asks for the new folder's name (prefilled with the folder being
// browsed), creates it, makes it `backupFolder` and opens the browser there
// again. The folder chosen, or nothing when the browser was cancelled.
std::optional<std::string> BrowseBackupFolder(QWidget* parent, std::string& backupFolder);

}  // namespace rr
