/*
 * Lets the user pick one file from a controller's directory listing. Each file row becomes a list
 * entry, and the chosen row is mapped back to the file name stored in pickedFile_.
 */
#include "app/ui/ContrFilesDialog.h"

#include <QFontDatabase>
#include <QListWidget>

#include "common/ui/Bytes.h"
#include "document/TextDocument.h"

namespace rr {

// The base dialog gets "lbDir" as the object name of its list.
TContrFilesDialog::TContrFilesDialog(QWidget* parent) : TListPickDialog("lbDir", parent) {
  setObjectName(QStringLiteral("ContrFilesDialog"));
  setWindowTitle(QStringLiteral("Controller Files"));
  // The rows are the controller's listing: columns line up only in a fixed
  // font.
  List()->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  resize(460, 340);
}

bool TContrFilesDialog::PickFile(const std::vector<std::string>& listing) {
  pickedFile_.clear();
  List()->clear();
  // ControllerFileRows keeps the listing's file rows; the list is filled in the same order, so
  // list row i is rows_[i].
  rows_ = ControllerFileRows(listing);
  if (rows_.empty()) return false;
  for (const std::string& row : rows_) List()->addItem(FromBytes(row));
  int row = -1;
  // Run sets row to the selected row, or leaves -1 when nothing is selected.
  const bool accepted = Run(row);
  // A selection is turned into a name even on Cancel; callers only read PickedFile() after a true
  // result.
  if (row >= 0) pickedFile_ = ControllerFileName(rows_[static_cast<std::size_t>(row)]);
  return accepted;
}

}  // namespace rr
