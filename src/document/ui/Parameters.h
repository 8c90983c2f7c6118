#pragma once

#include "document/ui/TextEdit.h"

namespace rr {

// The parameters window: the controller's parameters file, one controller
// command per line. Uploaded as a file, downloaded line by line.
class TParameters : public TTextEdit {
  Q_OBJECT

 public:
  static constexpr int kTag = 103;

  explicit TParameters(TDocumentServices services, QWidget* parent = nullptr);

  int Tag() const override { return kTag; }
  std::string KindTag() const override { return "parameters"; }

  void Upload(TTerminal& terminal, const std::string& controllerFile) override;
  void Download(TTerminal& terminal, const std::string& controllerFile) override;

 protected:
  QString SaveDialogTitle() const override { return QStringLiteral("Save Parameters As"); }
  QString SaveDialogFilter() const override {
    return QStringLiteral(
        "Parameters files (DAT)|*.dat|Text files (TXT)|*.txt|All files (*.*)|*.*");
  }
};

}  // namespace rr
