// How soon text from the controller shows: a terminal window connected to
// the controller simulator over loopback TCP; the simulator is told to say
// a line ("say"), and the time runs until the window's view shows it. The
// samples start at random moments, so that any periodic work of the window
// is met at every phase. The clock starts before the control command is
// given, so each sample also holds the control channel's round trip,
// printed alone for reference.
//
//   REZEDAD_BENCH_SAMPLES   samples (default 1000)
//   REZEDAD_BENCH_QUICK     any value but 0: 200 samples
#include <QPlainTextEdit>
#include <QTextBlock>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Measure.h"
#include "UiBench.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "terminal/ui/TerminalForm.h"

namespace {

using rr::bench::Clock;
using rr::bench::Median;
using rr::bench::Percentile;
using rr::bench::Seconds;

// Whether the last lines of the view hold `marker` whole.
bool Shows(const QPlainTextEdit& view, const QString& marker) {
  QTextBlock block = view.document()->lastBlock();
  for (int i = 0; i < 3 && block.isValid(); ++i, block = block.previous()) {
    if (block.text().contains(marker)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  rr::bench::UseOffscreenPlatform();
  rr::TApplication app(argc, argv);
  rr::bench::TBenchHost host;
  const int samples = static_cast<int>(rr::bench::Knob("REZEDAD_BENCH_SAMPLES", 1000, 200));

  rr::test::TSimulator sim(rr::test::TSimulator::TTransport::Tcp, {"--no-ftp"});
  rr::test::TTempDir dir;
  auto form = rr::bench::ShowMainForm(host, dir.Path());
  rr::TTerminalForm* terminal = form->CreateTerminal();
  if (!terminal->Connect("Reaction", sim.TcpPreset(), false)) {
    std::fprintf(stderr, "the simulator did not answer\n");
    return 1;
  }
  rr::bench::RunEventLoopFor(500);
  QPlainTextEdit& view = *terminal->OutputView();

  // The view tells when its text changed; the sample ends at the change
  // that shows the whole marker.
  QEventLoop loop;
  QString marker;
  bool waiting = false;
  Clock::time_point shown;
  QObject::connect(&view, &QPlainTextEdit::textChanged, &loop, [&] {
    if (waiting && Shows(view, marker)) {
      shown = Clock::now();
      waiting = false;
      loop.quit();
    }
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(0, 20);
  std::vector<double> delays;
  std::vector<double> controlTrips;
  int missed = 0;
  for (int i = 0; i < samples; ++i) {
    rr::bench::RunEventLoopFor(pause(random));
    char text[16];
    std::snprintf(text, sizeof text, "R%06d", i);
    marker = QString::fromLatin1(text);
    waiting = true;
    const auto t0 = Clock::now();
    if (!sim.Control(std::string("say ") + text)) {
      std::fprintf(stderr, "the simulator refused to say: %s\n", sim.LastAnswer().c_str());
      return 1;
    }
    const auto t1 = Clock::now();
    controlTrips.push_back(Seconds(t1 - t0) * 1e3);
    // Already shown while the control command ran? Only events show text,
    // and none ran meanwhile; the loop runs until the view changes.
    guard.start(2000);
    if (waiting) loop.exec();
    guard.stop();
    if (waiting) {
      waiting = false;
      ++missed;
      continue;
    }
    delays.push_back(Seconds(shown - t0) * 1e3);
  }

  std::printf("reaction: %d samples, from \"say\" to the line in the view (%d not shown in 2 s)\n",
              samples, missed);
  std::printf("  median            %8.3f ms (goal < 10 ms)\n", Median(delays));
  std::printf("  99th percentile   %8.3f ms (goal < 10 ms)\n", Percentile(delays, 0.99));
  std::printf("  longest           %8.3f ms\n", Percentile(delays, 1.0));
  std::printf("  control channel round trip, included above: median %.3f ms\n",
              Median(controlTrips));
  host.SetConfiguration(nullptr);
  return missed == 0 ? 0 : 1;
}
