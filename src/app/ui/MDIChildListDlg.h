#pragma once

#include <QStringList>

#include "common/ui/ListPickDialog.h"

namespace rr {

// The window picker: which of several windows of one kind a command is for.
class TMDIChildListDlg : public TListPickDialog {
  Q_OBJECT

 public:
  explicit TMDIChildListDlg(QWidget* parent = nullptr);

  // Fills the list with `labels` and shows it modally with row `initial`
  // selected (-1: none); the result is the row chosen with OK or a double
  // click, or none.
  struct TChoice {
    bool Accepted = false;
    int Row = -1;
  };
  TChoice Pick(const QString& caption, const QStringList& labels, int initial = -1);

  QListWidget* ChildListBox() const { return List(); }
};

}  // namespace rr
