/*
 * A plain-text document window built on a QPlainTextEdit. Its text is kept as lines, written to
 * the file form and to desktop records, filled from files and from controller uploads, and sent to
 * the controller through a scratch file. The modified mark follows the editor's undo state through
 * markAtCleanState_. ModifiedAssigned resets the editor's own flag, so that its clean state stands
 * for whatever mark was just set. settingText_ stops text replaced by code from being reported as
 * an edit. The first status panel tracks the caret.
 */
#include "document/ui/TextEdit.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <exception>

#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/ui/Bytes.h"
#include "document/TextDocument.h"
#include "document/TextTransfer.h"
#include "terminal/Terminal.h"

namespace rr {

TTextEdit::TTextEdit(TDocumentServices services, QWidget* parent)
    : TCustomMDIChild(std::move(services), parent), memo_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("TextEdit"));
  setWindowTitle(QStringLiteral("TextEdit"));
  memo_->setObjectName(QStringLiteral("Memo"));
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Courier"),
                    QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(10);
  memo_->setFont(font);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setTabChangesFocus(false);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Light yellow, the colour of a note pad.
  QPalette palette = memo_->palette();
  palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0x80));
  palette.setColor(QPalette::Text, Qt::black);
  memo_->setPalette(palette);
  SetContent(memo_);
  setFocusProxy(memo_);

  // The editor's own modified state follows its undo history: undoing back
  // to the text of the file clears it, as any editor does.
  connect(memo_->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
    // At the clean state the mark becomes markAtCleanState_, so a text fresh from a controller
    // stays marked even after every edit is undone: with changed false and markAtCleanState_ true,
    // the mark is true.
    if (!settingText_) SetModifiedByEdit(changed || markAtCleanState_);
  });
  connect(memo_, &QPlainTextEdit::cursorPositionChanged, this, &TTextEdit::ShowCaret);
}

std::vector<std::string> TTextEdit::Lines() const {
  return ReadTextLines(ToBytes(memo_->toPlainText()));
}

void TTextEdit::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  // setPlainText would emit modificationChanged. The guard keeps that signal from reaching
  // SetModifiedByEdit, and ModifiedAssigned then makes this text the clean state for the current
  // mark.
  settingText_ = true;
  memo_->setPlainText(FromBytes(text));
  settingText_ = false;
  ModifiedAssigned(Modified());
  ShowCaret();
}

void TTextEdit::ModifiedAssigned(bool modified) {
  markAtCleanState_ = modified;
  settingText_ = true;
  memo_->document()->setModified(false);
  settingText_ = false;
}

QString TTextEdit::CaretText() const { return StatusPanel(0)->text(); }

void TTextEdit::ShowCaret() {
  const QString text = memo_->toPlainText();
  StatusPanel(0)->setText(FromBytes(
      CaretStatus(ToBytes(text), static_cast<std::size_t>(memo_->textCursor().position()))));
}

void TTextEdit::PrintContent() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) memo_->print(&printer);
}

void TTextEdit::WriteContent(TByteWriter& out) const { out.WriteBytes(WriteTextLines(Lines())); }

void TTextEdit::LoadFromStream(const std::string& fileName, std::string_view bytes) {
  SetLines(ReadTextLines(bytes));
  TCustomMDIChild::LoadFromStream(fileName, bytes);
}

TUploadResult TTextEdit::UploadText(TTerminal& terminal, const std::string& controllerFile) {
  std::vector<std::string> lines;
  // The flag is true only for the "macro" kind tag, so the parameters and script kinds built on
  // this class pass false.
  const TUploadResult result =
      UploadTextFile(terminal, controllerFile, KindTag() == "macro", lines);
  switch (result) {
    case TUploadResult::Offline:
      return result;
    case TUploadResult::Failed:
      CloseAfterFailedUpload();
      return result;
    case TUploadResult::Done:
      break;
  }
  // The base load runs with "NoName" and no bytes after the lines are set, so the uploaded text
  // stays in the editor. UploadedStep then gives the generated name and sets both flags.
  SetLines(lines);
  TCustomMDIChild::LoadFromStream("NoName", {});
  UploadedStep(terminal.TerminalName);
  return result;
}

void TTextEdit::CloseAfterFailedUpload() {
  // Inside an MDI area the frame is closed, so the sub-window goes together with the document; a
  // widget with no such frame closes itself.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    frame->close();
  } else {
    close();
  }
}

void TTextEdit::Upload(TTerminal& terminal, const std::string& controllerFile) {
  UploadText(terminal, controllerFile);
}

bool TTextEdit::UploadFromController(TTerminal& terminal, const std::string& controllerFile) {
  return UploadText(terminal, controllerFile) == TUploadResult::Done;
}

void TTextEdit::Download(TTerminal& terminal, const std::string& controllerFile) {
  if (terminal.Offline) return;
  // The file form is written to a scratch file first. If that write fails, the error is shown and
  // nothing is sent to the controller.
  const std::string scratch = TTerminal::TempFile();
  TByteWriter out;
  SaveToStream(out);
  try {
    WriteFileAtomically(scratch, out.Data());
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), TMsgIcon::Error, mbOK);
    return;
  }
  // Whether or not the controller takes it, the document's own file does not
  // get the text: the mark stays, or closing would no longer ask and the
  // edits could be lost.
  DownloadMacroFile(terminal, scratch, controllerFile);
  TCustomMDIChild::Download(terminal, controllerFile);
}

void TTextEdit::WriteDesktopState(TByteWriter& out) const {
  // The base record is written first and the lines after it; ReadDesktopState reads them back in
  // the same order.
  TCustomMDIChild::WriteDesktopState(out);
  WriteLineRecords(out, Lines());
}

void TTextEdit::ReadDesktopState(TByteReader& in) {
  TCustomMDIChild::ReadDesktopState(in);
  SetLines(ReadLineRecords(in));
}

}  // namespace rr
