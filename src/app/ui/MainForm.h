#pragma once

#include <QMainWindow>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "app/Configuration.h"
#include "app/MenuState.h"

class QAction;
class QKeySequence;
class QMdiArea;
class QMenu;
class QLabel;

namespace rr {

// The frame of the program: an MDI window that owns every terminal and
// document window and the open configuration.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Dynamic property of an MDI child that holds its window tag.
  static constexpr const char* kKindProperty = "rrKind";

  TMainForm(std::string appPath, std::unique_ptr<TConfiguration> configuration,
            QWidget* parent = nullptr);
  ~TMainForm() override;

  const std::string& AppPath() const { return appPath_; }
  TConfiguration& Configuration() { return *configuration_; }
  QMdiArea* MdiArea() const { return mdiArea_; }

  // The menu item (or the action of a submenu) with that object name, or
  // nullptr.
  QAction* Item(const std::string& name) const;

  // What the menu enabling sees of this window right now.
  TMenuInputs GatherMenuInputs() const;
  // Enables the items and moves the shortcuts to match the active window.
  void UpdateMenuItems();

  // Set while the progress dialog is up: transfers and the Tools menu are
  // taken away until it hides again.
  bool Busy() const { return busy_; }
  void SetBusy(bool busy);

  // Help, About: the about box, modal, made for this one showing.
  void ShowAboutBox();

 private:
  void CreateMenus();
  QMenu* AddMenu(QMenu* parent, const char* name, const QString& caption);
  QAction* AddItem(QMenu* menu, const char* name, const QString& caption,
                   const QKeySequence& shortcut);
  QAction* AddItem(QMenu* menu, const char* name, const QString& caption);
  // An item that is not shown in its menu but whose shortcut works.
  QAction* AddHiddenItem(QMenu* menu, const char* name, const QString& caption,
                         const QKeySequence& shortcut);

  void TileVertically();
  void ArrangeIcons();
  void MinimizeAll();
  void ToggleMaximized();

  std::string appPath_;
  std::unique_ptr<TConfiguration> configuration_;
  QMdiArea* mdiArea_ = nullptr;
  QLabel* hintLabel_ = nullptr;
  std::map<std::string, QAction*> items_;
  bool busy_ = false;
};

}  // namespace rr
