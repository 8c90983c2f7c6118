/*
 * Asks which of several windows of one kind a command should act on, using a list whose caption
 * and rows are given anew for each Pick call.
 */
#include "app/ui/MDIChildListDlg.h"

#include <QListWidget>

namespace rr {

TMDIChildListDlg::TMDIChildListDlg(QWidget* parent) : TListPickDialog("ChildListBox", parent) {
  setObjectName(QStringLiteral("MDIChildListDlg"));
  resize(360, 260);
}

TMDIChildListDlg::TChoice TMDIChildListDlg::Pick(const QString& caption,
                                                 const QStringList& labels, int initial) {
  setWindowTitle(caption);
  List()->clear();
  List()->addItems(labels);
  TChoice choice;
  // Run writes the chosen row into choice.Row and returns whether the dialog was accepted.
  choice.Accepted = Run(choice.Row, initial);
  return choice;
}

}  // namespace rr
