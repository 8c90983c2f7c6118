// The command transaction against the controller simulator on loopback:
// SendCommand through a terminal against the same exchange made by a
// minimal client, in wall time, CPU time and system calls per command; and
// the CPU a silent wait costs.
//
//   REZEDAD_BENCH_RUNS   runs, each of 5,000 commands a side (default 5)
#include <cstdio>
#include <string>
#include <vector>

#include "Measure.h"
#include "MinimalClient.h"
#include "support/Simulator.h"
#include "terminal/Terminal.h"

namespace {

using rr::bench::Clock;
using rr::bench::CpuSeconds;
using rr::bench::Median;
using rr::bench::Seconds;
using rr::bench::TUsage;
using rr::bench::UsageNow;

constexpr int kCommandsPerRun = 5000;
constexpr int kBlock = 500;

struct TRun {
  double Wall = 0;  // ours / client
  double Cpu = 0;
  double Calls = 0;
  double OurMicroseconds = 0;  // per command
  double ClientMicroseconds = 0;
  double OurCpuMicroseconds = 0;
  double ClientCpuMicroseconds = 0;
  double OurCalls = 0;  // per command
  double ClientCalls = 0;
};

}  // namespace

int main() {
  // Both sides talk to the same simulator, one after the other: two
  // simulators may land on different processors and give one side the
  // livelier peer. A simulator serves one client at a time, so each block
  // connects its side first, untimed.
  rr::test::TSimulator sim(rr::test::TSimulator::TTransport::Tcp, {"--no-ftp"});
  rr::TTerminal terminal;
  // Opened after the simulator started: it counts this thread only.
  const rr::bench::TSyscallCounter counter;
  const int runs = std::max(5, static_cast<int>(rr::bench::Knob("REZEDAD_BENCH_RUNS", 5, 5)));

  // Within a run the two sides alternate in blocks, each side first in
  // turn, so that drift of the machine hits both alike; the median of the
  // runs keeps one disturbed run from deciding the result.
  std::vector<TRun> results;
  int failures = 0;
  for (int run = 0; run < runs; ++run) {
    Clock::duration ourWall{};
    Clock::duration clientWall{};
    TUsage ours;
    TUsage theirs;
    for (int block = 0; block < kCommandsPerRun / kBlock; ++block) {
      for (int side = 0; side < 2; ++side) {
        if ((side + block) % 2 == 0) {
          rr::bench::TMinimalClient client(sim.Port());
          const TUsage u0 = UsageNow(counter);
          const auto t0 = Clock::now();
          for (int i = 0; i < kBlock; ++i) client.RoundTrip("RFV\r");
          clientWall += Clock::now() - t0;
          theirs += UsageNow(counter) - u0;
        } else {
          if (!terminal.Connect("bench", sim.TcpPreset(), false)) {
            std::fprintf(stderr, "the simulator did not answer\n");
            return 1;
          }
          const TUsage u0 = UsageNow(counter);
          const auto t0 = Clock::now();
          for (int i = 0; i < kBlock; ++i) {
            if (!terminal.SendCommand("RFV\r").Accepted()) ++failures;
          }
          ourWall += Clock::now() - t0;
          ours += UsageNow(counter) - u0;
          terminal.CloseLink();
        }
      }
    }
    TRun r;
    r.OurMicroseconds = Seconds(ourWall) * 1e6 / kCommandsPerRun;
    r.ClientMicroseconds = Seconds(clientWall) * 1e6 / kCommandsPerRun;
    r.OurCpuMicroseconds = ours.Cpu * 1e6 / kCommandsPerRun;
    r.ClientCpuMicroseconds = theirs.Cpu * 1e6 / kCommandsPerRun;
    r.OurCalls = ours.Calls / kCommandsPerRun;
    r.ClientCalls = theirs.Calls / kCommandsPerRun;
    r.Wall = Seconds(ourWall) / Seconds(clientWall);
    r.Cpu = ours.Cpu / theirs.Cpu;
    r.Calls = ours.Calls / theirs.Calls;
    results.push_back(r);
  }
  const auto values = [&results](double TRun::*field) {
    std::vector<double> all;
    for (const TRun& r : results) all.push_back(r.*field);
    return all;
  };
  const auto median = [&values](double TRun::*field) { return Median(values(field)); };
  const auto range = [&values](double TRun::*field) { return rr::bench::RunRange(values(field)); };

  std::printf("transaction: %d commands a side per run, medians of %d runs (%d failed)\n",
              kCommandsPerRun, runs, failures);
  std::printf("  wall per command     SendCommand %8.1f us, minimal client %8.1f us\n",
              median(&TRun::OurMicroseconds), median(&TRun::ClientMicroseconds));
  std::printf("  wall ratio           %8.3f (goal <= 1.10; %s)\n", median(&TRun::Wall),
              range(&TRun::Wall).c_str());
  std::printf("  CPU per command      SendCommand %8.1f us, minimal client %8.1f us\n",
              median(&TRun::OurCpuMicroseconds), median(&TRun::ClientCpuMicroseconds));
  std::printf("  CPU ratio            %8.3f (goal <= 1.10; %s)\n", median(&TRun::Cpu),
              range(&TRun::Cpu).c_str());
  if (counter.Available()) {
    std::printf("  system calls/command SendCommand %8.2f, minimal client %8.2f\n",
                median(&TRun::OurCalls), median(&TRun::ClientCalls));
    std::printf("  system calls ratio   %8.3f (goal <= 1.10; %s)\n", median(&TRun::Calls),
                range(&TRun::Calls).c_str());
  } else {
    std::printf("  system calls         not counted: %s\n", counter.Why().c_str());
  }

  // A silent controller: one ReadUntil of 2 s, with and without events.
  if (!terminal.Connect("bench", sim.TcpPreset(), false) || !sim.Control("silent on")) return 1;
  for (bool pump : {false, true}) {
    const double cpu0 = CpuSeconds();
    const double calls0 = counter.Count();
    const auto t0 = Clock::now();
    const std::string got = terminal.Link()->ReadUntil(2000, pump);
    const double wall = Seconds(Clock::now() - t0);
    const double cpu = CpuSeconds() - cpu0;
    const double calls = counter.Count() - calls0;
    std::printf(
        "silent ReadUntil(2000, %s): %.3f s wall, %.2f %% of a core, %.0f system calls"
        " (goal < 1 %%)%s\n",
        pump ? "events" : "no events", wall, 100.0 * cpu / wall, calls,
        got.empty() ? "" : " (got bytes!)");
  }
  return failures == 0 ? 0 : 1;
}
