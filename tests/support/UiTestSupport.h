#pragma once

// Helpers of the widget tests: files written by the program, and modal
// dialogs driven while they run.
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace rr::test {

// The whole file, or empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `action` once `dialog` shows (it is about to run modally).
inline void WhenShown(QWidget* dialog, std::function<void()> action) {
  auto* timer = new QTimer(dialog);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, dialog, [dialog, timer, action] {
    if (!dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start();
}

}  // namespace rr::test
