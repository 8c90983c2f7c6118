// Start-up: the time from opening the configuration to the main window in
// its first shown state (shown, first-show work done, waiting for the
// user), with the default configuration and with one holding 20,000
// connection presets (Port1 ... Port20000, about 500 KB). Each start runs in
// a fresh process of its own, as the program's start does; the application
// object is made before the clock starts and timed apart.
//
//   REZEDAD_BENCH_RUNS    starts per configuration (default 5)
//   (internal) --start FOLDER   one start, its times on standard output
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Measure.h"
#include "UiBench.h"
#include "config/Configuration.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using rr::bench::Clock;
using rr::bench::Median;
using rr::bench::Seconds;

constexpr int kManyPresets = 20000;

// One start in this process: application, then configuration and main
// window until the first shown state.
int StartOnce(int argc, char** argv, const std::string& folder) {
  const auto a0 = Clock::now();
  rr::TApplication app(argc, argv);
  rr::bench::TBenchHost host;
  const auto t0 = Clock::now();
  host.SetAppPath(folder);
  auto configuration = rr::TConfiguration::Open(folder, {});
  const auto t1 = Clock::now();
  rr::TMainForm form(folder, std::move(configuration));
  rr::bench::AttachMainForm(host, form);
  const auto t2 = Clock::now();
  form.show();
  while (!form.CanQuit()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const auto t3 = Clock::now();
  std::printf("%.6f %.6f %.6f %.6f %zu\n", Seconds(t0 - a0), Seconds(t1 - t0), Seconds(t2 - t1),
              Seconds(t3 - t2), form.Configuration().Presets().size());
  host.SetConfiguration(nullptr);
  return host.Messages() == 0 ? 0 : 1;
}

struct TStart {
  double Application = 0;
  double Configuration = 0;
  double MainWindow = 0;
  double Shown = 0;
  std::size_t Presets = 0;
  double Total() const { return Configuration + MainWindow + Shown; }
};

// Runs this program with "--start folder" and reads its figures.
bool StartChild(const std::string& folder, TStart& start) {
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe";
  std::string flag = "--start";
  std::string where = folder;
  char* args[] = {self.data(), flag.data(), where.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, args, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return false;
  }
  std::istringstream in(text);
  return static_cast<bool>(in >> start.Application >> start.Configuration >> start.MainWindow >>
                           start.Shown >> start.Presets);
}

// The default file with its presets replaced by Port1 ... Port<count>.
std::string WithPresets(const std::string& defaults, int count) {
  std::istringstream in(defaults);
  std::ostringstream out;
  std::string line;
  bool written = false;
  while (std::getline(in, line)) {
    const bool preset =
        line.compare(0, 4, "Port") == 0 && line.size() > 4 && line[4] >= '0' && line[4] <= '9';
    if (!preset) {
      out << line << '\n';
      continue;
    }
    if (written) continue;
    written = true;
    for (int n = 1; n <= count; ++n) {
      out << "Port" << n << "=COM" << (n - 1) % 8 + 1 << ',' << (n % 2 == 1 ? 9600 : 38400)
          << ",8,1\r\n";
    }
  }
  return out.str();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  rr::bench::UseOffscreenPlatform();
  if (argc == 3 && std::strcmp(argv[1], "--start") == 0) return StartOnce(argc, argv, argv[2]);

  const int runs = static_cast<int>(rr::bench::Knob("REZEDAD_BENCH_RUNS", 5, 5));
  // The default configuration as a first start writes it, then read by
  // every start measured.
  rr::test::TTempDir defaults;
  rr::TConfiguration::Open(defaults.Path(), {});
  rr::test::TTempDir many;
  const std::string manyText = WithPresets(ReadAll(defaults.File("REZedad.ini")), kManyPresets);
  many.Write("REZedad.ini", manyText);

  std::printf(
      "start-up: configuration and main window to the first shown state, median of %d"
      " starts, each in a fresh process\n",
      runs);
  const struct {
    const char* name;
    const rr::test::TTempDir& dir;
  } cases[] = {{"default configuration", defaults}, {"20,000 presets", many}};
  double defaultTotal = 0;
  for (const auto& c : cases) {
    std::vector<double> total, config, window, shown, application;
    std::size_t presets = 0;
    for (int run = 0; run < runs; ++run) {
      TStart start;
      if (!StartChild(c.dir.Path(), start)) {
        std::fprintf(stderr, "a start with the %s failed\n", c.name);
        return 1;
      }
      total.push_back(start.Total());
      config.push_back(start.Configuration);
      window.push_back(start.MainWindow);
      shown.push_back(start.Shown);
      application.push_back(start.Application);
      presets = start.Presets;
    }
    const long bytes = static_cast<long>(ReadAll(c.dir.File("REZedad.ini")).size());
    std::printf("  %s (%zu presets, %ld KB)\n", c.name, presets, bytes / 1000);
    std::printf("    to the first shown state %8.1f ms (goal < 1000 ms)\n", Median(total) * 1e3);
    std::printf("    of which configuration   %8.1f ms, main window %.1f ms, showing %.1f ms\n",
                Median(config) * 1e3, Median(window) * 1e3, Median(shown) * 1e3);
    std::printf("    application object       %8.1f ms before, not counted\n",
                Median(application) * 1e3);
    if (defaultTotal == 0) {
      defaultTotal = Median(total);
    } else {
      std::printf("  20,000 presets against the default: ratio %.2f (goal <= 2)\n",
                  Median(total) / defaultTotal);
    }
  }
  return 0;
}
