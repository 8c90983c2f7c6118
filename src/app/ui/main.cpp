#include <QApplication>
#include <exception>
#include <string>
#include <vector>

#include "app/AppPath.h"
#include "app/Configuration.h"
#include "app/ui/MainForm.h"
#include "common/Constants.h"
#include "common/Errors.h"
#include "common/ui/QtHost.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("REZedad"));

  rr::TQtHost host;
  const std::string appPath = rr::ResolveAppPath();
  host.SetAppPath(appPath);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  std::unique_ptr<rr::TConfiguration> configuration;
  try {
    configuration = rr::TConfiguration::Open(appPath, arguments);
  } catch (const std::exception& e) {
    // Without its configuration the program has no presets and no
    // profiles; say why and stop rather than run half-blind.
    host.MessageBox(std::string("The configuration cannot be opened.\n") + e.what(),
                    rr::TMsgIcon::Error, rr::mbOK);
    return 1;
  }

  rr::TMainForm mainForm(appPath, std::move(configuration));
  host.SetConfiguration(&mainForm.Configuration());
  mainForm.show();
  const int result = QApplication::exec();
  host.SetConfiguration(nullptr);
  return result;
}
