/*
 * Shows a folder browser with one extra button and builds the backup-folder picker on top of it.
 * AskFolder goes to a handler installed with SetFolderDialogHandler when there is one, otherwise
 * to Qt's non-native dialog, where the extra button closes the dialog with a result code of its
 * own. BrowseBackupFolder loops: each button press asks for a name, creates that folder, makes it
 * the backup folder and reopens the browser there. Only a choice or a cancel ends the loop.
 */
#include "firmware/ui/BackupFolderDialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QPushButton>
#include <filesystem>
#include <system_error>

#include "common/Host.h"

namespace rr {

namespace {

// Built on first use and holds whatever SetFolderDialogHandler last stored; while it is empty,
// AskFolder shows the Qt dialog.
TFolderDialogHandler& Handler() {
  static TFolderDialogHandler handler;
  return handler;
}

// Differs from QDialog::Rejected (0) and QDialog::Accepted (1), so a close by the button can be
// told from both.
constexpr int kButtonResult = 2;

}  // namespace

void SetFolderDialogHandler(TFolderDialogHandler handler) { Handler() = std::move(handler); }

TFolderDialogResult AskFolder(QWidget* parent, const TFolderDialogRequest& request) {
  if (Handler()) return Handler()(request);
  // Qt's own dialog: the platform's cannot carry a button of ours.
  QFileDialog dialog(parent, request.Title);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!request.Folder.isEmpty()) dialog.setDirectory(request.Folder);
  if (!request.ButtonText.isEmpty()) {
    auto* button = new QPushButton(request.ButtonText, &dialog);
    button->setObjectName(QStringLiteral("CreateFolderButton"));
    // The button is added only when the layout is a grid, on a new row below the others; with any
    // other layout it is created but never placed.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      grid->addWidget(button, grid->rowCount(), 0, 1, 1, Qt::AlignLeft);
    }
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog] {
      // done() is the dialog's own; through QDialog it closes with our code.
      static_cast<QDialog&>(dialog).done(kButtonResult);
    });
  }
  const int result = dialog.exec();
  TFolderDialogResult answer;
  // A button press returns the folder being browsed, because nothing needs to be selected for it.
  if (result == kButtonResult) {
    answer.Answer = TFolderDialogResult::TAnswer::Button;
    answer.Folder = dialog.directory().absolutePath().toStdString();
  } else if (result == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    answer.Answer = TFolderDialogResult::TAnswer::Chosen;
    answer.Folder = dialog.selectedFiles().constFirst().toStdString();
  }
  return answer;
}

std::optional<std::string> BrowseBackupFolder(QWidget* parent, std::string& backupFolder) {
  for (;;) {
    TFolderDialogRequest request;
    request.Title = QStringLiteral("Select Backup Folder");
    std::string folder = backupFolder;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    request.Folder = QString::fromStdString(folder);
    request.ButtonText = QStringLiteral("Create new folder");
    const TFolderDialogResult result = AskFolder(parent, request);
    switch (result.Answer) {
      case TFolderDialogResult::TAnswer::Cancelled:
        return std::nullopt;
      case TFolderDialogResult::TAnswer::Chosen:
        return result.Folder;
      case TFolderDialogResult::TAnswer::Button:
        break;
    }
    const std::optional<std::string> name =
        Host().InputBox("Create new folder", "New folder name", result.Folder);
    // A cancelled or empty name reopens the browser with the backup folder unchanged.
    if (!name || name->empty()) continue;
    std::error_code error;
    // Missing parent folders are created as well, and a folder that already exists sets no error.
    std::filesystem::create_directories(*name, error);
    if (error) {
      Host().MessageBox("Cannot create folder " + *name + ": " + error.message(), TMsgIcon::Error,
                        mbOK);
      continue;
    }
    // The next loop opens the browser here. The caller's backupFolder keeps this value even if the
    // user then cancels.
    backupFolder = *name;
  }
}

}  // namespace rr
