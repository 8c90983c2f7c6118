/*
 * Base window of the MDI documents: a drag strip on the left, a content area a subclass fills
 * through SetContent, and a status bar of fixed-width panels, the second showing "Modified". It
 * keeps the file name and the modified, untitled and close-agreed flags; Save, SaveAs and
 * CloseQuery act on them, and most changes call RefreshCaption and ModifiedAssigned so the caption
 * follows. WriteDesktopState and ReadDesktopState carry the flags and the placement in one fixed
 * field order.
 */
#include "document/ui/CustomMDIChild.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "common/FileUtil.h"
#include "common/FormPlacement.h"
#include "common/Host.h"
#include "common/ui/ChildFrame.h"
#include "common/ui/FileDialogs.h"
#include "common/ui/Placement.h"
#include "document/TextDocument.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

constexpr int kStripWidth = 38;
// Minimum panel widths; a panel grows past its minimum when its widest text needs more.
constexpr int kPanelWidths[] = {60, 100, 50};
const char* const kKindFolderTags[] = {"macro", "parameters", "stations", "graphic", "script"};

// The folder part of a path with its trailing "/", or empty.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The extension of the first pattern of a dialog filter ("MAC" for
// "Macro files (MAC)|*.MAC|..."), or "TST" when it names none.
QString DefaultSuffixOf(const QString& filter) {
  // The pattern is the second '|' field, cut at its first ';': "Macro files (MAC)|*.MAC;*.TXT"
  // gives "*.MAC", so the suffix is "MAC". "*.*", or a field without "*.", gives TST.
  const QString pattern = filter.section(QLatin1Char('|'), 1, 1).section(QLatin1Char(';'), 0, 0);
  const QString suffix = pattern.section(QLatin1Char('.'), -1);
  if (!pattern.startsWith(QStringLiteral("*.")) || suffix.contains(QLatin1Char('*'))) {
    return QStringLiteral("TST");
  }
  return suffix;
}

}  // namespace

TCustomMDIChild::TCustomMDIChild(TDocumentServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("CustomMDIChild"));
  saveDialogFolder_ = QString::fromStdString(services_.InitialFolder);

  auto* strip = new TDragStrip(this, kStripWidth);
  strip->setObjectName(QStringLiteral("_LeftImg"));

  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("StatusBar1"));
  statusBar_->setSizeGripEnabled(false);
  // The widest texts the panels show: a caret position, "Modified".
  const QString widest[] = {QStringLiteral("999999:9999 "), QStringLiteral("Modified"), QString()};
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    panels_[i] = new QLabel(statusBar_);
    panels_[i]->setFrameShape(QFrame::StyledPanel);
    panels_[i]->setFrameShadow(QFrame::Sunken);
    panels_[i]->setIndent(4);
    // Measured in the panel's font, plus 16 for frame and indent. "999999:9999 " is the longest
    // CaretStatus text; the third panel has nothing to measure and keeps 50.
    const int needed = panels_[i]->fontMetrics().horizontalAdvance(widest[i]) + 16;
    panels_[i]->setFixedWidth(std::max(kPanelWidths[i], needed));
    statusBar_->addWidget(panels_[i]);
  }

  contentLayout_ = new QVBoxLayout;
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  contentLayout_->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(strip);
  row->addLayout(contentLayout_, 1);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(row, 1);
  column->addWidget(statusBar_);
  resize(600, 420);
}

void TCustomMDIChild::SetContent(QWidget* content) { contentLayout_->addWidget(content, 1); }

QLabel* TCustomMDIChild::StatusPanel(int index) const {
  return index >= 0 && index < static_cast<int>(panels_.size())
             ? panels_[static_cast<std::size_t>(index)]
             : nullptr;
}

int TCustomMDIChild::KindFolderIndex(const std::string& kindTag) {
  // Other tags, such as "Diagnostic", give -1, and SaveAs then uses the window's own dialog
  // folder.
  for (int i = 0; i < 5; ++i) {
    if (kindTag == kKindFolderTags[i]) return i;
  }
  return -1;
}

void TCustomMDIChild::Created() {
  // A new document starts as an unmodified "NoName"; GiveUniqueName makes it NoName1, or the first
  // number no sibling of the same Tag holds.
  untitled_ = true;
  modified_ = false;
  fileName_ = "NoName";
  if (auto* frame = TChildFrame::Of(this)) frame->SetRolledHeight(height());
  GiveUniqueName();
  RefreshCaption();
  ModifiedAssigned(false);
}

bool TCustomMDIChild::SiblingHasName(const std::string& name) const {
  auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (frame == nullptr || frame->mdiArea() == nullptr) return false;
  for (QMdiSubWindow* other : frame->mdiArea()->subWindowList()) {
    auto* document = qobject_cast<TCustomMDIChild*>(other->widget());
    // Only other windows with the same Tag count, so documents of different kinds may share a
    // name; outside an MDI area nothing is taken.
    if (document != nullptr && document != this && document->Tag() == Tag() &&
        document->FileName() == name) {
      return true;
    }
  }
  return false;
}

void TCustomMDIChild::GiveUniqueName() {
  fileName_ =
      UniqueName(fileName_, [this](const std::string& name) { return SiblingHasName(name); });
}

void TCustomMDIChild::RefreshCaption() {
  setWindowTitle(QString::fromStdString(KindTag() + "  [" + fileName_ + "]"));
  panels_[1]->setText(modified_ ? QStringLiteral("Modified") : QString());
}

void TCustomMDIChild::SetModifiedByEdit(bool modified) {
  // Any edit cancels an earlier agreement to close, so CloseQuery asks again; the caption is
  // redrawn only when the flag changes.
  if (modified) closeAgreed_ = false;
  if (modified_ == modified) return;
  modified_ = modified;
  RefreshCaption();
}

void TCustomMDIChild::SetModified(bool modified) {
  SetModifiedByEdit(modified);
  // Unlike an edit, an assigned state always reaches ModifiedAssigned, even when the flag did not
  // change.
  ModifiedAssigned(modified);
}

void TCustomMDIChild::MarkSaved() {
  modified_ = false;
  untitled_ = false;
  RefreshCaption();
  ModifiedAssigned(false);
}

// --- Printing ---

void TCustomMDIChild::PrintContent() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The window as shown is grabbed and scaled to the page, keeping its aspect: a 600×420 grab on a
  // 4800×6000 page prints at 4800×3360 from the top left.
  const QPixmap image = grab();
  QPainter painter(&printer);
  const QRect page = painter.viewport();
  QSize size = image.size();
  size.scale(page.size(), Qt::KeepAspectRatio);
  painter.drawPixmap(QRect(page.topLeft(), size), image);
}

void TCustomMDIChild::PrintDocument() {
  Host().MessageBox("This function is not supported", TMsgIcon::None, mbOK);
}

// --- Saving ---

void TCustomMDIChild::SaveToStream(TByteWriter& out) const { WriteContent(out); }

bool TCustomMDIChild::WriteTo(const std::string& path) {
  TByteWriter out;
  // Serialised in memory first; a failed write is reported and leaves the name and flags alone.
  WriteContent(out);
  try {
    WriteFileAtomically(path, out.Data());
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), TMsgIcon::Error, mbOK);
    return false;
  }
  return true;
}

bool TCustomMDIChild::Save() {
  // An untitled document has no file to write to, so Save becomes SaveAs; a failed write keeps the
  // modified flag.
  if (untitled_) return SaveAs();
  if (!WriteTo(fileName_)) return false;
  MarkSaved();
  return true;
}

bool TCustomMDIChild::SaveAs() {
  const int kind = KindFolderIndex(KindTag());
  std::array<std::string, 5>* folders = services_.KindFolders;
  TFileDialogRequest request;
  request.Kind = TFileDialogRequest::TKind::Save;
  request.Title = SaveDialogTitle();
  request.Filter = SaveDialogFilter();
  request.DefaultSuffix = DefaultSuffixOf(request.Filter);
  request.Folder = kind >= 0 && folders != nullptr
                       ? QString::fromStdString((*folders)[static_cast<std::size_t>(kind)])
                       : saveDialogFolder_;
  request.FileName = QString::fromStdString(fileName_);
  const std::optional<std::string> chosen = AskFileName(this, request);
  saveDialogFolder_ = request.Folder;

  bool saved = false;
  if (chosen) {
    std::error_code ec;
    // The error_code form makes an unreadable path count as absent instead of throwing; any answer
    // but Yes, No included, ends the save with nothing written.
    if (std::filesystem::exists(*chosen, ec) &&
        Host().MessageBox("Yes to overwrite " + *chosen, TMsgIcon::Question,
                          mbYes | mbNo | mbCancel) != mbYes) {
      RefreshCaption();
      return false;
    }
    // The window takes the new name only once the file is really there:
    // a name that leads nowhere would make the next Save write to a place
    // the user was just told cannot be written.
    if (IsPictureName(*chosen)) {
      WritePicture(*chosen);
    } else {
      saved = WriteTo(*chosen);
      if (saved) {
        fileName_ = *chosen;
        MarkSaved();
      }
    }
    RefreshCaption();
  }
  // Confirmed or not, the kind's folder follows the dialog's file name.
  if (kind >= 0 && folders != nullptr) {
    (*folders)[static_cast<std::size_t>(kind)] = FolderOf(request.FileName.toStdString());
  }
  return saved;
}

// --- Loading and transfers ---

void TCustomMDIChild::LoadFromStream(const std::string& fileName, std::string_view /*bytes*/) {
  // The bytes are not used at this level; the name becomes that of a titled, unmodified file, so
  // closing does not ask to save.
  fileName_ = fileName;
  untitled_ = false;
  modified_ = false;
  RefreshCaption();
  ModifiedAssigned(false);
}

void TCustomMDIChild::NameWithoutFile(const std::string& name) {
  // The name is shown, but the document stays untitled, so Save asks for a file instead of writing
  // to it.
  fileName_ = name;
  untitled_ = true;
  modified_ = false;
  RefreshCaption();
  ModifiedAssigned(false);
}

void TCustomMDIChild::UploadedStep(const std::string& terminalName) {
  // Terminal "R1" gives "(Uploaded from R1) NoName", then "…NoName1" once it is unique; modified
  // and untitled, it asks to be saved on close and asks for a file name on save.
  fileName_ = UploadedName(terminalName);
  GiveUniqueName();
  modified_ = true;
  untitled_ = true;
  RefreshCaption();
  ModifiedAssigned(true);
}

void TCustomMDIChild::Upload(TTerminal& terminal, const std::string& /*controllerFile*/) {
  UploadedStep(terminal.TerminalName);
}

void TCustomMDIChild::Download(TTerminal& /*terminal*/, const std::string& /*controllerFile*/) {}

void TCustomMDIChild::DownloadCurrent(TTerminal& /*terminal*/) { Host().HideProgress(); }

// --- Desktop record ---

void TCustomMDIChild::WriteDesktopState(TByteWriter& out) const {
  const TChildFrame* frame = TChildFrame::Of(this);
  // Inside a child frame, the frame's placement is saved with the bounds and rolled height the
  // frame keeps; otherwise, this widget's geometry and height.
  const QWidget* window = frame != nullptr ? parentWidget() : this;
  WriteFormPlacement(
      out, CaptureFormPlacement(*window, frame != nullptr ? frame->NormalBounds() : geometry()));
  out.WriteI32(frame != nullptr ? frame->RolledHeight() : height());
  // Same field order as ReadDesktopState: placement, height, modified, untitled, file name, dialog
  // folder.
  out.WriteU8(modified_ ? 1 : 0);
  out.WriteU8(untitled_ ? 1 : 0);
  out.WriteShortStr(fileName_);
  out.WriteShortStr(saveDialogFolder_.toStdString());
}

void TCustomMDIChild::ReadDesktopState(TByteReader& in) {
  // Every field is read before any is applied, so a read that throws part way leaves the window as
  // it was.
  const TFormPlacement placement = ReadFormPlacement(in);
  const std::int32_t rolledHeight = in.ReadI32();
  const bool modified = in.ReadU8() != 0;
  const bool untitled = in.ReadU8() != 0;
  std::string fileName = in.ReadShortStr();
  const std::string folder = in.ReadShortStr();
  TChildFrame* frame = TChildFrame::Of(this);
  QWidget* window = frame != nullptr ? parentWidget() : this;
  restoreMaximized_ = ApplyFormPlacement(*window, placement);
  if (frame != nullptr) {
    frame->SetNormalBounds(QRect(placement.Left, placement.Top, placement.Width, placement.Height));
    frame->SetRolledHeight(rolledHeight);
  }
  modified_ = modified;
  untitled_ = untitled;
  fileName_ = std::move(fileName);
  saveDialogFolder_ = QString::fromStdString(folder);
  RefreshCaption();
  ModifiedAssigned(modified_);
}

// --- Closing ---

bool TCustomMDIChild::CloseQuery() {
  // Once agreed, later closes pass without asking until an edit clears the agreement; an
  // unmodified document agrees at once.
  if (closeAgreed_ || !modified_) {
    closeAgreed_ = true;
    return true;
  }
  const TMsgButton answer =
      Host().MessageBox("File has been modified. Do you want to save file " + fileName_ + "?",
                        TMsgIcon::Question, mbYes | mbNo | mbCancel);
  if (answer == mbYes) {
    // Save may go through SaveAs; if the user cancels there or the write fails, modified_ stays
    // set and the close is refused. No closes without saving, and any other answer refuses.
    Save();
    closeAgreed_ = !modified_;
  } else {
    closeAgreed_ = answer == mbNo;
  }
  return closeAgreed_;
}

void TCustomMDIChild::closeEvent(QCloseEvent* event) {
  if (CloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace rr
