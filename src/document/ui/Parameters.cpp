#include "document/ui/Parameters.h"

#include "document/TextTransfer.h"

namespace rr {

TParameters::TParameters(TDocumentServices services, QWidget* parent)
    : TTextEdit(std::move(services), parent) {
  setObjectName(QStringLiteral("Parameters"));
  setWindowTitle(QStringLiteral("Parameters"));
}

void TParameters::Upload(TTerminal& terminal, const std::string& controllerFile) {
  UploadText(terminal, ParametersFileName(terminal, controllerFile));
}

void TParameters::Download(TTerminal& terminal, const std::string& /*controllerFile*/) {
  DownloadParameters(terminal, Lines());
}

}  // namespace rr
