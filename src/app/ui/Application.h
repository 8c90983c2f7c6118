#pragma once

#include <QApplication>

namespace rr {

// The program's application object. Every event the program handles passes
// through notify(): an error that leaves a handler ends that handler only,
// is shown in an error box, and the event loop goes on.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace rr
