// The main window's desktop files: what is open, where, with what in it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "app/DesktopFile.h"
#include "app/MenuState.h"
#include "app/ui/MainForm.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/ui/FileDialogs.h"
#include "common/ui/Placement.h"
#include "diagnostic/ui/InfoForm.h"
#include "document/ui/CustomMDIChild.h"
#include "jogging/ui/JoggingForm.h"
#include "link/ui/PortSetForm.h"
#include "stations/ui/StationsTable.h"
#include "terminal/OperationGuards.h"
#include "terminal/ui/TerminalForm.h"
#include "trajectory/ui/TrajecrotySheet.h"

namespace rr {

namespace {

constexpr int kStepCounted = 1;
// How long Open Desktop waits for windows that are finishing something
// (a script told to stop) before it gives up.
constexpr int kCloseWaitMs = 10000;

// A frame with no kind property is saved as a plain document. GatherMenuInputs, by contrast, reads
// a missing property as 0.
int TagOf(const QMdiSubWindow* frame) {
  const QVariant tag = frame->property(TMainForm::kKindProperty);
  return tag.isValid() ? tag.toInt() : kTagPlainDocument;
}

// The children as the desktop lists them: the active one first, then the
// others from the top of the stack down.
std::vector<QMdiSubWindow*> ChildOrder(const QMdiArea& area) {
  // StackingOrder lists the bottom window first. The list is reversed so the topmost comes first,
  // and std::rotate then moves the active window to the front while the rest keep their order. For
  // example, stacking [A, B, C] with B active gives [C, B, A] and then [B, C, A].
  QList<QMdiSubWindow*> stacking = area.subWindowList(QMdiArea::StackingOrder);
  std::vector<QMdiSubWindow*> order(stacking.rbegin(), stacking.rend());
  QMdiSubWindow* active = area.activeSubWindow();
  const auto at = std::find(order.begin(), order.end(), active);
  if (at != order.end()) std::rotate(order.begin(), at, at + 1);
  return order;
}

std::string WindowName(const QMdiSubWindow* frame) { return frame->windowTitle().toStdString(); }

}  // namespace

// Read by FirstShow at start-up and written by closeEvent when the program ends.
std::string TMainForm::AutoDesktopPath() const { return appPath_ + kAutoDesktopName; }

bool TMainForm::SaveForms(const std::string& path) {
  TDesktop desktop;
  desktop.Head.OpenDialogFileName = openDialogFileName_;
  desktop.Head.BackupDialogFileName = backupDialogFileName_;
  desktop.Head.BackupFolder = backupFolder_;
  desktop.Head.KindFolders = kindFolders_;
  // normalBounds_ is stored rather than the current geometry, so a maximised main window still
  // saves its normal size.
  desktop.Head.MainPlacement = CaptureFormPlacement(*this, normalBounds_);

  const std::vector<QMdiSubWindow*> children = ChildOrder(*mdiArea_);
  // One step per child plus a final step for writing the file.
  Host().ShowProgress(nullptr, static_cast<int>(children.size()) + 1, kSavingDesktop, kStepCounted);
  std::vector<std::string> left;
  std::map<const QWidget*, std::int32_t> indexOf;
  std::vector<std::pair<TTrajecrotySheet*, std::int32_t>> sheets;
  try {
    for (QMdiSubWindow* frame : children) {
      const QPointer<QMdiSubWindow> still(frame);
      TDesktopWindow window;
      // A window whose tag is neither a terminal nor a document gets an empty record; its tag
      // alone marks its place in the stack.
      window.Tag = TagOf(frame);
      TByteWriter record;
      try {
        if (window.Tag == kTagTerminalWindow) {
          if (auto* terminal = qobject_cast<TTerminalForm*>(frame->widget())) {
            terminal->WriteTerminalState(record);
          }
        } else if (window.Tag >= kTagPlainDocument && window.Tag < kTagTerminalWindow) {
          if (auto* document = qobject_cast<TCustomMDIChild*>(frame->widget())) {
            document->WriteDesktopState(record);
          }
        }
      } catch (const EError& e) {
        // One window that cannot be written (a sheet whose station names
        // the record cannot tell apart) costs that window, not the desktop.
        left.push_back(WindowName(frame) + ": " + e.what());
        // The failed window still counts its progress step but gets no entry in desktop.Windows.
        Host().AddStepsDone(1);
        continue;
      }
      window.Record = record.Take();
      // The index is the window's position in desktop.Windows, not in children. Because skipped
      // windows leave no gap there, the bindings point at the right records.
      const auto index = static_cast<std::int32_t>(desktop.Windows.size());
      // Keyed by the client widget, because that is what a sheet's StationsWindow() returns.
      indexOf[frame->widget()] = index;
      if (auto* sheet = qobject_cast<TTrajecrotySheet*>(frame->widget())) {
        sheets.emplace_back(sheet, index);
      }
      desktop.Windows.push_back(std::move(window));
      Host().AddStepsDone(1);
      // Keeps the progress dialog painting, but it can also let a child close, which the QPointer
      // check just below detects.
      Host().ProcessEvents();
      if (!still) break;  // closed meanwhile: the list is no longer the area's
    }
    for (const auto& [sheet, index] : sheets) {
      const auto bound = indexOf.find(sheet->StationsWindow());
      // A sheet bound to a stations window that is not in the file, because it failed or closed,
      // is saved without its binding.
      if (sheet->StationsWindow() != nullptr && bound != indexOf.end()) {
        desktop.Bindings.push_back(TDesktopBinding{index, bound->second});
      }
    }
    TByteWriter settings;
    // The port dialog writes its state as bytes, and ReadDialogState parses them back into the
    // desktop's settings structure.
    portSetForm_->WriteDialogState(settings);
    TByteReader settingsIn(settings.Data());
    desktop.Settings = ReadDialogState(settingsIn);
    WriteFileAtomically(path, WriteDesktop(desktop));
    Host().AddStepsDone(1);
  } catch (const std::exception& e) {
    Host().HideProgress();
    Host().MessageBox(e.what(), TMsgIcon::Error, mbOK);
    return false;
  }
  Host().HideProgress();
  // The desktop file has been written; the windows left out are only reported as a warning.
  if (!left.empty()) {
    std::string text = "These windows are not in the desktop file " + path + ":";
    for (const std::string& line : left) text += "\n" + line;
    Host().MessageBox(text, TMsgIcon::Warning, mbOK);
  }
  return true;
}

void TMainForm::LoadForms(const std::string& path) {
  // canQuit_ stays false while loading, so Exit and closing the main window do nothing.
  // TQuitAgain's destructor sets it back on every return path.
  canQuit_ = false;
  struct TQuitAgain {
    bool& canQuit;
    ~TQuitAgain() { canQuit = true; }
  } quitAgain{canQuit_};
  // A missing file, as on the first start, is not reported.
  if (!FileExists(path)) return;

  std::string bytes;
  std::string reason;
  if (!ReadWholeFile(path, bytes, kMaxReadBytes, &reason)) {
    Host().MessageBox("Cannot open file " + path + ". " + reason, TMsgIcon::Error, mbOK);
    return;
  }
  // Progress counts bytes of the file, capped at INT32_MAX because ShowProgress takes an int.
  const int total = static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX));
  Host().ShowProgress(nullptr, total, kLoadingDesktop, kStepCounted);
  THideProgress hide;

  const TDesktopRead read = ReadDesktop(bytes, CoreRecordSkipper(*configuration_));
  // A file of another version is left alone without a message.
  if (read.Status == TDesktopRead::TStatus::OtherVersion) return;

  if (read.HeadRead) {
    const TDesktopHead& head = read.Desktop.Head;
    openDialogFileName_ = head.OpenDialogFileName;
    backupDialogFileName_ = head.BackupDialogFileName;
    backupFolder_ = head.BackupFolder;
    kindFolders_ = head.KindFolders;
    // ApplyFormPlacement's true result means the window was saved maximised.
    if (ApplyFormPlacement(*this, head.MainPlacement)) showMaximized();
    // The normal bounds come from the file even when the window shows maximised, so the next save
    // writes them back unchanged.
    normalBounds_ = QRect(head.MainPlacement.Left, head.MainPlacement.Top,
                          head.MainPlacement.Width, head.MainPlacement.Height);
  }

  std::string failure;
  // The frame each record made (none for a bare tag), and the windows the
  // terminals brought back with them.
  std::vector<QPointer<QMdiSubWindow>> frames;
  std::vector<QPointer<QMdiSubWindow>> bound;
  QPointer<QMdiSubWindow> maximize;
  // After addSubWindow, a client's parent is its QMdiSubWindow; a null client gives no frame.
  const auto frameOf = [](QWidget* client) {
    return client != nullptr ? qobject_cast<QMdiSubWindow*>(client->parentWidget()) : nullptr;
  };
  for (const TDesktopWindow& window : read.Desktop.Windows) {
    TByteReader in(window.Record);
    QPointer<QMdiSubWindow> frame;
    try {
      if (window.Tag == kTagTerminalWindow) {
        TTerminalForm* terminal = CreateTerminal();
        frame = frameOf(terminal);
        // Made current before its state is read, so the terminal's restore runs as the current
        // one.
        SetCurrentTerminal(terminal);
        terminal->ReadTerminalState(in);
        for (QWidget* client : {static_cast<QWidget*>(terminal->DiagnosticWindow()),
                                static_cast<QWidget*>(terminal->JoggingWindow())}) {
          if (QMdiSubWindow* boundFrame = frameOf(client)) bound.emplace_back(boundFrame);
        }
        // Connecting had the dialog to itself.
        Host().ShowProgress(nullptr, total, kLoadingDesktop, kStepCounted);
      } else if (window.Tag >= kTagPlainDocument && window.Tag < kTagTerminalWindow) {
        TCustomMDIChild* document = NewDocument(window.Tag);
        // An unknown tag in the document range stops the load here, like any other damaged record.
        if (document == nullptr) throw EReadError("The desktop file holds a window of kind " +
                                                  std::to_string(window.Tag) +
                                                  ", which this version does not know.");
        frame = frameOf(document);
        document->ReadDesktopState(in);
        if (document->RestoreMaximized()) maximize = frame;
      }
      // Bytes left over after a window has read its record mean the file and this program
      // disagree, and that counts as damage.
      if (!in.AtEnd()) throw EReadError();
    } catch (const std::exception& e) {
      // The window that could not take its record goes; those before it
      // stay.
      if (frame) {
        if (auto* document = qobject_cast<TCustomMDIChild*>(frame->widget())) {
          // Cleared so the close does not ask to save a half-loaded window.
          document->SetModified(false);
        }
        frame->close();
      }
      failure = e.what();
      // The windows after the failed one are not loaded; only those already made stay.
      break;
    }
    // A bare tag pushes a null frame, which keeps frames[i] aligned with Windows[i].
    frames.push_back(frame);
    // EndOffset is where the window's record ends in the file, so the bar advances by the
    // difference. With 300 bytes done and a record ending at 1200, 900 steps are added.
    Host().AddStepsDone(static_cast<int>(window.EndOffset) - Host().StepsDone());
    Host().ProcessEvents();
  }

  // Bindings refer to positions in the full window list, so they are applied only when every
  // window loaded.
  if (failure.empty()) {
    for (const TDesktopBinding& binding : read.Desktop.Bindings) {
      const auto sheetAt = static_cast<std::size_t>(binding.Sheet);
      const auto stationsAt = static_cast<std::size_t>(binding.Stations);
      // Indices beyond the windows read, or windows already closed, are skipped rather than
      // treated as damage.
      if (sheetAt >= frames.size() || stationsAt >= frames.size()) continue;
      if (!frames[sheetAt] || !frames[stationsAt]) continue;
      auto* sheet = qobject_cast<TTrajecrotySheet*>(frames[sheetAt]->widget());
      auto* stations = qobject_cast<TStationsTable*>(frames[stationsAt]->widget());
      if (sheet != nullptr && stations != nullptr) sheet->RestoreStationsBinding(stations);
    }
  }

  // The stack as it was: the first window listed was the active one. The
  // bare tags of bound windows stand for the windows their terminals
  // brought back, taken in the order they came.
  std::size_t nextBound = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Tags [terminal, bound, bound, document] turn frames 1 and 2 into the first and second window
    // the terminal brought back, in the order they came.
    if (read.Desktop.Windows[i].Tag == kTagBoundWindow && nextBound < bound.size()) {
      frames[i] = bound[nextBound++];
    }
  }
  // The windows are activated from the last listed to the first, so the first listed ends on top
  // and active. Minimised windows are skipped so they stay down.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (*it && !(*it)->isMinimized()) mdiArea_->setActiveSubWindow(*it);
  }
  // Done last, so the window saved maximised is both maximised and active at the end.
  if (maximize) {
    maximize->showMaximized();
    mdiArea_->setActiveSubWindow(maximize);
  }
  // Lines up the windows restored minimised along the bottom edge.
  ArrangeIcons();

  // The port dialog's settings are applied only from a whole file that loaded without failure.
  // They go back through bytes so ReadDialogState gets its own format.
  if (read.Status == TDesktopRead::TStatus::Whole && failure.empty()) {
    TByteWriter out;
    WriteDialogState(out, read.Desktop.Settings.Name, read.Desktop.Settings.SelectedIndex);
    TByteReader in(out.Data());
    portSetForm_->ReadDialogState(in);
    return;
  }
  Host().HideProgress();
  std::string text;
  if (!failure.empty()) {
    TDesktopRead shown = read;
    shown.Status = TDesktopRead::TStatus::Damaged;
    shown.Error = failure;
    // The message counts only the windows that were actually restored.
    shown.Desktop.Windows.resize(frames.size());
    text = DamagedDesktopText(path, shown);
  } else {
    text = DamagedDesktopText(path, read);
  }
  // The automatic desktop is written again at the next close: what the
  // damaged file still holds is kept beside it first.
  if (path == AutoDesktopPath()) {
    const std::string copy = path + ".damaged";
    try {
      WriteFileAtomically(copy, bytes);
      text += " A copy of it is kept as " + copy + ".";
    } catch (const std::exception& e) {
      text += std::string(" It could not be kept: ") + e.what();
    }
  }
  Host().MessageBox(text, TMsgIcon::Error, mbOK);
}

// Every child is asked first; a refusal leaves all windows open.
bool TMainForm::CloseAllChildren() {
  if (!ChildrenMayClose()) return false;
  mdiArea_->closeAllSubWindows();
  // A window finishing something (a script told to stop) goes when it is
  // done: wait on the event loop, asking again, for a while.
  const QDeadlineTimer deadline(kCloseWaitMs);
  // Polls every 50 ms, each time asking the remaining windows to close again, until the area is
  // empty or 10000 ms have passed, which is about 200 rounds.
  while (!mdiArea_->subWindowList().isEmpty() && !deadline.hasExpired()) {
    QEventLoop wait;
    QTimer::singleShot(50, &wait, &QEventLoop::quit);
    wait.exec();
    mdiArea_->closeAllSubWindows();
  }
  // True only when no child is left.
  return mdiArea_->subWindowList().isEmpty();
}

// Starts in the program's folder until a desktop dialog has been used. The folder is kept whether
// or not a file was chosen.
std::optional<std::string> TMainForm::AskDesktopFile(bool forSaving) {
  TFileDialogRequest request;
  request.Kind = forSaving ? TFileDialogRequest::TKind::Save : TFileDialogRequest::TKind::Open;
  request.Title = forSaving ? QStringLiteral("Save Desktop") : QStringLiteral("Open Desktop");
  request.Filter = QString::fromLatin1(kDesktopFilter);
  request.DefaultSuffix = QStringLiteral("DSK");
  request.Folder = QString::fromStdString(desktopDialogFolder_.empty() ? appPath_
                                                                         : desktopDialogFolder_);
  std::optional<std::string> path = AskFileName(this, request);
  desktopDialogFolder_ = request.Folder.toStdString();
  return path;
}

void TMainForm::SaveDesktop() {
  const std::optional<std::string> path = AskDesktopFile(true);
  if (!path) return;
  // Only Yes overwrites; No and Cancel both leave the file and the desktop as they are.
  if (FileExists(*path) &&
      Host().MessageBox("Yes to overwrite " + *path, TMsgIcon::Question, mbYes | mbNo | mbCancel) !=
          mbYes) {
    return;
  }
  SaveForms(*path);
}

void TMainForm::OpenDesktop() {
  const std::optional<std::string> path = AskDesktopFile(false);
  if (!path) return;
  // A window that refuses to close (its save question answered Cancel)
  // keeps the desktop as it is.
  if (!CloseAllChildren()) return;
  LoadForms(*path);
}

}  // namespace rr
