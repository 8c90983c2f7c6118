#pragma once

#include <string>
#include <vector>

#include "document/TextTransfer.h"
#include "document/ui/CustomMDIChild.h"

class QPlainTextEdit;

namespace rr {

// The macro window: the controller's macro file "KPLSAVE.MAC" (or any text
// file) as plain text, loaded, saved, uploaded and downloaded. The base of
// the parameters and script windows.
class TTextEdit : public TCustomMDIChild {
  Q_OBJECT

 public:
  static constexpr int kTag = 102;
  static constexpr const char* kMacroFile = "KPLSAVE.MAC";

  explicit TTextEdit(TDocumentServices services, QWidget* parent = nullptr);

  int Tag() const override { return kTag; }
  std::string KindTag() const override { return "macro"; }

  // The document: the editor's lines, without line ends.
  std::vector<std::string> Lines() const;
  // Replaces the text; the document's flags stay as they are, and undo
  // back to this text gives them again.
  void SetLines(const std::vector<std::string>& lines);

  void PrintContent() override;
  void LoadFromStream(const std::string& fileName, std::string_view bytes) override;
  void Upload(TTerminal& terminal, const std::string& controllerFile) override;
  // Upload, saying whether the text arrived: false when the terminal was
  // offline or the transfer failed (the window has gone then).
  bool UploadFromController(TTerminal& terminal, const std::string& controllerFile);
  void Download(TTerminal& terminal, const std::string& controllerFile) override;
  void WriteDesktopState(TByteWriter& out) const override;
  void ReadDesktopState(TByteReader& in) override;

  QPlainTextEdit* Memo() const { return memo_; }
  // What the first status panel shows.
  QString CaretText() const;

 protected:
  void WriteContent(TByteWriter& out) const override;
  QString SaveDialogTitle() const override { return QStringLiteral("Save Macro As"); }
  QString SaveDialogFilter() const override {
    return QStringLiteral("Macro files (MAC)|*.MAC|Text files (TXT)|*.TXT|All files|*.*");
  }
  // The upload proper, shared with the kinds built on this one: Failed
  // when the window went away because the transfer failed, Offline when
  // nothing was tried.
  TUploadResult UploadText(TTerminal& terminal, const std::string& controllerFile);
  // Nothing arrived: the window has nothing to show and goes, after the
  // close question when it holds edits of its own.
  void CloseAfterFailedUpload();
  void ModifiedAssigned(bool modified) override;

 private:
  void ShowCaret();

  QPlainTextEdit* memo_;
  bool settingText_ = false;
  // The mark that goes with the editor's unmodified state: false when that
  // state is the text of the document's file, true for a text that never
  // was in it (fresh from a controller, or restored as modified).
  bool markAtCleanState_ = false;
};

}  // namespace rr
