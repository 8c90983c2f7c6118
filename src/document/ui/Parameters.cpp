/*
 * A parameters window built on the text window: upload first gets a file name from
 * ParametersFileName and closes the window when none comes, and download sends the editor's lines
 * through DownloadParameters without using the controller file name.
 */
#include "document/ui/Parameters.h"

#include "document/TextTransfer.h"

namespace rr {

TParameters::TParameters(TDocumentServices services, QWidget* parent)
    : TTextEdit(std::move(services), parent) {
  setObjectName(QStringLiteral("Parameters"));
  setWindowTitle(QStringLiteral("Parameters"));
}

void TParameters::Upload(TTerminal& terminal, const std::string& controllerFile) {
  const std::optional<std::string> fileName = ParametersFileName(terminal, controllerFile);
  // Without a name there is nothing to upload, so the window goes as it does after a failed
  // transfer.
  if (!fileName) {
    CloseAfterFailedUpload();
    return;
  }
  UploadText(terminal, *fileName);
}

void TParameters::Download(TTerminal& terminal, const std::string& /*controllerFile*/) {
  DownloadParameters(terminal, Lines());
}

}  // namespace rr
