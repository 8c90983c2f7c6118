#include "app/ui/Application.h"

#include <exception>

#include "common/Errors.h"

namespace rr {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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
