/*
 * Builds the main window, whose MDI area holds terminals, the tool windows those terminals bring
 * with them, and document windows, plus the menus, the toolbar and the dialogs every child shares.
 * Menu items and toolbar buttons are QActions kept by object name in items_. UpdateMenuItems
 * gathers the window's state into TMenuInputs, runs ComputeMenuState and applies the result. It
 * runs whenever the active child, the current terminal, the busy flag or the printer flag changes,
 * and before a top menu opens. A table of document kinds ties each extension and window tag to its
 * menu items and to the factory that makes its window, so opening, New, Upload, Download and
 * desktop loading all go through it. Commands that need a controller first pick a terminal through
 * PickWindow, which fills pickedWindow_ and asks with the window list when there is more than one.
 */
#include "app/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QCloseEvent>
#include <QStatusBar>
#include <QIcon>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/AppPath.h"
#include "app/ui/AboutBox.h"
#include "app/ui/ContrFilesDialog.h"
#include "app/ui/FirmVerDlg.h"
#include "app/ui/HelpViewer.h"
#include "app/ui/MDIChildListDlg.h"
#include "ccd/ui/YGraphic.h"
#include "common/Constants.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "common/ui/AppIcons.h"
#include "common/ui/ChildFrame.h"
#include "common/ui/FileDialogs.h"
#include "common/ui/Placement.h"
#include "document/ui/Parameters.h"
#include "document/ui/TextEdit.h"
#include "firmware/FirmwareBackup.h"
#include "firmware/FirmwareUpdate.h"
#include "firmware/ui/BackupFolderDialog.h"
#include "firmware/ui/UpdateDlg.h"
#include "link/ui/PortSetForm.h"
#include "scanning/ui/TScanningData.h"
#include "script/ui/ScriptForm.h"
#include "stations/Stations.h"
#include "stations/ui/StationsTable.h"
#include "terminal/ui/TerminalForm.h"
#include "trajectory/Sheet.h"
#include "trajectory/ui/BCGDialog.h"
#include "trajectory/ui/TrajecrotySheet.h"

namespace rr {

namespace {

// Window tags of the children that are not documents. The jogging and the
// diagnostic windows share tag 0 and are alike for the menus.
constexpr int kTagTerminal = TTerminalForm::kTag;
constexpr int kTagJoggingOrDiagnostic = 0;
// The value StopAll hands to SendStop together with the stop.
constexpr int kStopReadMs = 1000;

// The open dialog's filters; the Load items preselect one by its index.
const char* const kOpenFilter =
    "QX Files (BIN,DAT,STA,TRJ,MAC)|*.bin;*.mac;*.dat;*.sta;*.trj|Data files (BIN)|*.bin|"
    "Parameters files (DAT)|*.dat|Stations files (STA)|*.sta|Trajectory files (TRJ)|*.trj|"
    "Macro files (MAC)|*.mac|Scanning data (*.SCN)|*.scn|Script files (*.SPT)|*.SPT|"
    "All files (*.*)|*.*";
// Filter indices count the description|pattern pairs of kOpenFilter from 1. So 6 is the sixth
// pair, Macro files (MAC), and 3 is Parameters files (DAT).
constexpr int kLoadMacroFilter = 6;
constexpr int kLoadParametersFilter = 3;
constexpr int kLoadStationsFilter = 4;
constexpr int kLoadTrajectoryFilter = 5;
constexpr int kLoadScriptFilter = 8;

// The three characters after the extension's ".", upper-cased.
std::string ExtensionKey(const std::string& path) {
  // Only the part after the last '/' is searched, so a dot in a folder name is never taken for an
  // extension. "/a.b/prog.Macro" gives "MAC", and "/a.b/file" gives "".
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A name without a dot gives an empty key, which no kind claims, so such a file opens as a
  // macro.
  if (dot == std::string::npos) return {};
  return UpperCase(name.substr(dot + 1, 3));
}

std::string BaseName(const std::string& path) {
  // The name DownloadControllerFile gives the controller: everything after the last '/', or the
  // whole path when it has none.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A document of any kind is far smaller than this; a file that is larger
// is no document of ours and is not read into memory.
constexpr std::size_t kMaxDocumentBytes = std::size_t{64} << 20;

// The whole file, or the reason it cannot be read.
bool ReadDocumentFile(const std::string& path, std::string& bytes, std::string& error) {
  std::string reason;
  if (!ReadWholeFile(path, bytes, kMaxDocumentBytes, &reason)) {
    error = "Cannot open file " + path + ". " + reason + ".";
    return false;
  }
  return true;
}

std::vector<std::string> ReadHintList(const std::string& appPath) {
  const std::string file = FindDataFile(appPath, "CommandHints.txt");
  std::string bytes;
  // Hints are a few hundred short lines; anything far larger is no hint file.
  constexpr std::size_t kMaxHintBytes = std::size_t{1} << 20;
  // A missing, unreadable or oversized hint file gives an empty list instead of an error.
  if (file.empty() || !ReadWholeFile(file, bytes, kMaxHintBytes)) return {};
  std::vector<std::string> lines = SplitLines(bytes);
  // A file that ends with a line end has no empty last line.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string DataFileOrDefault(const std::string& appPath, const std::string& name) {
  const std::string found = FindDataFile(appPath, name);
  // When FindDataFile finds nothing, the name beside the program is used, so the help viewer's
  // failure message still names a path.
  return found.empty() ? appPath + name : found;
}

}  // namespace

// One document kind: what the open dispatch, the kind's menu items, the
// download dispatch and the desktop files know of it. Adding a kind adds
// its row.
struct TDocumentKind {
  const char* Extension;  // the three letters of its files, upper-case
  int Tag;                // window tag
  const char* KindTag;    // "macro", "parameters", ...
  const char* What;       // "The stations window"
  int LoadFilter;         // the open dialog's filter its Load item preselects
  const char* LoadItem;   // nullptr where the kind has none
  const char* NewItem;
  const char* UploadItem;
  const char* DownloadItem;
  // Items beyond those that need the kind's window.
  std::vector<const char*> OtherItems;
  // Whether the Download items reach the kind, and the controller file
  // that Upload and Download name.
  bool Downloads;
  // Only the macro row names a controller file (TTextEdit::kMacroFile); the other rows hand "" to
  // Upload and Download.
  const char* ControllerFile;
  // An empty window of the kind in the main window; null when there is none.
  std::function<TCustomMDIChild*(TMainForm&)> Create;
  // The New item; null when it makes an empty window.
  std::function<void(TMainForm&)> New;
  // The Upload item; null when it fills a new window from a picked terminal.
  std::function<void(TMainForm&)> Upload;
};

namespace {

// Files of any extension no kind claims open as macros.
constexpr const char* kFallbackExtension = "MAC";

// The table is built on the first call and never changed, so the row pointers kept by
// ConnectDocumentKinds' handlers stay valid for the program's life. The BIN and SCN rows give 2
// and 7 directly, Data files and Scanning data in kOpenFilter's order. Neither row has a Load
// item, so those indices go unused. Only the stations and trajectory rows have their own New, and
// only the trajectory row has its own Upload.
const std::vector<TDocumentKind>& DocumentKinds() {
  static const std::vector<TDocumentKind> kinds = {
      {"MAC", kTagMacro, "macro", "The macro window", kLoadMacroFilter, "LoadMacro", "mNewMacro",
       "UploadMacro1", "DownloadMacro1", {}, true, TTextEdit::kMacroFile,
       [](TMainForm& form) { return form.NewMacro(); }, nullptr, nullptr},
      {"DAT", kTagParameters, "parameters", "The parameters window", kLoadParametersFilter,
       "LoadParameters", "mNewParameters", "UploadParameters1", "DownloadParameters1", {}, true, "",
       [](TMainForm& form) { return form.NewParameters(); }, nullptr, nullptr},
      {"STA", kTagStations, "stations", "The stations window", kLoadStationsFilter, "LoadStations",
       "mNewStations", "UploadStations1", "DownloadStations1", {}, true, "",
       [](TMainForm& form) { return form.NewStations(); },
       [](TMainForm& form) { form.NewStationsForProfile(); }, nullptr},
      {"TRJ", kTagTrajectory, "trajectory", "The trajectory window", kLoadTrajectoryFilter,
       "LoadTrajectory", "NewTrajectory", "UploadTrajectory", "DownloadTrajectory", {}, true, "",
       [](TMainForm& form) { return form.NewTrajectory(); },
       [](TMainForm& form) { form.NewTrajectoryForStations(); },
       [](TMainForm& form) { form.UploadTrajectory(); }},
      {"BIN", kTagCcdGraph, "graphic", "The CCD graph window", 2, nullptr, nullptr,
       "UploadCCDBIN1", nullptr, {}, false, "",
       [](TMainForm& form) { return form.NewCcdGraph(); }, nullptr, nullptr},
      {"SCN", kTagScanning, "scanning", "The scanning window", 7, nullptr, nullptr, nullptr,
       nullptr, {"Scanning"}, false, "",
       [](TMainForm& form) { return form.NewScanning(); }, nullptr, nullptr},
      {"SPT", kTagScript, "script", "The script window", kLoadScriptFilter, "LoadScript",
       "NewScript", nullptr, nullptr, {}, false, "",
       [](TMainForm& form) { return form.NewScript(); }, nullptr, nullptr},
  };
  return kinds;
}

// The kind of a file by the three letters of its extension.
const TDocumentKind& KindOfExtension(const std::string& key) {
  // The MAC row is always in the table, so fallback is set whenever the loop ends without a match.
  // An empty key or an unclaimed one such as "TXT" therefore opens as a macro.
  const TDocumentKind* fallback = nullptr;
  for (const TDocumentKind& kind : DocumentKinds()) {
    if (key == kind.Extension) return kind;
    if (std::string(kind.Extension) == kFallbackExtension) fallback = &kind;
  }
  return *fallback;
}

// Null for a kind tag no row has; the Upload helpers below pass tags that the table holds.
const TDocumentKind* KindOfTag(const std::string& kindTag) {
  for (const TDocumentKind& kind : DocumentKinds()) {
    if (kindTag == kind.KindTag) return &kind;
  }
  return nullptr;
}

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
  // Every status-bar message, including the status tips of items and buttons, is copied into the
  // label, and an empty message clears it.
  connect(statusBar(), &QStatusBar::messageChanged, hintLabel_, &QLabel::setText);

  helpFile_ = DataFileOrDefault(appPath_, "REZedad.hlp");
  // Each kind's folder starts at the program's folder until a desktop file sets the kind folders.
  kindFolders_.fill(appPath_);
  backupFolder_ = appPath_;
  hintList_ = ReadHintList(appPath_);

  // The dialogs every window shares, made once.
  portSetForm_ = new TPortSetForm(configuration_.get(),
                                  EnumSerialPorts(configuration_->SerialPortNames()), this);
  childListDlg_ = new TMDIChildListDlg(this);
  updateDlg_ = new TUpdateDlg(this);
  firmVerDlg_ = new TFirmVerDlg(*configuration_, this);
  contrFilesDlg_ = new TContrFilesDialog(this);
  bcgDialog_ = new TBCGDialog(this);
  openDialogFolder_ = appPath_;

  // The menus must exist before the first UpdateMenuItems and the activation handler below, since
  // both look items up by name.
  CreateMenus();
  connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
    // An activated terminal becomes the current one.
    if (window != nullptr) {
      if (auto* terminal = qobject_cast<TTerminalForm*>(window->widget())) {
        SetCurrentTerminal(terminal);
      }
    }
    // The window is null when no child is active; the menus are updated then too.
    UpdateMenuItems();
  });
  UpdateMenuItems();
  resize(1024, 720);
  // Gives the desktop a normal placement to save even if the window is never moved.
  normalBounds_ = geometry();
}

TMainForm::~TMainForm() {
  // The area announces activation changes while its children go away; by
  // then this window is no longer there to listen.
  disconnect(mdiArea_, nullptr, this, nullptr);
}

// Null for a name no item has; UpdateMenuItems skips such names.
QAction* TMainForm::Item(const std::string& name) const {
  const auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second;
}

QMenu* TMainForm::AddMenu(QMenu* parent, const char* name, const QString& caption) {
  QMenu* menu = parent != nullptr ? parent->addMenu(caption) : menuBar()->addMenu(caption);
  menu->setObjectName(QString::fromLatin1(name));
  menu->menuAction()->setObjectName(QString::fromLatin1(name));
  // The menu's own action is registered under the menu's name, so a whole submenu can be enabled
  // or disabled like an item.
  items_[name] = menu->menuAction();
  // Only top-level menus refresh the states before they open; a submenu opens from a top-level
  // menu that has just refreshed them.
  if (parent == nullptr) connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenuItems(); });
  return menu;
}

QAction* TMainForm::AddItem(QMenu* menu, const char* name, const QString& caption,
                            const QKeySequence& shortcut) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(QString::fromLatin1(name));
  item->setShortcut(shortcut);
  // A later item made with the same name replaces the earlier one in items_.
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
  // With WindowShortcut, the key works while focus is in any child of this window.
  item->setShortcutContext(Qt::WindowShortcut);
  addAction(item);
  items_[name] = item;
  return item;
}

void TMainForm::CreateMenus() {
  QMenu* file = AddMenu(nullptr, "File1", QStringLiteral("&File"));
  connect(AddItem(file, "FileOpenItem", QStringLiteral("&Open..."),
                  QKeySequence(Qt::CTRL | Qt::Key_O)),
          &QAction::triggered, this, [this] { OpenFile(openFilterIndex_); });
  connect(AddItem(file, "FileCloseItem", QStringLiteral("&Close")), &QAction::triggered, mdiArea_,
          &QMdiArea::closeActiveSubWindow);
  AddItem(file, "FileSaveItem", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
  AddItem(file, "FileSaveAsItem", QStringLiteral("Save &As..."));
  file->addSeparator();
  connect(AddItem(file, "mPrintPreview", QStringLiteral("Print Pre&view")), &QAction::triggered,
          this, [this] { WithActiveDocument([](TCustomMDIChild& d) { d.PrintPreview(); }); });
  connect(AddItem(file, "mPrint", QStringLiteral("&Print")), &QAction::triggered, this,
          [this] { WithActiveDocument([](TCustomMDIChild& d) { d.PrintDocument(); }); });
  file->addSeparator();
  connect(AddItem(file, "DownloadCurrentAll", QStringLiteral("Download Cur&rent"),
                  QKeySequence(Qt::CTRL | Qt::Key_F8)),
          &QAction::triggered, this, &TMainForm::DownloadCurrentItem);
  // Placed on the window instead of in the menu, this item can act only through a key. It starts
  // without one and gets whatever ComputeMenuState assigns.
  connect(AddHiddenItem(file, "DownloadAll", QStringLiteral("&Download"), QKeySequence()),
          &QAction::triggered, this, &TMainForm::DownloadActiveDocument);
  file->addSeparator();
  connect(AddItem(file, "NewConnection", QStringLiteral("&New Connection")), &QAction::triggered,
          this, &TMainForm::NewConnection);
  QMenu* desktop = AddMenu(file, "Desktop1", QStringLiteral("&Desktop"));
  connect(AddItem(desktop, "OpenDesktop1", QStringLiteral("&Open Desktop...")),
          &QAction::triggered, this, &TMainForm::OpenDesktop);
  connect(AddItem(desktop, "SaveDesktop1", QStringLiteral("&Save Desktop...")),
          &QAction::triggered, this, &TMainForm::SaveDesktop);
  file->addSeparator();
  QAction* exitItem = AddItem(file, "FileExitItem", QStringLiteral("E&xit"));
  exitItem->setStatusTip(QStringLiteral("Exit the program"));
  connect(exitItem, &QAction::triggered, this, [this] {
    // Does nothing while a desktop is loading.
    if (canQuit_) close();
  });

  // The items of the kind menus get no handler here. The Save and Save As loops below and
  // ConnectDocumentKinds connect them by name, so the names must match the table's rows.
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
  // Shares its handler with File's Download Current; the active document decides what its current
  // item is.
  connect(AddItem(stations, "DownloadCurrentStations", QStringLiteral("Download &Current")),
          &QAction::triggered, this, &TMainForm::DownloadCurrentItem);
  connect(AddHiddenItem(stations, "Do1", QStringLiteral("Download Current Parameter"),
                        QKeySequence(Qt::CTRL | Qt::Key_F9)),
          &QAction::triggered, this, &TMainForm::DownloadCurrentParameter);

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
  connect(AddItem(tools, "UploadFile1", QStringLiteral("&Upload File")), &QAction::triggered,
          this, &TMainForm::UploadControllerFile);
  connect(AddItem(tools, "DownloadFile1", QStringLiteral("Do&wnload File")), &QAction::triggered,
          this, &TMainForm::DownloadControllerFile);
  tools->addSeparator();
  connect(AddItem(tools, "PortSettings1", QStringLiteral("Port Se&ttings")), &QAction::triggered,
          this, &TMainForm::PortSettings);
  QMenu* logging = AddMenu(tools, "Loging1", QStringLiteral("&Logging"));
  connect(AddItem(logging, "mOpenLogfile1", QStringLiteral("&Open Log file")), &QAction::triggered,
          this, [this] { OpenLogOfActive(true); });
  connect(AddItem(logging, "mCloseLogfile1", QStringLiteral("&Close Log file")),
          &QAction::triggered, this, [this] { OpenLogOfActive(false); });
  QMenu* system = AddMenu(tools, "System1", QStringLiteral("S&ystem"));
  AddItem(system, "mBackup", QStringLiteral("&Backup Firmware"));
  AddItem(system, "mRestore", QStringLiteral("&Update Firmware"));
  // F9 stops at once, unlike Ctrl+F9, which downloads the current parameter.
  connect(AddHiddenItem(tools, "Test1", QStringLiteral("Stop"), QKeySequence(Qt::Key_F9)),
          &QAction::triggered, this, &TMainForm::StopAll);

  // Each Save item saves the active document without checking its kind; when an item can be used
  // is left to the menu enabling.
  for (const char* name : {"FileSaveItem", "SaveMacro", "SaveParameters", "SaveStations",
                           "SaveTrajectory", "SaveScript"}) {
    connect(Item(name), &QAction::triggered, this,
            [this] { WithActiveDocument([](TCustomMDIChild& d) { d.Save(); }); });
  }
  for (const char* name : {"FileSaveAsItem", "SaveAsMacro", "SaveAsParameters", "SaveAsStations",
                           "SaveAsTrajectory", "SaveAsScript"}) {
    connect(Item(name), &QAction::triggered, this,
            [this] { WithActiveDocument([](TCustomMDIChild& d) { d.SaveAs(); }); });
  }

  // Comes after every item above exists, since it looks up the table's item names and "Scanning".
  ConnectDocumentKinds();
  connect(Item("DownloadCurrentTrajectory"), &QAction::triggered, this,
          &TMainForm::DownloadCurrentTrajectory);
  connect(Item("Jogging1"), &QAction::triggered, this, [this] {
    // An offline terminal gets a message instead of the window.
    if (TTerminalForm* terminal = TerminalForCommand()) terminal->ShowJoggingWindow();
  });
  connect(Item("Diagnostic1"), &QAction::triggered, this, [this] {
    if (TTerminalForm* terminal = TerminalForCommand()) terminal->ShowDiagnosticWindow();
  });
  connect(Item("mBackup"), &QAction::triggered, this, &TMainForm::BackupFirmware);
  connect(Item("mRestore"), &QAction::triggered, this, &TMainForm::UpdateFirmware);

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
  // F5 toggles maximising, while Shift+F5 cascades and Shift+F4 tiles.
  connect(AddItem(window, "Maximize1", QStringLiteral("Ma&ximize"), QKeySequence(Qt::Key_F5)),
          &QAction::triggered, this, &TMainForm::ToggleMaximized);

  QMenu* help = AddMenu(nullptr, "Help1", QStringLiteral("&Help"));
  connect(AddItem(help, "HelpContents1", QStringLiteral("&Using VE Roro Dav")),
          &QAction::triggered, this, &TMainForm::ShowHelpContents);
  connect(AddItem(help, "CommandReference1", QStringLiteral("&Command Reference")),
          &QAction::triggered, this, &TMainForm::ShowCommandReference);
  help->addSeparator();
  connect(AddItem(help, "HelpAboutItem", QStringLiteral("&About...")), &QAction::triggered, this,
          &TMainForm::ShowAboutBox);

  CreateToolBar();
}

void TMainForm::CreateToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Tools"));
  bar->setObjectName(QStringLiteral("ToolBar"));
  bar->setMovable(false);
  bar->setIconSize(QSize(22, 22));
  // Each button does what its menu item does and follows its enabling. Its
  // picture comes from the desktop's icon theme, or from the program's own
  // set where the theme has none.
  const auto addButton = [this, bar](const char* name, const QIcon& icon, const QString& hint,
                                     const char* item) {
    // Each button is registered in items_ under its own name, so UpdateMenuItems enables and
    // disables it like an item.
    QAction* button = bar->addAction(icon, hint);
    button->setObjectName(QString::fromLatin1(name));
    button->setStatusTip(hint);
    items_[name] = button;
    // A press triggers the menu item's action, so the button and the item run the same handler.
    connect(button, &QAction::triggered, Item(item), &QAction::trigger);
    return button;
  };
  addButton("btOpen", ThemedIcon("document-open", "document-open"), QStringLiteral("Open a file"),
            "FileOpenItem");
  addButton("btSave", ThemedIcon("document-save", "document-save"),
            QStringLiteral("Save the active document"), "FileSaveItem");
  bar->addSeparator();
  addButton("btPrintPreview", ThemedIcon("document-print-preview", "document-print-preview"),
            QStringLiteral("Print preview"), "mPrintPreview");
  addButton("btPrint", ThemedIcon("document-print", "document-print"),
            QStringLiteral("Print the active document"), "mPrint");
  bar->addSeparator();
  addButton("btConnect", ThemedIcon("network-wired", "network-connect"),
            QStringLiteral("New connection"), "NewConnection");
  bar->addSeparator();
  // Quit asks the children and CanQuit like File, Exit.
  addButton("btQuit", ThemedIcon("application-exit", "application-exit"),
            QStringLiteral("Exit the program"), "FileExitItem");
}

TMenuInputs TMainForm::GatherMenuInputs() const {
  TMenuInputs in;
  in.ChildCount = static_cast<int>(mdiArea_->subWindowList().size());
  if (QMdiSubWindow* active = mdiArea_->activeSubWindow()) {
    // A frame without the property reads as 0 here.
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
        // Any tag other than terminal or 0 is taken for a document; a stations window, for
        // example, gives Document with DocumentTag kTagStations.
        in.DocumentTag = tag;
        break;
    }
  }
  in.HasCurrentTerminal = currentTerminal_ != nullptr;
  in.Busy = busy_;
  in.NoPrinter = noPrinter_;
  return in;
}

void TMainForm::UpdateMenuItems() {
  const TMenuState state = ComputeMenuState(GatherMenuInputs());
  for (const auto& [name, enabled] : state.Enabled) {
    if (QAction* item = Item(name)) item->setEnabled(enabled);
  }
  for (const auto& [name, key] : state.Shortcuts) {
    // An empty key makes an empty QKeySequence, which removes the item's shortcut.
    if (QAction* item = Item(name)) item->setShortcut(QKeySequence(QString::fromStdString(key)));
  }
}

void TMainForm::SetBusy(bool busy) {
  busy_ = busy;
  UpdateMenuItems();
}

void TMainForm::ShowAboutBox() {
  // The box is modal and has a parent, so Qt centres it over this window and its own showEvent
  // does not move it.
  TAboutBox box(this);
  box.exec();
}

void TMainForm::TileVertically() {
  // Side by side, each child the full height of the area, while every one
  // keeps the size its controls need; beyond that in a grid, and beyond the
  // grid the area scrolls.
  QList<QMdiSubWindow*> shown;
  QSize minimum;
  for (QMdiSubWindow* w : mdiArea_->subWindowList()) {
    if (!w->isVisible() || w->isMinimized()) continue;
    shown.append(w);
    // minimum is the largest minimum size among the shown children, so every cell can hold any of
    // them.
    minimum = minimum.expandedTo(w->minimumSize());
  }
  // Hidden and minimised children get no cell.
  if (shown.isEmpty()) return;
  const std::vector<QRect> cells =
      TileRects(mdiArea_->viewport()->size(), static_cast<int>(shown.size()), minimum);
  for (int i = 0; i < shown.size(); ++i) {
    QMdiSubWindow* w = shown[i];
    // A maximised child would keep the whole area, so it is set back to normal before it gets its
    // cell.
    if (w->isMaximized()) w->showNormal();
    w->setGeometry(cells[static_cast<std::size_t>(i)]);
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
    // The row's height comes from the first minimised child, placed so its lower edge meets the
    // area's bottom.
    if (y < 0) y = area.bottom() + 1 - size.height();
    // With an 800-wide area and 160-wide icons, five fit in a row and the sixth starts a new row
    // 30 pixels higher if the icons are 30 high. The x > 0 test still places an icon wider than
    // the area, at the left.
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
  // A maximised child keeps the area to itself and takes the others' state
  // with it; it is set back to normal first so every child can go down.
  for (QMdiSubWindow* child : children) {
    if (child->isMaximized()) child->showNormal();
  }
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

// --- Terminals ---

QMdiSubWindow* TMainForm::AddChild(QWidget* client, int tag, QSize size) {
  // Windows are counted before this one is added, so the first window sits at offset 0.
  const int others = static_cast<int>(mdiArea_->subWindowList().size());
  QMdiSubWindow* frame = mdiArea_->addSubWindow(client);
  // The kind property is read by GatherMenuInputs, PickWindow and TagOf when the desktop is saved.
  frame->setProperty(kKindProperty, tag);
  // Closing a frame deletes it together with its client, which is why windows are watched through
  // QPointer elsewhere.
  frame->setAttribute(Qt::WA_DeleteOnClose);
  if (tag == kTagTerminal) {
    frame->setWindowIcon(TerminalIcon());
  } else if (tag == kTagJoggingOrDiagnostic) {
    frame->setWindowIcon(AppIcon());
  } else {
    frame->setWindowIcon(DocumentIcon());
  }
  new TChildFrame(frame, client);
  // The status bar's hint belongs to the active child: it goes when its
  // window stops being the active one. The children are deactivated while
  // this window is destroyed too; the bar itself is the connection's
  // context.
  QStatusBar* bar = statusBar();
  connect(frame, &QMdiSubWindow::windowStateChanged, bar,
          [bar](Qt::WindowStates before, Qt::WindowStates now) {
            if (before.testFlag(Qt::WindowActive) && !now.testFlag(Qt::WindowActive)) {
              bar->clearMessage();
            }
          });
  // Each new window steps down and to the right of the one before, so that
  // every title bar stays in reach, and fits the area where it can.
  constexpr int kStep = 28;
  constexpr int kSteps = 8;
  const QSize area = mdiArea_->viewport()->size();
  // The offset cycles every 8 windows: the third window (2 before it) sits at 56, and the ninth
  // starts again at 0.
  const int offset = (others % kSteps) * kStep;
  // In an 800x600 area at offset 56, a request for 760x480 becomes 744x480. The floor of 320x200
  // can make a window larger than a very small area.
  size = size.boundedTo(
      QSize(std::max(area.width() - offset, 320), std::max(area.height() - offset, 200)));
  frame->setGeometry(offset, offset, size.width(), size.height());
  return frame;
}

TTerminalForm* TMainForm::CreateTerminal() {
  TTerminalServices services;
  services.HintList = &hintList_;
  services.PortSetForm = portSetForm_;
  services.OpenHelp = [this](const std::string& keyword) { OpenHelp(keyword); };
  services.Closed = [this](TTerminalForm* terminal) { TerminalClosed(terminal); };
  // False while a script runs on this terminal; ScriptHoldsTerminal also tells that script to
  // stop.
  services.MayClose = [this](TTerminalForm* terminal) { return !ScriptHoldsTerminal(terminal); };
  services.DocumentServices = [this] { return DocumentServices(); };
  services.AddBoundWindow = [this](TCustomMDIChild* window) {
    // Bound windows get tag 0, so the menus treat them as the jogging kind.
    QMdiSubWindow* frame = AddChild(window, kTagJoggingOrDiagnostic, QSize(360, 240));
    // The frame around the window's own size.
    frame->resize(frame->sizeHint().expandedTo(frame->size()));
    frame->show();
    window->Created();
    window->setFocus();
  };
  auto* terminal = new TTerminalForm(std::move(services));
  // Room for 80 columns and a couple of dozen lines.
  QMdiSubWindow* frame = AddChild(terminal, kTagTerminal, QSize(760, 480));
  frame->show();
  terminal->setFocus();
  // A new terminal becomes the current one at once, even before it connects.
  SetCurrentTerminal(terminal);
  return terminal;
}

TTerminalForm* TMainForm::CurrentTerminal() const { return currentTerminal_; }

QWidget* TMainForm::PickedWindow() const { return pickedWindow_; }

void TMainForm::SetCurrentTerminal(TTerminalForm* terminal) {
  // Setting the same terminal again, as each reactivation does, skips the menu update.
  if (currentTerminal_ == terminal) return;
  currentTerminal_ = terminal;
  UpdateMenuItems();
}

std::vector<TTerminalForm*> TMainForm::Terminals() const {
  std::vector<TTerminalForm*> terminals;
  // CreationOrder puts the oldest terminal first, so TerminalClosed hands the role to the oldest
  // remaining one.
  for (QMdiSubWindow* frame : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    if (auto* terminal = qobject_cast<TTerminalForm*>(frame->widget())) {
      terminals.push_back(terminal);
    }
  }
  return terminals;
}

void TMainForm::TerminalClosed(TTerminalForm* terminal) {
  // The role passes to the first other terminal, or to none.
  TTerminalForm* next = nullptr;
  for (TTerminalForm* other : Terminals()) {
    // Terminals that are closing at the same moment, as during closeAllSubWindows, are passed
    // over.
    if (other != terminal && !other->IsClosed()) {
      next = other;
      break;
    }
  }
  currentTerminal_ = next;
  // The frame goes away after this; the menus follow once it has.
  QTimer::singleShot(0, this, [this] { UpdateMenuItems(); });
}

void TMainForm::NewConnection() {
  // The dialog is told the names already in use before it opens.
  portSetForm_->PrepareNewConnection([this] {
    std::vector<std::string> names;
    for (TTerminalForm* terminal : Terminals()) names.push_back(terminal->TerminalName());
    return names;
  }());
  for (;;) {
    if (portSetForm_->exec() != QDialog::Accepted) return;
    const std::string name = portSetForm_->Name();
    const auto terminals = Terminals();
    const bool taken = std::any_of(terminals.begin(), terminals.end(),
                                   [&name](TTerminalForm* t) { return t->TerminalName() == name; });
    // With no terminal open the name is compared with the empty text.
    if (!taken && !(terminals.empty() && name.empty())) break;
    Host().MessageBox("Terminal name \"" + name + "\" already in use.", TMsgIcon::Warning, mbOK);
  }
  TTerminalForm* terminal = CreateTerminal();
  // The new terminal connects with the name and preset text left in the dialog when it was
  // accepted.
  terminal->Connect(portSetForm_->Name(), portSetForm_->PresetText(), true);
}

void TMainForm::PortSettings() {
  // A single terminal is taken without asking; a cancelled pick edits nothing.
  if (!PickWindow(kTagTerminal)) return;
  if (auto* terminal = qobject_cast<TTerminalForm*>(pickedWindow_.data())) {
    terminal->EditConnection();
  }
}

bool TMainForm::PickWindow(int tag) {
  pickedWindow_ = nullptr;
  QString caption = QStringLiteral("Select ");
  if (tag == kTagParameters) caption += QStringLiteral("Parameters window.");
  if (tag == kTagStations) caption += QStringLiteral("Stations window.");
  if (tag == kTagTerminal) caption += QStringLiteral("Terminal window.");
  std::vector<QWidget*> windows;
  QStringList labels;
  // The row that starts selected: the active window when it is of the kind
  // asked for, else the current terminal.
  int initial = -1;
  const QMdiSubWindow* active = mdiArea_->activeSubWindow();
  for (QMdiSubWindow* frame : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    // Only frames of the asked tag are rows, so labels[i] always names windows[i].
    if (frame->property(kKindProperty).toInt() != tag || frame->widget() == nullptr) continue;
    const int row = static_cast<int>(windows.size());
    windows.push_back(frame->widget());
    if (auto* terminal = qobject_cast<TTerminalForm*>(frame->widget())) {
      labels << QString::fromLatin1(terminal->TerminalName());
      if (initial < 0 && terminal == currentTerminal_) initial = row;
    } else if (auto* document = qobject_cast<TCustomMDIChild*>(frame->widget())) {
      labels << QString::fromStdString(document->FileName());
    } else {
      labels << frame->widget()->windowTitle();
    }
    if (frame == active) initial = row;
  }
  // False without a dialog when no window has the tag.
  if (windows.empty()) return false;
  // A single window is picked without a dialog, and it does not change the current terminal.
  if (windows.size() == 1) {
    pickedWindow_ = windows.front();
    return true;
  }
  const TMDIChildListDlg::TChoice choice = childListDlg_->Pick(caption, labels, initial);
  // A chosen row is taken even if the dialog was cancelled; callers act only on a true result.
  if (choice.Row >= 0 && choice.Row < static_cast<int>(windows.size())) {
    pickedWindow_ = windows[static_cast<std::size_t>(choice.Row)];
    if (auto* terminal = qobject_cast<TTerminalForm*>(pickedWindow_.data())) {
      // A terminal picked from the list becomes the current one.
      SetCurrentTerminal(terminal);
    }
  }
  return choice.Accepted;
}

void TMainForm::OfflineMessage(const TTerminalForm& terminal) {
  Host().MessageBox("The terminal " + terminal.TerminalName() + " is offline.", TMsgIcon::Warning,
                    mbOK);
}

TTerminalForm* TMainForm::TerminalForCommand() {
  if (!PickWindow(kTagTerminal)) return nullptr;
  auto* terminal = qobject_cast<TTerminalForm*>(pickedWindow_.data());
  if (terminal == nullptr) return nullptr;
  // Null when nothing is picked or the pick is cancelled. For an offline terminal, the message
  // below is shown first.
  if (terminal->Terminal().Offline) {
    OfflineMessage(*terminal);
    return nullptr;
  }
  return terminal;
}

void TMainForm::OpenLogOfActive(bool open) {
  QMdiSubWindow* active = mdiArea_->activeSubWindow();
  auto* terminal = active != nullptr ? qobject_cast<TTerminalForm*>(active->widget()) : nullptr;
  // Does nothing unless the active child is a terminal.
  if (terminal == nullptr) return;
  if (open) {
    terminal->OpenLog();
  } else {
    terminal->CloseLog();
  }
}

void TMainForm::StopAll() {
  // Every script stops first, so that none sends another command after the
  // stop.
  for (TScriptForm* script : Scripts()) script->StopClick();
  // No picker is shown: the stop goes at once to the current terminal.
  TTerminalForm* terminal = currentTerminal_;
  if (terminal == nullptr) return;
  terminal->Terminal().SendStop(kStopReadMs);
}

// --- Help ---

THelpViewer* TMainForm::HelpViewer() {
  // Made on first use, as a child of this window, and kept for every later help request.
  if (helpViewer_ == nullptr) helpViewer_ = new THelpViewer(this);
  return helpViewer_;
}

void TMainForm::OpenHelp(const std::string& keyword) {
  if (!HelpViewer()->Open(helpFile_, keyword)) {
    Host().MessageBox("Cannot open the help file " + helpFile_ + ".", TMsgIcon::Warning, mbOK);
  }
}

void TMainForm::ShowHelpContents() { OpenHelp("contents"); }

void TMainForm::ShowCommandReference() {
  const std::string saved = helpFile_;
  // Swapped only for this call, so help opened later from terminals still uses the main help file.
  // The empty keyword opens it at the top.
  helpFile_ = DataFileOrDefault(appPath_, "CmdRef.hlp");
  OpenHelp("");
  helpFile_ = saved;
}

// --- Shared state, showing and closing ---

void TMainForm::SetNoPrinter(bool noPrinter) {
  noPrinter_ = noPrinter;
  UpdateMenuItems();
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A restore from minimised shows the window again; only the first show starts anything.
  if (firstShown_) return;
  firstShown_ = true;
  // After the window is on the screen, so that the connection's progress
  // shows over it.
  QTimer::singleShot(0, this, &TMainForm::FirstShow);
}

void TMainForm::FirstShow() {
  // A terminal opens at start-up only when the DefTerminal entry holds exactly the text compared
  // here.
  if (configuration_->ReadCommon("DefTerminal") == "ne ON") {
    TTerminalForm* terminal = CreateTerminal();
    // The preset is read under "Port" followed by the DefPort entry, so DefPort "2" reads "Port2".
    const std::string preset = configuration_->ReadCommon("Port" + configuration_->ReadCommon("DefPort"));
    terminal->Connect(configuration_->ReadCommon("DefName"), preset, true);
  }
  // The automatic desktop loads after the start-up terminal, so its terminals come in addition to
  // that one.
  LoadForms(AutoDesktopPath());
}

bool TMainForm::ChildrenMayClose() {
  // Every terminal is asked before any document.
  for (TTerminalForm* terminal : Terminals()) {
    if (!terminal->CanClose()) return false;
  }
  std::vector<TCustomMDIChild*> asked;
  // Documents are asked in the order they were made.
  for (QMdiSubWindow* frame : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    auto* document = qobject_cast<TCustomMDIChild*>(frame->widget());
    if (document == nullptr) continue;
    asked.push_back(document);
    if (!document->CloseQuery()) {
      // One refusal keeps everything open; the others ask again next time.
      for (TCustomMDIChild* other : asked) other->ForgetCloseAnswer();
      return false;
    }
  }
  return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!ChildrenMayClose()) {
    event->ignore();
    return;
  }
  // While a desktop loads, the documents that agreed to close forget that answer, so they ask
  // again at the next attempt, and the window stays open.
  if (!canQuit_) {
    for (QMdiSubWindow* frame : mdiArea_->subWindowList()) {
      if (auto* document = qobject_cast<TCustomMDIChild*>(frame->widget())) {
        document->ForgetCloseAnswer();
      }
    }
    event->ignore();
    return;
  }
  // With every window still open; a desktop that cannot be written has
  // been reported and does not keep the program open.
  SaveForms(AutoDesktopPath());
  mdiArea_->closeAllSubWindows();
  // A child that did not close keeps the program open.
  if (!mdiArea_->subWindowList().isEmpty()) {
    event->ignore();
    return;
  }
  event->accept();
}

void TMainForm::RememberNormalBounds() {
  // Only the normal state's geometry is kept as the bounds the desktop saves. A maximised,
  // minimised or full-screen geometry, or one whose top is above 0, is not stored.
  if (isMinimized() || isMaximized() || isFullScreen()) return;
  if (geometry().top() < 0) return;
  normalBounds_ = geometry();
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  RememberNormalBounds();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RememberNormalBounds();
  // Minimised children follow the bottom edge when the area changes size.
  ArrangeIcons();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) RememberNormalBounds();
}

// --- Documents ---

TDocumentServices TMainForm::DocumentServices() {
  TDocumentServices services;
  // A pointer to this window's folders, so a folder a document changes is the one the next desktop
  // saves.
  services.KindFolders = &kindFolders_;
  // The open folder is copied as it stands now; later changes do not reach documents already made.
  services.InitialFolder = openDialogFolder_;
  return services;
}

void TMainForm::AddDocument(TCustomMDIChild* document) {
  // A kind that needs more room than the others says so by its own size.
  QMdiSubWindow* frame =
      AddChild(document, document->Tag(), document->size().expandedTo(QSize(640, 440)));
  frame->show();
  // Created() runs only after the frame is shown.
  document->Created();
  document->setFocus();
}

TTextEdit* TMainForm::NewMacro() {
  auto* macro = new TTextEdit(DocumentServices());
  AddDocument(macro);
  return macro;
}

TParameters* TMainForm::NewParameters() {
  auto* parameters = new TParameters(DocumentServices());
  AddDocument(parameters);
  return parameters;
}

TCustomMDIChild* TMainForm::ActiveDocument() const {
  QMdiSubWindow* active = mdiArea_->activeSubWindow();
  // Null when no child is active, or when the active one's client is not a TCustomMDIChild.
  return active != nullptr ? qobject_cast<TCustomMDIChild*>(active->widget()) : nullptr;
}

void TMainForm::WithActiveDocument(const std::function<void(TCustomMDIChild&)>& action) {
  if (TCustomMDIChild* document = ActiveDocument()) action(*document);
}

std::optional<std::string> TMainForm::AskOpenFile(bool forSaving, int filterIndex) {
  TFileDialogRequest request;
  request.Kind = forSaving ? TFileDialogRequest::TKind::Save : TFileDialogRequest::TKind::Open;
  request.Title = forSaving ? QStringLiteral("Save As") : QStringLiteral("Open");
  request.Filter = QString::fromLatin1(kOpenFilter);
  request.FilterIndex = filterIndex;
  request.Folder = QString::fromStdString(openDialogFolder_);
  request.FileName = QString::fromStdString(openDialogFileName_);
  const std::optional<std::string> chosen = AskFileName(this, request);
  // The folder and filter are kept for the next dialog even on Cancel, but the file name only when
  // one was chosen.
  openDialogFolder_ = request.Folder.toStdString();
  openFilterIndex_ = request.FilterIndex;
  if (chosen) openDialogFileName_ = *chosen;
  return chosen;
}

void TMainForm::OpenFile(int filterIndex) {
  const std::optional<std::string> path = AskOpenFile(false, filterIndex);
  if (path) OpenDocument(*path);
}

TCustomMDIChild* TMainForm::OpenDocument(const std::string& path) {
  std::string bytes;
  std::string error;
  // The file is read whole before any window is made, so an unreadable file leaves no window.
  if (!ReadDocumentFile(path, bytes, error)) {
    Host().MessageBox(error, TMsgIcon::Error, mbOK);
    return nullptr;
  }
  const TDocumentKind& kind = KindOfExtension(ExtensionKey(path));
  // Create adds the kind's window to the area before its content loads.
  TCustomMDIChild* document = kind.Create(*this);
  try {
    document->LoadFromStream(path, bytes);
  } catch (const std::exception& failure) {
    // A damaged file leaves no empty window behind.
    DiscardDocument(document);
    Host().MessageBox("Cannot open file " + path + ". " + failure.what(), TMsgIcon::Error, mbOK);
    return nullptr;
  }
  return document;
}

void TMainForm::DiscardDocument(TCustomMDIChild* document) {
  // Cleared first so the close does not ask to save; WA_DeleteOnClose then deletes the frame.
  document->SetModified(false);
  QWidget* frame = document->parentWidget();
  (frame != nullptr ? frame : document)->close();
}

void TMainForm::DownloadActiveDocument() {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  TCustomMDIChild* document = ActiveDocument();
  if (document == nullptr) return;
  // Kinds whose Downloads is false (CCD graph, scanning, script) get nothing. An unknown kind tag
  // does nothing either.
  const TDocumentKind* kind = KindOfTag(document->KindTag());
  if (kind != nullptr && kind->Downloads) {
    document->Download(terminal->Terminal(), kind->ControllerFile);
  }
}

void TMainForm::DownloadCurrentParameter() {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  // Only a stations table as the active document takes this command.
  if (auto* stations = qobject_cast<TStationsTable*>(ActiveDocument())) {
    stations->DownloadCurrentParameter(terminal->Terminal());
  }
}

void TMainForm::DownloadCurrentItem() {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  if (TCustomMDIChild* document = ActiveDocument()) document->DownloadCurrent(terminal->Terminal());
}

void TMainForm::UploadDocument(const TDocumentKind& kind) {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  // A new empty window of the kind is made and filled from the picked terminal. When no terminal
  // is picked, no window is made.
  kind.Create(*this)->Upload(terminal->Terminal(), kind.ControllerFile);
}

void TMainForm::UploadMacro() { UploadDocument(*KindOfTag("macro")); }

void TMainForm::UploadParameters() { UploadDocument(*KindOfTag("parameters")); }

void TMainForm::UploadStations() { UploadDocument(*KindOfTag("stations")); }

void TMainForm::ConnectDocumentKinds() {
  for (const TDocumentKind& kind : DocumentKinds()) {
    // A pointer into the static table stays valid for the handlers that capture it.
    const TDocumentKind* row = &kind;
    const auto connectItem = [this, row](const char* name, std::function<void()> action) {
      if (name == nullptr) return;
      connect(Item(name), &QAction::triggered, this, std::move(action));
    };
    // Load goes by the file's extension whatever the kind: only the
    // preselected filter is the kind's.
    if (kind.LoadItem != nullptr) {
      connect(Item(kind.LoadItem), &QAction::triggered, this,
              [this, row] { OpenFile(row->LoadFilter); });
    }
    connectItem(kind.NewItem, [this, row] {
      // Without its own New, a kind's New item just makes an empty window.
      if (row->New) {
        row->New(*this);
      } else {
        row->Create(*this);
      }
    });
    connectItem(kind.UploadItem, [this, row] {
      if (row->Upload) {
        row->Upload(*this);
      } else {
        UploadDocument(*row);
      }
    });
    if (kind.DownloadItem != nullptr) {
      // Every Download item goes to the same handler, so the active document decides what is sent,
      // not the menu the item is in.
      connect(Item(kind.DownloadItem), &QAction::triggered, this,
              &TMainForm::DownloadActiveDocument);
    }
    for (const char* item : kind.OtherItems) connectItem(item, [] {});
  }
  // Scanning's command needs a terminal and a station name, so it is connected apart from the
  // table.
  connect(Item("Scanning"), &QAction::triggered, this, &TMainForm::ScanStation);
}

TCustomMDIChild* TMainForm::NewDocument(int tag) {
  for (const TDocumentKind& kind : DocumentKinds()) {
    // Null for a tag no row has; LoadForms turns that into a read error.
    if (kind.Tag == tag) return kind.Create ? kind.Create(*this) : nullptr;
  }
  return nullptr;
}

TStationsTable* TMainForm::NewStations() {
  TStationsServices services;
  services.PickTerminal = [this]() -> TTerminal* {
    TTerminalForm* terminal = TerminalForCommand();
    return terminal != nullptr ? &terminal->Terminal() : nullptr;
  };
  services.PickProfile = [this] {
    // An empty pointer means Cancel, or OK with no row selected.
    return firmVerDlg_->exec() == QDialog::Accepted ? firmVerDlg_->VersionPointer()
                                                    : std::string();
  };
  auto* stations = new TStationsTable(DocumentServices(), *configuration_, std::move(services));
  AddDocument(stations);
  return stations;
}

void TMainForm::NewStationsForProfile() {
  if (firmVerDlg_->exec() != QDialog::Accepted) return;
  const std::string pointer = firmVerDlg_->VersionPointer();
  // OK with no model selected makes no window.
  if (pointer.empty()) return;
  TStationsTable* stations = NewStations();
  stations->BindProfile(pointer);
  stations->SetupGridColumns(pointer);
}

void TMainForm::UploadControllerFile() {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  // ListDirectory fills DirListing, which the file dialog reads; its progress is hidden before the
  // dialog shows.
  terminal->Terminal().ListDirectory();
  Host().HideProgress();
  if (!contrFilesDlg_->PickFile(terminal->Terminal().DirListing)) return;
  const std::string picked = contrFilesDlg_->PickedFile();
  if (picked.empty()) return;
  // The picked name becomes the save dialog's proposed file name and stays as the open dialog's
  // remembered name.
  openDialogFileName_ = picked;
  const std::optional<std::string> target = AskOpenFile(true, openFilterIndex_);
  if (!target) return;
  terminal->Terminal().UploadFile(picked, *target, true, true);
}

void TMainForm::DownloadControllerFile() {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  const std::optional<std::string> source = AskOpenFile(false, openFilterIndex_);
  if (!source) return;
  // The local file is sent under its bare name, without its folders.
  terminal->Terminal().DownloadFile(*source, BaseName(*source), true);
}

}  // namespace rr

namespace rr {

// --- Trajectories ---

TTrajecrotySheet* TMainForm::NewTrajectory() {
  TTrajectoryServices services;
  // The dialog is handed through a getter, so the sheet reaches the one shared instance.
  services.BackgroundDialog = [this] { return bcgDialog_; };
  auto* sheet = new TTrajecrotySheet(DocumentServices(), std::move(services));
  AddDocument(sheet);
  return sheet;
}

TStationsTable* TMainForm::PickStationsForTrajectory() {
  if (!PickWindow(TStationsTable::kTag)) {
    // Shown both when no stations window exists and when the picker is cancelled.
    Host().MessageBox("No station form....", TMsgIcon::Warning, mbOK);
    return nullptr;
  }
  auto* stations = qobject_cast<TStationsTable*>(pickedWindow_.data());
  if (stations == nullptr) return nullptr;
  // A stations table whose profile has no trajectory support cannot take a sheet.
  if (!FirmwareSupportsTrajectories(stations->Stations().ProfilePointer)) {
    Host().MessageBox(kNoTrajectoryFirmware, TMsgIcon::Warning, mbOK);
    return nullptr;
  }
  return stations;
}

void TMainForm::NewTrajectoryForStations() {
  TStationsTable* stations = PickStationsForTrajectory();
  if (stations == nullptr) return;
  NewTrajectory()->BindStations(stations);
}

void TMainForm::UploadTrajectory() {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  // The stations picker runs the event loop, so the terminal may close in the meantime.
  const QPointer<TTerminalForm> watched(terminal);
  TStationsTable* stations = PickStationsForTrajectory();
  if (stations == nullptr || watched.isNull()) return;
  TTrajecrotySheet* sheet = NewTrajectory();
  sheet->BindStations(stations);
  // "" matches the trajectory row, which names no controller file.
  sheet->Upload(watched->Terminal(), "");
}

void TMainForm::DownloadCurrentTrajectory() {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  if (auto* sheet = qobject_cast<TTrajecrotySheet*>(ActiveDocument())) {
    sheet->DownloadCurrentPattern(terminal->Terminal());
  }
}

}  // namespace rr

namespace rr {

// --- Scripts ---

TScriptForm* TMainForm::NewScript() {
  TScriptServices services;
  services.PickTerminal = [this]() -> TTerminal* {
    // PickTerminal asks the user, while FindTerminal below looks a terminal up by name without
    // asking.
    if (!PickWindow(kTagTerminal)) return nullptr;
    auto* terminal = qobject_cast<TTerminalForm*>(pickedWindow_.data());
    return terminal != nullptr ? &terminal->Terminal() : nullptr;
  };
  services.FindTerminal = [this](const std::string& name) -> TTerminal* {
    for (TTerminalForm* terminal : Terminals()) {
      // Closed or closing terminals do not match a name.
      if (!terminal->IsClosed() && terminal->TerminalName() == name) return &terminal->Terminal();
    }
    return nullptr;
  };
  auto* script = new TScriptForm(DocumentServices(), std::move(services));
  AddDocument(script);
  return script;
}

std::vector<TScriptForm*> TMainForm::Scripts() const {
  std::vector<TScriptForm*> scripts;
  for (QMdiSubWindow* frame : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    if (auto* script = qobject_cast<TScriptForm*>(frame->widget())) scripts.push_back(script);
  }
  return scripts;
}

bool TMainForm::ScriptHoldsTerminal(TTerminalForm* terminal) {
  // A run may be inside one of the terminal's calls: the terminal stays
  // until the run is over. The script is told to stop, as closing its own
  // window would, so that the next close goes through.
  for (TScriptForm* script : Scripts()) {
    // The first script using the terminal is told to stop, and true keeps the terminal open this
    // time.
    if (script->Runner().UsesTerminal(&terminal->Terminal())) {
      script->CloseQuery();
      return true;
    }
  }
  return false;
}

}  // namespace rr

namespace rr {

// --- Scanning data and the CCD graph ---

TTScanningData* TMainForm::NewScanning() {
  auto* scanning = new TTScanningData(DocumentServices());
  AddDocument(scanning);
  return scanning;
}

TYGraphic* TMainForm::NewCcdGraph() {
  auto* graph = new TYGraphic(DocumentServices());
  AddDocument(graph);
  return graph;
}

void TMainForm::ScanStation() {
  if (!PickWindow(kTagTerminal)) return;
  const QPointer<TTerminalForm> terminal(qobject_cast<TTerminalForm*>(pickedWindow_.data()));
  if (terminal.isNull()) return;
  std::optional<std::string> answer = Host().InputBox("Enter Station Name", "Station Name:", "");
  // The box ran the event loop: the terminal may have gone meanwhile.
  TTerminalForm* form = terminal.data();
  if (!answer || form == nullptr) return;
  // An empty answer leaves the blank as its letter, which names no station.
  *answer += ' ';
  // Checked after the box, because the terminal may have gone offline while it was open.
  if (form->Terminal().Offline) {
    OfflineMessage(*form);
    return;
  }
  NewScanning()->StartScan(form->Terminal(), answer->front());
}

void TMainForm::BackupFirmware() {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  const std::optional<std::string> folder = BrowseBackupFolder(this, backupFolder_);
  if (!folder) return;
  // The folder is remembered as soon as it is chosen, whatever the backup's outcome.
  backupFolder_ = *folder;
  RunFirmwareBackup(terminal->Terminal(), WithTrailingSlash(backupFolder_));
}

void TMainForm::UpdateFirmware() {
  TTerminalForm* terminal = TerminalForCommand();
  if (terminal == nullptr) return;
  TFileDialogRequest request;
  request.Title = QStringLiteral("Select config file.");
  request.Filter = QStringLiteral("Config file (*.cfg)|*.cfg|All files (*.*)|*.*");
  request.FileName = QString::fromStdString(backupDialogFileName_);
  if (!backupDialogFileName_.empty()) {
    // The dialog opens in the folder of the config file chosen last time.
    request.Folder = QFileInfo(request.FileName).absolutePath();
  }
  const std::optional<std::string> chosen = AskFileName(this, request);
  if (!chosen) return;
  backupDialogFileName_ = *chosen;
  RunFirmwareUpdate(terminal->Terminal(), *chosen,
                    [this](const std::string& configFile) { return updateDlg_->Run(configFile); });
}

}  // namespace rr
