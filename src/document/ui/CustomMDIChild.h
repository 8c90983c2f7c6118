#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <string>
#include <string_view>

#include "common/ByteStream.h"

class QLabel;
class QStatusBar;
class QVBoxLayout;

namespace rr {

class TTerminal;

// What a document window takes from the main window that holds it.
struct TDocumentServices {
  // Last folder per kind: macro, parameters, stations, graphic, script.
  std::array<std::string, 5>* KindFolders = nullptr;
  // Where the save dialog starts for kinds without a folder of their own.
  std::string InitialFolder;
};

// The base of every document window: a file name, a modified mark, Save and
// Save As with their questions, the caption, the close question, and the
// operations through which the main window drives any document without
// knowing its kind. Saving is atomic: a failed save leaves the old file, the
// name and the flags as they were.
class TCustomMDIChild : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTag = 100;

  explicit TCustomMDIChild(TDocumentServices services, QWidget* parent = nullptr);

  // The window tag (desktop file, window picker) and the kind tag
  // ("macro", "parameters", ...; empty for the base).
  virtual int Tag() const { return kTag; }
  virtual std::string KindTag() const { return {}; }

  // Runs once the window sits in the main window's MDI area: the generated
  // name, numbered among the windows of the same tag, and the caption.
  void Created();

  const std::string& FileName() const { return fileName_; }
  bool Modified() const { return modified_; }
  bool Untitled() const { return untitled_; }
  // Sets the mark from outside the kind's editor; the present content is
  // what the mark stands for from now on.
  void SetModified(bool modified);
  bool RestoreMaximized() const { return restoreMaximized_; }
  // Kind tag, two blanks, the file name in square brackets; the second
  // status panel shows "Modified".
  void RefreshCaption();
  // Appends the first number no other window of this tag uses.
  void GiveUniqueName();

  // --- The document operations ---
  virtual void PrintContent();
  virtual void PrintPreview() {}
  void PrintDocument();
  // The file form into `out`. The flags stay: only writing the document's
  // own file (Save, Save As) clears them, so a copy written elsewhere (a
  // scratch file for the controller, a desktop record) loses no edits.
  void SaveToStream(TByteWriter& out) const;
  // False when the document was not saved (cancelled or failed).
  bool Save();
  bool SaveAs();
  virtual void LoadFromStream(const std::string& fileName, std::string_view bytes);
  virtual void Upload(TTerminal& terminal, const std::string& controllerFile);
  virtual void Download(TTerminal& terminal, const std::string& controllerFile);
  virtual void DownloadCurrent(TTerminal& terminal);
  virtual void WriteDesktopState(TByteWriter& out) const;
  virtual void ReadDesktopState(TByteReader& in);

  // The close question; true when the window may close. Asked once: a
  // close that follows a yes does not ask again.
  virtual bool CloseQuery();
  // A close that was agreed to did not happen after all (another window
  // refused): the next close asks again.
  void ForgetCloseAnswer() { closeAgreed_ = false; }

  QStatusBar* StatusBar() const { return statusBar_; }
  QLabel* StatusPanel(int index) const;
  QString SaveDialogFolder() const { return saveDialogFolder_; }

  // The index of a kind tag in the kind folders, or -1.
  static int KindFolderIndex(const std::string& kindTag);

 protected:
  // The kind's file form.
  virtual void WriteContent(TByteWriter& /*out*/) const {}
  // The save dialog of the kind.
  virtual QString SaveDialogTitle() const { return QStringLiteral("Save As"); }
  virtual QString SaveDialogFilter() const { return QStringLiteral("All files|*.*"); }
  // Save As onto a picture name writes a picture of the window instead of
  // the document; the document keeps its name and its marks. Kinds with
  // pictures say which names are pictures and draw them.
  virtual bool IsPictureName(const std::string& /*path*/) const { return false; }
  virtual void WritePicture(const std::string& /*path*/) {}
  // Where the kind's own view goes, right of the drag strip.
  void SetContent(QWidget* content);
  // The base step of Upload: the generated name, both flags set.
  void UploadedStep(const std::string& terminalName);
  // A name for the caption that is no file yet: Save asks where to write.
  void NameWithoutFile(const std::string& name);
  // The kind's own editor changed the mark (an edit, or an undo back to
  // the text the mark was last set for).
  void SetModifiedByEdit(bool modified);
  // The mark was set by anything but the kind's editor (creation, a load, a
  // save, an upload, a desktop record, a caller): kinds with an undo history
  // take their present content as the state that mark belongs to.
  virtual void ModifiedAssigned(bool /*modified*/) {}
  void closeEvent(QCloseEvent* event) override;

 private:
  // Writes the file form to `path` all at once; false (after telling the
  // user why) when it could not.
  bool WriteTo(const std::string& path);
  void MarkSaved();
  bool SiblingHasName(const std::string& name) const;

  TDocumentServices services_;
  std::string fileName_ = "NoName";
  bool modified_ = false;
  bool untitled_ = true;
  bool restoreMaximized_ = false;
  bool closeAgreed_ = false;
  QString saveDialogFolder_;
  QVBoxLayout* contentLayout_;
  QStatusBar* statusBar_;
  std::array<QLabel*, 3> panels_{};
};

}  // namespace rr
