#pragma once

#include <string>
#include <vector>

#include "common/ui/ListPickDialog.h"

namespace rr {

// "Controller Files": picks one file from a controller's listing.
class TContrFilesDialog : public TListPickDialog {
  Q_OBJECT

 public:
  explicit TContrFilesDialog(QWidget* parent = nullptr);

  // Lists the file rows of `listing`; false without showing anything when
  // there are none. True when closed with OK; PickedFile() is then the
  // chosen file's name, or empty when no row was selected.
  bool PickFile(const std::vector<std::string>& listing);
  const std::string& PickedFile() const { return pickedFile_; }

  QListWidget* DirList() const { return List(); }

 private:
  std::vector<std::string> rows_;
  std::string pickedFile_;
};

}  // namespace rr
