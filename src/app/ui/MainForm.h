#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "app/Configuration.h"

class QMdiArea;
class QLabel;

namespace rr {

// The frame of the program: an MDI window that owns every terminal and
// document window and the open configuration.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  TMainForm(std::string appPath, std::unique_ptr<TConfiguration> configuration,
            QWidget* parent = nullptr);
  ~TMainForm() override;

  const std::string& AppPath() const { return appPath_; }
  TConfiguration& Configuration() { return *configuration_; }
  QMdiArea* MdiArea() const { return mdiArea_; }

 private:
  void CreateMenus();

  std::string appPath_;
  std::unique_ptr<TConfiguration> configuration_;
  QMdiArea* mdiArea_ = nullptr;
  QLabel* hintLabel_ = nullptr;
};

}  // namespace rr
