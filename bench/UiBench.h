#pragma once

// The windows of the program as the benchmarks drive them: its application
// object and host, a main window on a configuration of its own, and ways to
// let the event loop run for a while without adding anything to it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/Application.h"
#include "app/ui/MainForm.h"
#include "app/ui/QtHost.h"
#include "config/Configuration.h"
#include "terminal/ui/ProgForm.h"

namespace rr::bench {

// The program's own host, except that a message box does not wait for a
// user: it is noted on standard error and takes the first button, so that
// a benchmark never stops on one (and says when the program asked).
class TBenchHost : public TQtHost {
 public:
  TMsgButton MessageBox(const std::string& text, TMsgIcon /*icon*/, TMsgButtons buttons,
                        const std::string& /*caption*/ = {}) override {
    ++messages_;
    std::fprintf(stderr, "  (message box: %s)\n", text.c_str());
    return FirstButton(buttons);
  }
  std::optional<std::string> InputBox(const std::string& /*caption*/, const std::string& /*prompt*/,
                                      const std::string& /*value*/) override {
    return std::nullopt;
  }
  int Messages() const { return messages_; }

 private:
  int messages_ = 0;
};

// The offscreen platform unless the caller chose one: the benchmarks run
// without a display.
inline void UseOffscreenPlatform() { ::setenv("QT_QPA_PLATFORM", "offscreen", 0); }

// Ties the main window to the host as the program's start does.
inline void AttachMainForm(TBenchHost& host, TMainForm& form) {
  host.SetConfiguration(&form.Configuration());
  QObject::connect(&host.ProgForm(), &TProgForm::Shown, &form, [&form] { form.SetBusy(true); });
  QObject::connect(&host.ProgForm(), &TProgForm::Hidden, &form, [&form] { form.SetBusy(false); });
}

// A main window on the configuration in `appPath` (written with the defaults
// when missing), shown, with its first-show work done: the state in which
// the program waits for the user.
inline std::unique_ptr<TMainForm> ShowMainForm(TBenchHost& host, const std::string& appPath) {
  host.SetAppPath(appPath);
  auto form = std::make_unique<TMainForm>(appPath, TConfiguration::Open(appPath, {}));
  AttachMainForm(host, *form);
  form->show();
  while (!form->CanQuit()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return form;
}

// Runs the event loop for `ms` milliseconds: one timer that fires once at
// the end, nothing else.
inline void RunEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace rr::bench
