// Upload and download of 100 stations of the QX7 profile against the
// controller simulator on loopback, against the same command lines sent to
// the same simulator by the minimal client: what the station transfer costs beyond the exchanges
// it cannot avoid.
#include <chrono>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MinimalClient.h"
#include "config/Configuration.h"
#include "common/Utils.h"
#include "stations/Stations.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "terminal/Terminal.h"

namespace {

using rr::bench::Clock;
using rr::bench::CpuSeconds;
using rr::bench::Seconds;



constexpr int kStations = 100;
const char* const kProfile = "Ver_QX7;QX7P;QX7E;QX7PE";

// The command lines the simulator received since the last "history clear".
std::vector<std::string> History(rr::test::TSimulator& sim) {
  const std::string joined = sim.Query("history").value_or("");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= joined.size() && !joined.empty()) {
    const std::size_t bar = joined.find('|', start);
    lines.push_back(joined.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return lines;
}

Clock::duration Replay(rr::bench::TMinimalClient& client, const std::vector<std::string>& lines) {
  const auto t0 = Clock::now();
  for (const std::string& line : lines) client.RoundTrip(line + "\r");
  return Clock::now() - t0;
}

}  // namespace

int main() {
  rr::test::TTempDir dir;
  const auto config = rr::TConfiguration::Open(dir.Path(), {});
  rr::test::TSimulator sim(rr::test::TSimulator::TTransport::Tcp, {"--no-ftp"});
  rr::TTerminal terminal;
  if (!terminal.Connect("bench", sim.TcpPreset(), false)) {
    std::fprintf(stderr, "the simulator did not answer\n");
    return 1;
  }
  terminal.ProfileKey = kProfile;
  terminal.AxisList = config->ReadProfileKey(kProfile, "Axis");

  rr::TStationsObject stations(*config, kProfile);
  for (int i = 1; i <= kStations; ++i) {
    stations.AddStation("ST" + std::to_string(i));
    stations.SetDefaults(i - 1);
    stations.SetValue(i - 1, 0, std::to_string(1000 + i), 1, 1);
  }
  // Once untimed, so that both controllers hold the stations.
  stations.Download(terminal);
  sim.Control("history clear");

  // Both sides talk to the same simulator, one after the other, so that
  // neither gets a livelier peer; rounds repeat the pair.
  constexpr int kRounds = 7;
  std::vector<double> ratios;
  Clock::duration up{}, down{}, baseUp{}, baseDown{};
  double cpu = 0;
  double baseCpu = 0;
  std::size_t upCommands = 0;
  std::size_t downCommands = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0 && !terminal.Connect("bench", sim.TcpPreset(), false)) {
      std::fprintf(stderr, "the simulator did not answer again\n");
      return 1;
    }
    sim.Control("history clear");
    double c0 = CpuSeconds();
    auto t0 = Clock::now();
    stations.Upload(terminal);
    const Clock::duration roundUp = Clock::now() - t0;
    cpu += CpuSeconds() - c0;
    const std::vector<std::string> uploadLines = History(sim);

    sim.Control("history clear");
    c0 = CpuSeconds();
    t0 = Clock::now();
    stations.Download(terminal);
    const Clock::duration roundDown = Clock::now() - t0;
    cpu += CpuSeconds() - c0;
    const std::vector<std::string> downloadLines = History(sim);
    terminal.CloseLink();
    if (stations.Count() != kStations) {
      std::fprintf(stderr, "upload gave %d stations\n", stations.Count());
      return 1;
    }

    rr::bench::TMinimalClient client(sim.Port());
    c0 = CpuSeconds();
    const Clock::duration roundBaseUp = Replay(client, uploadLines);
    const Clock::duration roundBaseDown = Replay(client, downloadLines);
    baseCpu += CpuSeconds() - c0;
    up += roundUp;
    down += roundDown;
    baseUp += roundBaseUp;
    baseDown += roundBaseDown;
    ratios.push_back(Seconds(roundUp + roundDown) / Seconds(roundBaseUp + roundBaseDown));
    upCommands = uploadLines.size();
    downCommands = downloadLines.size();
  }
  std::printf("%d stations of %s, %zu parameters each, %d rounds\n", kStations, kProfile,
              stations.Rows.size(), kRounds);
  std::printf("  upload    %5zu commands: %8.3f s, minimal client %8.3f s, ratio %.3f\n",
              upCommands, Seconds(up), Seconds(baseUp), Seconds(up) / Seconds(baseUp));
  std::printf("  download  %5zu commands: %8.3f s, minimal client %8.3f s, ratio %.3f\n",
              downCommands, Seconds(down), Seconds(baseDown), Seconds(down) / Seconds(baseDown));
  std::sort(ratios.begin(), ratios.end());
  std::printf("  CPU of this process: %.3f s, minimal client %.3f s\n", cpu, baseCpu);
  std::printf("  both                          ratio %.3f overall, %.3f median of %d rounds"
              " (goal <= 1.15)\n",
              Seconds(up + down) / Seconds(baseUp + baseDown), ratios[ratios.size() / 2],
              kRounds);
  return 0;
}
