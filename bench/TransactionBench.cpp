// The command transaction against the controller simulator on loopback:
// round trips through a terminal against the same exchanges made by a
// minimal client, and the CPU an idle terminal and a silent wait cost.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "MinimalClient.h"
#include "support/Simulator.h"
#include "terminal/Terminal.h"

namespace {

using rr::bench::Clock;
using rr::bench::CpuSeconds;
using rr::bench::Seconds;

}  // namespace

int main() {
  // One simulator each: a simulator serves one client at a time, and two
  // alike processes give both sides the same peer.
  rr::test::TSimulator sim(rr::test::TSimulator::TTransport::Tcp);
  rr::test::TSimulator baselineSim(rr::test::TSimulator::TTransport::Tcp);
  rr::TTerminal terminal;
  if (!terminal.Connect("bench", sim.TcpPreset(), false)) {
    std::fprintf(stderr, "the simulator did not answer\n");
    return 1;
  }
  rr::bench::TMinimalClient client(baselineSim.Port());

  // Rounds alternate so that drift of the machine hits both sides alike;
  // the median of the rounds' ratios keeps one disturbed round from
  // deciding the result.
  constexpr int kRounds = 21;
  constexpr int kPerRound = 250;
  Clock::duration baseline{};
  Clock::duration ours{};
  std::vector<double> ratios;
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    for (int i = 0; i < kPerRound; ++i) client.RoundTrip("RFV\r");
    auto t1 = Clock::now();
    for (int i = 0; i < kPerRound; ++i) {
      if (!terminal.SendCommand("RFV\r").Accepted()) ++failures;
    }
    auto t2 = Clock::now();
    baseline += t1 - t0;
    ours += t2 - t1;
    ratios.push_back(Seconds(t2 - t1) / Seconds(t1 - t0));
  }
  std::sort(ratios.begin(), ratios.end());
  constexpr int kTotal = kRounds * kPerRound;
  std::printf("round trips: %d each\n", kTotal);
  std::printf("  minimal client  %8.1f us per command\n", Seconds(baseline) * 1e6 / kTotal);
  std::printf("  SendCommand     %8.1f us per command (%d failed)\n", Seconds(ours) * 1e6 / kTotal,
              failures);
  std::printf("  ratio           %8.3f median of %d rounds, %.3f overall (goal <= 1.10)\n",
              ratios[ratios.size() / 2], kRounds, Seconds(ours) / Seconds(baseline));

  // An idle, connected terminal: the 10 ms poll for ten seconds.
  {
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::seconds(10)) {
      terminal.PollIncoming();
      ::poll(nullptr, 0, 10);
    }
    const double cpu = CpuSeconds() - cpu0;
    std::printf("idle terminal, 10 ms poll for 10 s: %.3f s CPU = %.2f %% of one core\n", cpu,
                100.0 * cpu / Seconds(Clock::now() - t0));
  }

  // A silent controller: one ReadUntil of 2 s, with and without events.
  if (!sim.Control("silent on")) return 1;
  for (bool pump : {false, true}) {
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    const std::string got = terminal.Link()->ReadUntil(2000, pump);
    const double cpu = CpuSeconds() - cpu0;
    std::printf("silent ReadUntil(2000, %s): %.3f s wall, %.4f s CPU = %.2f %% of one core%s\n",
                pump ? "events" : "no events", Seconds(Clock::now() - t0), cpu,
                100.0 * cpu / Seconds(Clock::now() - t0), got.empty() ? "" : " (got bytes!)");
  }
  return failures == 0 ? 0 : 1;
}
