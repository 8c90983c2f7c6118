#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "app/MenuState.h"
#include "document/ui/CustomMDIChild.h"

class QAction;
class QKeySequence;
class QMdiArea;
class QMenu;
class QLabel;
class QMdiSubWindow;

namespace rr {

class TContrFilesDialog;
class TCustomMDIChild;
class TFirmVerDlg;
class TParameters;
class TScriptForm;
class TTextEdit;
class THelpViewer;
class TMDIChildListDlg;
class TPortSetForm;
class TStationsTable;
class TBCGDialog;
class TUpdateDlg;
class TTrajecrotySheet;
class TTScanningData;
class TYGraphic;
class TTerminalForm;
struct TDocumentKind;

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

  // --- Terminals ---
  // The terminal that automation, the hidden Stop and the menus use.
  TTerminalForm* CurrentTerminal() const;
  void SetCurrentTerminal(TTerminalForm* terminal);
  // Every open terminal window, in the order they were made.
  std::vector<TTerminalForm*> Terminals() const;
  // A new, unconnected terminal window; it becomes the current terminal.
  TTerminalForm* CreateTerminal();
  // File, New Connection: the settings dialog until the name is free, then
  // a new terminal connected as chosen.
  void NewConnection();
  // Tools, Port Settings: the settings of a picked terminal.
  void PortSettings();
  // The window picker for windows of window tag `tag`: false when there is
  // none or the picker was cancelled. PickedWindow() is the window (client
  // widget) chosen, or null.
  bool PickWindow(int tag);
  QWidget* PickedWindow() const;
  // The first steps of every command that needs a controller: pick the
  // terminal, refuse an offline one. Null when the command must stop.
  TTerminalForm* TerminalForCommand();
  // The hidden Stop (F9): scripts stop, "STP" goes straight to the
  // current terminal's link.
  void StopAll();

  // --- Documents ---
  // The active child when it is a document window, else null.
  TCustomMDIChild* ActiveDocument() const;
  TTextEdit* NewMacro();
  TParameters* NewParameters();
  // An empty stations window, made for the base model until a profile is
  // applied.
  TStationsTable* NewStations();
  // Stations, New: the profile picker, then a stations window bound to the
  // profile chosen.
  void NewStationsForProfile();
  // A new empty window of the document kind with window tag `tag` (the
  // desktop files make their windows this way); null when this version
  // has no window of that kind.
  TCustomMDIChild* NewDocument(int tag);
  // File, Open (and the kind menus' Load items with their filter index):
  // the open dialog, then OpenDocument.
  void OpenFile(int filterIndex = 1);
  // A new window of the kind the file's extension names, loaded from
  // `path`. Null, with the error shown and no window made, when the file
  // cannot be read or its kind has no window in this version.
  TCustomMDIChild* OpenDocument(const std::string& path);
  // The Download items (and the hidden F8): the active document into a
  // picked terminal.
  void DownloadActiveDocument();
  // Download Current: the active document's current item.
  void DownloadCurrentItem();
  // Download Current Parameter (Ctrl+F9): the current column of the active
  // stations window, for every station.
  void DownloadCurrentParameter();
  // Upload: a new window filled from a picked terminal.
  void UploadMacro();
  void UploadParameters();
  void UploadStations();
  // Script, New: an empty script window.
  TScriptForm* NewScript();
  // Every open script window, in the order they were made.
  std::vector<TScriptForm*> Scripts() const;
  // An empty trajectory sheet, bound to nothing.
  TTrajecrotySheet* NewTrajectory();
  // An empty scanning window and an empty CCD graph (tags 105 and 101).
  TTScanningData* NewScanning();
  TYGraphic* NewCcdGraph();
  // Tools, Scanning: a terminal picked, the station asked for, and a new
  // scanning window reads its scan.
  void ScanStation();
  // Trajectory, New: a stations window picked, its firmware checked, and a
  // new sheet bound to it.
  void NewTrajectoryForStations();
  // Trajectory, Upload: a terminal and a stations window picked, a new
  // sheet bound to the stations and filled from the controller.
  void UploadTrajectory();
  // Trajectory, Download Current: the active sheet's selected pattern.
  void DownloadCurrentTrajectory();
  TBCGDialog* BCGDialog() const { return bcgDialog_; }
  TUpdateDlg* UpdateDialog() const { return updateDlg_; }
  // System, Backup Firmware and Update Firmware.
  void BackupFirmware();
  void UpdateFirmware();
  // Tools, Upload File and Download File.
  void UploadControllerFile();
  void DownloadControllerFile();
  // The open dialog's folder and file name, kept between uses.
  std::string& OpenDialogFolder() { return openDialogFolder_; }
  std::string& OpenDialogFileName() { return openDialogFileName_; }
  TContrFilesDialog* ContrFilesDialog() const { return contrFilesDlg_; }

  // --- Desktop files ---
  // Writes the current desktop to `path`, atomically: a failed write leaves
  // the old file. False (the user told why) when it was not written.
  bool SaveForms(const std::string& path);
  // Opens the windows of the desktop file at `path`; a missing file is no
  // error, a damaged one opens the windows read before the damage and says
  // so. CanQuit is false while it loads and true afterwards.
  void LoadForms(const std::string& path);
  // File, Desktop, Save Desktop and Open Desktop.
  void SaveDesktop();
  void OpenDesktop();
  // The automatic desktop beside the program's other files.
  std::string AutoDesktopPath() const;
  // The backup dialog's file name, kept in the desktop file.
  std::string& BackupDialogFileName() { return backupDialogFileName_; }

  // --- Help ---
  // Opens the help file (AppPath + "REZedad.hlp") at `keyword`.
  void OpenHelp(const std::string& keyword);
  void ShowHelpContents();
  void ShowCommandReference();
  const std::string& HelpFile() const { return helpFile_; }
  THelpViewer* HelpViewer();

  // --- Shared state ---
  const std::vector<std::string>& HintList() const { return hintList_; }
  void SetHintList(std::vector<std::string> lines) { hintList_ = std::move(lines); }
  bool CanQuit() const { return canQuit_; }
  void SetCanQuit(bool canQuit) { canQuit_ = canQuit; }
  bool NoPrinter() const { return noPrinter_; }
  void SetNoPrinter(bool noPrinter);
  QRect NormalBounds() const { return normalBounds_; }
  // Last folder per document kind: macro, parameters, stations, graphic,
  // script.
  std::array<std::string, 5>& KindFolders() { return kindFolders_; }
  std::string& BackupFolder() { return backupFolder_; }

  TPortSetForm* PortSetForm() const { return portSetForm_; }
  TMDIChildListDlg* ChildListDialog() const { return childListDlg_; }
  TFirmVerDlg* FirmVerDialog() const { return firmVerDlg_; }
  // Whether the children agree to close: busy terminals refuse, modified
  // documents ask their save question. None is closed here.
  bool ChildrenMayClose();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Default terminal and automatic desktop, once, after the first show.
  void FirstShow();
  void RememberNormalBounds();
  // Puts `client` into the area in a new frame of about `size`.
  QMdiSubWindow* AddChild(QWidget* client, int tag, QSize size);
  void TerminalClosed(TTerminalForm* terminal);
  // Whether a running script uses `terminal`; if so that script has been
  // told to stop and the user why the terminal stays.
  bool ScriptHoldsTerminal(TTerminalForm* terminal);
  void OfflineMessage(const TTerminalForm& terminal);
  void OpenLogOfActive(bool open);
  // The stations window a trajectory command works for: picked, and with a
  // firmware that knows trajectories; null (the user told why) otherwise.
  TStationsTable* PickStationsForTrajectory();
  TDocumentServices DocumentServices();
  void AddDocument(TCustomMDIChild* document);
  // The Upload item of a kind: a picked terminal, a new window, its upload.
  void UploadDocument(const TDocumentKind& kind);
  // The items of the document kinds: New, Load, Upload, Download, and the
  // refusal of those whose window this version does not have.
  void ConnectDocumentKinds();
  // A window that could not take its file goes again, asking nothing.
  void DiscardDocument(TCustomMDIChild* document);
  // Runs `action` on the active document, when there is one.
  void WithActiveDocument(const std::function<void(TCustomMDIChild&)>& action);
  std::optional<std::string> AskOpenFile(bool forSaving, int filterIndex);

  // Closes every child window for Open Desktop; false when one refused.
  bool CloseAllChildren();
  // The desktop file dialog of Save Desktop or Open Desktop.
  std::optional<std::string> AskDesktopFile(bool forSaving);

  void CreateMenus();
  // The tool buttons: Open, Save, Print Preview, Print, Connect, Quit.
  void CreateToolBar();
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
  bool canQuit_ = false;
  bool noPrinter_ = true;
  bool firstShown_ = false;
  QRect normalBounds_;
  std::string helpFile_;
  std::vector<std::string> hintList_;
  std::array<std::string, 5> kindFolders_;
  std::string backupFolder_;
  std::string backupDialogFileName_;
  std::string desktopDialogFolder_;
  QPointer<TTerminalForm> currentTerminal_;
  QPointer<QWidget> pickedWindow_;
  TPortSetForm* portSetForm_ = nullptr;
  TMDIChildListDlg* childListDlg_ = nullptr;
  TFirmVerDlg* firmVerDlg_ = nullptr;
  TContrFilesDialog* contrFilesDlg_ = nullptr;
  TBCGDialog* bcgDialog_ = nullptr;
  TUpdateDlg* updateDlg_ = nullptr;
  std::string openDialogFolder_;
  std::string openDialogFileName_;
  int openFilterIndex_ = 1;
  THelpViewer* helpViewer_ = nullptr;
};

}  // namespace rr
