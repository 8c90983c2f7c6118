#include "app/ui/Application.h"

#include <QProxyStyle>
#include <exception>

#include "common/Errors.h"

namespace rr {

namespace {

// The platform's style, with plain dialog buttons: the pictures some styles
// put on OK and Cancel clash with every other button of the program.
class TAppStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setStyle(new TAppStyle);  // the application owns it
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportHandlerError(error);
  } catch (...) {
    ReportHandlerError();
  }
  return false;
}

}  // namespace rr
