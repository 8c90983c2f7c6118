#include "app/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <algorithm>

#include "app/ui/AboutBox.h"
#include "common/Constants.h"

namespace rr {

namespace {

// Window tags of the children that are not documents. The jogging and the
// diagnostic windows share tag 0 and are alike for the menus.
constexpr int kTagTerminal = 200;
constexpr int kTagJoggingOrDiagnostic = 0;

}  // namespace

TMainForm::TMainForm(std::string appPath, std::unique_ptr<TConfiguration> configuration,
                     QWidget* parent)
    : QMainWindow(parent), appPath_(std::move(appPath)), configuration_(std::move(configuration)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromLatin1(kAppTitle));
  mdiArea_ = new QMdiArea(this);
  mdiArea_->setObjectName(QStringLiteral("MdiArea"));
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdiArea_);

  // One simple panel that shows the current hint.
  hintLabel_ = new QLabel(this);
  statusBar()->addWidget(hintLabel_, 1);
  connect(statusBar(), &QStatusBar::messageChanged, hintLabel_, &QLabel::setText);

  CreateMenus();
  connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] { UpdateMenuItems(); });
  UpdateMenuItems();
  resize(1024, 720);
}

TMainForm::~TMainForm() {
  // The area announces activation changes while its children go away; by
  // then this window is no longer there to listen.
  disconnect(mdiArea_, nullptr, this, nullptr);
}

QAction* TMainForm::Item(const std::string& name) const {
  const auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second;
}

QMenu* TMainForm::AddMenu(QMenu* parent, const char* name, const QString& caption) {
  QMenu* menu = parent != nullptr ? parent->addMenu(caption) : menuBar()->addMenu(caption);
  menu->setObjectName(QString::fromLatin1(name));
  menu->menuAction()->setObjectName(QString::fromLatin1(name));
  items_[name] = menu->menuAction();
  if (parent == nullptr) connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenuItems(); });
  return menu;
}

QAction* TMainForm::AddItem(QMenu* menu, const char* name, const QString& caption,
                            const QKeySequence& shortcut) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(QString::fromLatin1(name));
  item->setShortcut(shortcut);
  items_[name] = item;
  return item;
}

QAction* TMainForm::AddItem(QMenu* menu, const char* name, const QString& caption) {
  return AddItem(menu, name, caption, QKeySequence());
}

QAction* TMainForm::AddHiddenItem(QMenu* menu, const char* name, const QString& caption,
                                  const QKeySequence& shortcut) {
  // An invisible action has no working shortcut, so the item belongs to its
  // menu as a child but is placed on the window instead of in the menu.
  auto* item = new QAction(caption, menu);
  item->setObjectName(QString::fromLatin1(name));
  item->setShortcut(shortcut);
  item->setShortcutContext(Qt::WindowShortcut);
  addAction(item);
  items_[name] = item;
  return item;
}

void TMainForm::CreateMenus() {
  QMenu* file = AddMenu(nullptr, "File1", QStringLiteral("&File"));
  AddItem(file, "FileOpenItem", QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O));
  AddItem(file, "FileCloseItem", QStringLiteral("&Close"));
  AddItem(file, "FileSaveItem", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
  AddItem(file, "FileSaveAsItem", QStringLiteral("Save &As..."));
  file->addSeparator();
  AddItem(file, "mPrintPreview", QStringLiteral("Print Pre&view"));
  AddItem(file, "mPrint", QStringLiteral("&Print"));
  file->addSeparator();
  AddItem(file, "DownloadCurrentAll", QStringLiteral("Download Cur&rent"),
          QKeySequence(Qt::CTRL | Qt::Key_F8));
  AddHiddenItem(file, "DownloadAll", QStringLiteral("&Download"), QKeySequence());
  file->addSeparator();
  AddItem(file, "NewConnection", QStringLiteral("&New Connection"));
  QMenu* desktop = AddMenu(file, "Desktop1", QStringLiteral("&Desktop"));
  AddItem(desktop, "OpenDesktop1", QStringLiteral("&Open Desktop..."));
  AddItem(desktop, "SaveDesktop1", QStringLiteral("&Save Desktop..."));
  file->addSeparator();
  QAction* exitItem = AddItem(file, "FileExitItem", QStringLiteral("E&xit"));
  exitItem->setStatusTip(QStringLiteral("Exit the program"));
  connect(exitItem, &QAction::triggered, this, &QWidget::close);

  QMenu* macro = AddMenu(nullptr, "Macro1", QStringLiteral("&Macro"));
  AddItem(macro, "mNewMacro", QStringLiteral("&New"));
  AddItem(macro, "LoadMacro", QStringLiteral("&Load..."));
  AddItem(macro, "SaveMacro", QStringLiteral("&Save"));
  AddItem(macro, "SaveAsMacro", QStringLiteral("Save &As..."));
  macro->addSeparator();
  AddItem(macro, "UploadMacro1", QStringLiteral("&Upload"));
  AddItem(macro, "DownloadMacro1", QStringLiteral("&Download"));

  QMenu* parameters = AddMenu(nullptr, "Parameters1", QStringLiteral("&Parameters"));
  AddItem(parameters, "mNewParameters", QStringLiteral("&New"));
  AddItem(parameters, "LoadParameters", QStringLiteral("&Load..."));
  AddItem(parameters, "SaveParameters", QStringLiteral("&Save"));
  AddItem(parameters, "SaveAsParameters", QStringLiteral("Save &As..."));
  parameters->addSeparator();
  AddItem(parameters, "UploadParameters1", QStringLiteral("&Upload"));
  AddItem(parameters, "DownloadParameters1", QStringLiteral("&Download"));

  QMenu* stations = AddMenu(nullptr, "Stations1", QStringLiteral("&Stations"));
  AddItem(stations, "mNewStations", QStringLiteral("&New"));
  AddItem(stations, "LoadStations", QStringLiteral("&Load..."));
  AddItem(stations, "SaveStations", QStringLiteral("&Save"));
  AddItem(stations, "SaveAsStations", QStringLiteral("Save &As..."));
  stations->addSeparator();
  AddItem(stations, "UploadStations1", QStringLiteral("&Upload"));
  AddItem(stations, "DownloadStations1", QStringLiteral("&Download"));
  AddItem(stations, "DownloadCurrentStations", QStringLiteral("Download &Current"));
  AddHiddenItem(stations, "Do1", QStringLiteral("Download Current Parameter"),
                QKeySequence(Qt::CTRL | Qt::Key_F9));

  QMenu* trajectory = AddMenu(nullptr, "Trajectory1", QStringLiteral("&Trajectory"));
  AddItem(trajectory, "NewTrajectory", QStringLiteral("&New"));
  AddItem(trajectory, "LoadTrajectory", QStringLiteral("&Load..."));
  AddItem(trajectory, "SaveTrajectory", QStringLiteral("&Save"));
  AddItem(trajectory, "SaveAsTrajectory", QStringLiteral("Save &As..."));
  trajectory->addSeparator();
  AddItem(trajectory, "UploadTrajectory", QStringLiteral("&Upload"));
  AddItem(trajectory, "DownloadTrajectory", QStringLiteral("&Download"));
  AddItem(trajectory, "DownloadCurrentTrajectory", QStringLiteral("Download &Current"));

  QMenu* script = AddMenu(nullptr, "Script1", QStringLiteral("S&cript"));
  AddItem(script, "NewScript", QStringLiteral("&New"));
  AddItem(script, "LoadScript", QStringLiteral("&Load..."));
  AddItem(script, "SaveScript", QStringLiteral("&Save"));
  AddItem(script, "SaveAsScript", QStringLiteral("Save &As..."));

  QMenu* tools = AddMenu(nullptr, "Tools1", QStringLiteral("T&ools"));
  AddItem(tools, "Jogging1", QStringLiteral("&Jogging"));
  AddItem(tools, "Diagnostic1", QStringLiteral("&Diagnostic"));
  AddItem(tools, "UploadCCDBIN1", QStringLiteral("Upload &CCD samples"));
  AddItem(tools, "Scanning", QStringLiteral("&Scanning"));
  tools->addSeparator();
  AddItem(tools, "UploadFile1", QStringLiteral("&Upload File"));
  AddItem(tools, "DownloadFile1", QStringLiteral("Do&wnload File"));
  tools->addSeparator();
  AddItem(tools, "PortSettings1", QStringLiteral("Port Se&ttings"));
  QMenu* logging = AddMenu(tools, "Loging1", QStringLiteral("&Logging"));
  AddItem(logging, "mOpenLogfile1", QStringLiteral("&Open Log file"));
  AddItem(logging, "mCloseLogfile1", QStringLiteral("&Close Log file"));
  QMenu* system = AddMenu(tools, "System1", QStringLiteral("S&ystem"));
  AddItem(system, "mBackup", QStringLiteral("&Backup Firmware"));
  AddItem(system, "mRestore", QStringLiteral("&Update Firmware"));
  AddHiddenItem(tools, "Test1", QStringLiteral("Stop"), QKeySequence(Qt::Key_F9));

  QMenu* window = AddMenu(nullptr, "Window1", QStringLiteral("&Window"));
  connect(AddItem(window, "WindowCascadeItem", QStringLiteral("&Cascade"),
                  QKeySequence(Qt::SHIFT | Qt::Key_F5)),
          &QAction::triggered, mdiArea_, &QMdiArea::cascadeSubWindows);
  connect(AddItem(window, "WindowTileItem", QStringLiteral("&Tile"),
                  QKeySequence(Qt::SHIFT | Qt::Key_F4)),
          &QAction::triggered, this, &TMainForm::TileVertically);
  connect(AddItem(window, "WindowArrangeItem", QStringLiteral("&Arrange Icons")),
          &QAction::triggered, this, &TMainForm::ArrangeIcons);
  connect(AddItem(window, "WindowMinimizeItem", QStringLiteral("&Minimize All")),
          &QAction::triggered, this, &TMainForm::MinimizeAll);
  window->addSeparator();
  connect(AddItem(window, "NextWindow1", QStringLiteral("&Next Window"), QKeySequence(Qt::Key_F6)),
          &QAction::triggered, mdiArea_, &QMdiArea::activateNextSubWindow);
  connect(AddItem(window, "Maximize1", QStringLiteral("Ma&ximize"), QKeySequence(Qt::Key_F5)),
          &QAction::triggered, this, &TMainForm::ToggleMaximized);

  QMenu* help = AddMenu(nullptr, "Help1", QStringLiteral("&Help"));
  AddItem(help, "HelpContents1", QStringLiteral("&Using VE Roro Dav"));
  AddItem(help, "CommandReference1", QStringLiteral("&Command Reference"));
  help->addSeparator();
  connect(AddItem(help, "HelpAboutItem", QStringLiteral("&About...")), &QAction::triggered, this,
          &TMainForm::ShowAboutBox);
}

TMenuInputs TMainForm::GatherMenuInputs() const {
  TMenuInputs in;
  in.ChildCount = static_cast<int>(mdiArea_->subWindowList().size());
  if (QMdiSubWindow* active = mdiArea_->activeSubWindow()) {
    const int tag = active->property(kKindProperty).toInt();
    switch (tag) {
      case kTagTerminal:
        in.Active = TActiveChild::Terminal;
        break;
      case kTagJoggingOrDiagnostic:  // also a child without a tag
        in.Active = TActiveChild::Jogging;
        break;
      default:
        in.Active = TActiveChild::Document;
        in.DocumentTag = tag;
        break;
    }
  }
  // No terminal windows exist yet, so none is current.
  in.HasCurrentTerminal = false;
  in.Busy = busy_;
  // Printing is not built yet: treat the system as having no printer.
  in.NoPrinter = true;
  return in;
}

void TMainForm::UpdateMenuItems() {
  const TMenuState state = ComputeMenuState(GatherMenuInputs());
  for (const auto& [name, enabled] : state.Enabled) {
    if (QAction* item = Item(name)) item->setEnabled(enabled);
  }
  for (const auto& [name, key] : state.Shortcuts) {
    if (QAction* item = Item(name)) item->setShortcut(QKeySequence(QString::fromStdString(key)));
  }
}

void TMainForm::SetBusy(bool busy) {
  busy_ = busy;
  UpdateMenuItems();
}

void TMainForm::ShowAboutBox() {
  TAboutBox box(this);
  box.exec();
}

void TMainForm::TileVertically() {
  // Side by side, each child the full height of the area.
  QList<QMdiSubWindow*> shown;
  for (QMdiSubWindow* w : mdiArea_->subWindowList()) {
    if (w->isVisible() && !w->isMinimized()) shown.append(w);
  }
  if (shown.isEmpty()) return;
  const QRect area = mdiArea_->viewport()->rect();
  const int n = static_cast<int>(shown.size());
  const int width = std::max(1, area.width() / n);
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* w = shown[i];
    if (w->isMaximized()) w->showNormal();
    const int right = i == n - 1 ? area.right() + 1 : (i + 1) * width;
    w->setGeometry(i * width, 0, right - i * width, area.height());
  }
}

void TMainForm::ArrangeIcons() {
  // Minimised children line up along the bottom edge, left to right.
  const QRect area = mdiArea_->viewport()->rect();
  int x = 0;
  int y = -1;
  for (QMdiSubWindow* w : mdiArea_->subWindowList()) {
    if (!w->isMinimized()) continue;
    const QSize size = w->size();
    if (y < 0) y = area.bottom() + 1 - size.height();
    if (x > 0 && x + size.width() > area.width()) {
      x = 0;
      y -= size.height();
    }
    w->move(x, y);
    x += size.width();
  }
}

void TMainForm::MinimizeAll() {
  const QList<QMdiSubWindow*> children = mdiArea_->subWindowList();
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->showMinimized();
}

void TMainForm::ToggleMaximized() {
  QMdiSubWindow* active = mdiArea_->activeSubWindow();
  if (active == nullptr) return;
  if (active->isMaximized()) {
    active->showNormal();
  } else {
    active->showMaximized();
  }
}

}  // namespace rr
