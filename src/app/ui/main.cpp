#include <QApplication>
#include <QFileInfo>
#include <QPrinterInfo>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/AppPath.h"
#include "app/ui/AboutBox.h"
#include "app/ui/Application.h"
#include "app/ui/MainForm.h"
#include "app/ui/QtHost.h"
#include "automation/DdeServer.h"
#include "automation/ui/DBusServer.h"
#include "common/Constants.h"
#include "common/Errors.h"
#include "common/Utils.h"
#include "common/ui/AppIcons.h"
#include "config/Configuration.h"
#include "document/ui/TextEdit.h"
#include "terminal/ui/ProgForm.h"
#include "terminal/ui/TerminalForm.h"

int main(int argc, char* argv[]) {
  rr::TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("REZedad"));
  // The menu entry of the installed program: window and entry share the icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("REZedad"));
  QApplication::setWindowIcon(rr::AppIcon());

  // The about box stands in as the splash window while the main window is
  // made; it goes away once the main window is up.
  auto splash = std::make_unique<rr::TAboutBox>();
  splash->show();
  QApplication::processEvents();

  rr::TQtHost host;
  const std::string appPath = rr::ResolveAppPath();
  host.SetAppPath(appPath);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  std::unique_ptr<rr::TConfiguration> configuration;
  try {
    configuration = rr::TConfiguration::Open(appPath, arguments);
  } catch (const std::exception& e) {
    splash.reset();
    // Without its configuration the program has no presets and no
    // profiles; say why and stop rather than run half-blind.
    host.MessageBox(std::string("The configuration cannot be opened.\n") + e.what(),
                    rr::TMsgIcon::Error, rr::mbOK);
    return 1;
  }

  rr::TMainForm mainForm(appPath, std::move(configuration));
  host.SetConfiguration(&mainForm.Configuration());
  // While the progress dialog is up a transfer or a connection is running.
  QObject::connect(&host.ProgForm(), &rr::TProgForm::Shown, &mainForm,
                   [&mainForm] { mainForm.SetBusy(true); });
  QObject::connect(&host.ProgForm(), &rr::TProgForm::Hidden, &mainForm,
                   [&mainForm] { mainForm.SetBusy(false); });
  host.SetTraceTarget([&mainForm](const std::string& line) {
    if (rr::TTerminalForm* terminal = mainForm.CurrentTerminal()) terminal->Trace(line);
  });
  mainForm.SetNoPrinter(QPrinterInfo::defaultPrinter().isNull());

  // The automation server, for as long as the main window lives.
  rr::TDdeHooks hooks;
  hooks.CurrentTerminal = [&mainForm]() -> rr::TTerminal* {
    rr::TTerminalForm* terminal = mainForm.CurrentTerminal();
    return terminal != nullptr ? &terminal->Terminal() : nullptr;
  };
  hooks.NewMacro = [&mainForm] { mainForm.NewMacro(); };
  hooks.NewParameters = [&mainForm] { mainForm.NewParameters(); };
  hooks.UploadMacro = [&mainForm](rr::TTerminal& terminal) {
    return mainForm.NewMacro()->UploadFromController(terminal, rr::TTextEdit::kMacroFile);
  };
  rr::TDdeServer automation(hooks);
  // Tests that run the program in real time wait less for endless motions.
  if (const char* limit = std::getenv("REZEDAD_TEST_MOTION_LIMIT_MS")) {
    const int ms = rr::SafeStrToInt(limit);
    if (ms > 0) automation.MotionLimitMs = ms;
  }
  rr::TDBusServer bus(automation);
  const QString serviceName = QStringLiteral("dde.") +
                              QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  QString busError;
  if (!bus.Start(serviceName, busError)) {
    std::cerr << "REZedad: running without the automation server: " << busError.toStdString()
              << std::endl;
  }
  mainForm.show();
  splash.reset();
  const int result = QApplication::exec();
  host.SetTraceTarget(nullptr);
  host.SetConfiguration(nullptr);
  return result;
}
