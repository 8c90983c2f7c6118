// What idle terminal windows cost: the main window with 1 and with 50
// terminals connected to controller simulators over loopback TCP, and with
// 10 terminals whose connection failed (a TCP preset to a loopback port
// where nothing listens), each left alone for a while. Printed: the CPU
// time of the process (user and system) as a share of one core, and how
// often the process was woken. The main window alone is the reference.
//
//   REZEDAD_BENCH_IDLE_SECONDS   length of each phase (default 30)
//   REZEDAD_BENCH_QUICK          any value but 0: 3 s phases
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Measure.h"
#include "UiBench.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "terminal/ui/TerminalForm.h"

namespace {

using rr::bench::Clock;
using rr::bench::Seconds;

// A loopback port that refuses connections for as long as this object
// lives: bound, so no one else gets it, and never listening.
class TClosedPort {
 public:
  TClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      throw std::runtime_error("no loopback port");
    }
    port_ = ntohs(a.sin_port);
  }
  ~TClosedPort() { ::close(fd_); }
  TClosedPort(const TClosedPort&) = delete;
  TClosedPort& operator=(const TClosedPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct TIdle {
  double CpuPercent = 0;
  double WakeupsPerSecond = 0;
};

// Lets the program sit for `seconds` and measures it.
TIdle MeasureIdle(double seconds) {
  // Whatever the connects set going (replies, progress hiding, a first
  // status tick) settles first.
  rr::bench::RunEventLoopFor(1500);
  const double cpu0 = rr::bench::CpuSeconds();
  const long switches0 = rr::bench::VoluntarySwitches();
  const auto t0 = Clock::now();
  rr::bench::RunEventLoopFor(static_cast<int>(seconds * 1000));
  const double wall = Seconds(Clock::now() - t0);
  return {100.0 * (rr::bench::CpuSeconds() - cpu0) / wall,
          static_cast<double>(rr::bench::VoluntarySwitches() - switches0) / wall};
}

void Print(const char* what, const TIdle& idle, const char* goal) {
  std::printf("  %-44s %8.3f %% of a core, %7.1f wake-ups/s  %s\n", what, idle.CpuPercent,
              idle.WakeupsPerSecond, goal);
  std::fflush(stdout);
}

// Connected terminals, one simulator each (a simulator serves one client).
int ConnectedPhase(rr::bench::TBenchHost& host, int count, double seconds, TIdle& result) {
  std::vector<std::unique_ptr<rr::test::TSimulator>> sims;
  for (int i = 0; i < count; ++i) {
    sims.push_back(std::make_unique<rr::test::TSimulator>(rr::test::TSimulator::TTransport::Tcp,
                                                          std::vector<std::string>{"--no-ftp"}));
  }
  rr::test::TTempDir dir;
  auto form = rr::bench::ShowMainForm(host, dir.Path());
  int online = 0;
  for (int i = 0; i < count; ++i) {
    rr::TTerminalForm* terminal = form->CreateTerminal();
    if (terminal->Connect("Idle" + std::to_string(i + 1),
                          sims[static_cast<std::size_t>(i)]->TcpPreset(), false)) {
      ++online;
    }
  }
  if (online != count) {
    std::fprintf(stderr, "only %d of %d terminals connected\n", online, count);
    return 1;
  }
  result = MeasureIdle(seconds);
  host.SetConfiguration(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  rr::bench::UseOffscreenPlatform();
  rr::TApplication app(argc, argv);
  rr::bench::TBenchHost host;
  const double seconds = rr::bench::Knob("REZEDAD_BENCH_IDLE_SECONDS", 30, 3);
  std::printf("idle: %.0f s per phase, CPU of this process (user + system)\n", seconds);

  {
    rr::test::TTempDir dir;
    auto form = rr::bench::ShowMainForm(host, dir.Path());
    Print("main window alone", MeasureIdle(seconds), "(reference)");
    host.SetConfiguration(nullptr);
  }

  TIdle idle;
  if (ConnectedPhase(host, 1, seconds, idle) != 0) return 1;
  Print("1 connected terminal", idle, "(goal < 0.1 %)");
  if (ConnectedPhase(host, 50, seconds, idle) != 0) return 1;
  Print("50 connected terminals", idle, "(goal < 1 %)");

  {
    constexpr int kFailed = 10;
    TClosedPort closed;
    const std::string preset = "TCP/IP,127.0.0.1," + std::to_string(closed.Port());
    rr::test::TTempDir dir;
    auto form = rr::bench::ShowMainForm(host, dir.Path());
    int online = 0;
    for (int i = 0; i < kFailed; ++i) {
      if (form->CreateTerminal()->Connect("Failed" + std::to_string(i + 1), preset, false)) {
        ++online;
      }
    }
    if (online != 0) {
      std::fprintf(stderr, "a connection to a closed port succeeded\n");
      return 1;
    }
    Print("10 terminals whose connection failed", MeasureIdle(seconds),
          "(goal: 0 beyond the status ticks, at most 10 wake-ups/s)");
    host.SetConfiguration(nullptr);
  }
  if (host.Messages() > 0) std::printf("  (%d message boxes were answered)\n", host.Messages());
  return 0;
}
