/*
 * Serves message boxes, text input, progress and event processing through Qt dialogs. The
 * constructor installs this object with SetHost and keeps what that call returns, and the
 * destructor hands it back, so hosts must be destroyed in reverse order of creation. Progress
 * calls go to one TProgForm, made on first need. Hiding, captioning and StepsDone do nothing (or
 * give 0) while none exists.
 */
#include "app/ui/QtHost.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "common/Constants.h"
#include "terminal/ui/ProgForm.h"

namespace rr {

namespace {

struct ButtonMap {
  TMsgButton ours;
  QMessageBox::StandardButton qt;
};

// Order sets the order buttons are added. mbAll and mbYesToAll share YesToAll, so the reply lookup
// skips mbAll and tells it apart by its button object instead.
constexpr ButtonMap kButtons[] = {
    {mbOK, QMessageBox::Ok},           {mbYes, QMessageBox::Yes},
    {mbNo, QMessageBox::No},           {mbCancel, QMessageBox::Cancel},
    {mbAbort, QMessageBox::Abort},     {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},   {mbAll, QMessageBox::YesToAll},
    {mbNoToAll, QMessageBox::NoToAll}, {mbYesToAll, QMessageBox::YesToAll},
};

QMessageBox::Icon QtIcon(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Information:
      return QMessageBox::Information;
    case TMsgIcon::Warning:
      return QMessageBox::Warning;
    case TMsgIcon::Error:
      return QMessageBox::Critical;
    case TMsgIcon::Question:
      return QMessageBox::Question;
    // None falls through to NoIcon below.
    case TMsgIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

// The progress form is built here only when a QApplication exists, since a widget cannot be made
// without one.
TQtHost::TQtHost() : previous_(SetHost(this)) {
  if (QApplication::instance() != nullptr) ProgForm();
}

TQtHost::~TQtHost() { SetHost(previous_); }

void TQtHost::ProcessEvents() { QCoreApplication::processEvents(); }

// Used when the caller gives an empty caption; None falls back to the program title.
QString TQtHost::DefaultCaption(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Information:
      return QStringLiteral("Information");
    case TMsgIcon::Warning:
      return QStringLiteral("Warning");
    case TMsgIcon::Error:
      return QStringLiteral("Error");
    case TMsgIcon::Question:
      return QStringLiteral("Confirm");
    case TMsgIcon::None:
      break;
  }
  return QString::fromLatin1(kAppTitle);
}

TMsgButton TQtHost::MessageBox(const std::string& text, TMsgIcon icon, TMsgButtons buttons,
                               const std::string& caption) {
  QMessageBox box(QApplication::activeWindow());
  box.setIcon(QtIcon(icon));
  box.setWindowTitle(caption.empty() ? DefaultCaption(icon) : QString::fromLatin1(caption));
  // Controller text is never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromLatin1(text));
  // "All" has no button of its own in Qt; it is shown as "Yes to All" with
  // our own caption, so the two are told apart by the button object.
  QAbstractButton* allButton = nullptr;
  for (const auto& b : kButtons) {
    if (!(buttons & b.ours)) continue;
    if (b.ours == mbAll) {
      allButton = box.addButton(QStringLiteral("All"), QMessageBox::AcceptRole);
    } else {
      box.addButton(b.qt);
    }
  }
  // No buttons asked for still gives one Ok. Pressing it matches no flag in `buttons`, so the
  // reply is FirstButton(mbNone).
  if (buttons == mbNone) box.addButton(QMessageBox::Ok);
  box.exec();
  if (allButton != nullptr && box.clickedButton() == allButton) return mbAll;
  // For example, mbYes|mbNo with No clicked gives QMessageBox::No, which maps back to mbNo.
  const auto clicked = box.standardButton(box.clickedButton());
  for (const auto& b : kButtons) {
    if (b.qt == clicked && (buttons & b.ours) && b.ours != mbAll) return b.ours;
  }
  // Closed with Escape or the close box: the box's own escape answer.
  if (buttons & mbCancel) return mbCancel;
  if (buttons & mbNo) return mbNo;
  return FirstButton(buttons);
}

std::optional<std::string> TQtHost::InputBox(const std::string& caption, const std::string& prompt,
                                             const std::string& value) {
  bool ok = false;
  const QString text = QInputDialog::getText(
      QApplication::activeWindow(), QString::fromLatin1(caption), QString::fromLatin1(prompt),
      QLineEdit::Normal, QString::fromLatin1(value), &ok);
  // Cancel gives nullopt, while OK on an empty field gives an empty string. Text goes both ways as
  // Latin-1.
  if (!ok) return std::nullopt;
  return text.toLatin1().toStdString();
}

TProgForm& TQtHost::ProgForm() {
  if (!progForm_) progForm_ = std::make_unique<TProgForm>();
  return *progForm_;
}

void TQtHost::ShowProgress(TTerminal* terminal, int total, const std::string& caption, int mode) {
  ProgForm().ShowProgress(terminal, total, caption, mode);
}

void TQtHost::HideProgress() {
  if (progForm_) progForm_->HideProgress();
}

void TQtHost::SetProgressCaption(const std::string& caption) {
  if (progForm_) progForm_->SetCaption(caption);
}

void TQtHost::AddStepsDone(int steps) { ProgForm().AddStepsDone(steps); }

// 0 before any progress has been shown.
int TQtHost::StepsDone() const { return progForm_ ? progForm_->StepsDone() : 0; }

}  // namespace rr
