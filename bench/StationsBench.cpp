// Upload and download of 100 stations of the QX7 profile against the
// controller simulator on loopback, against the same command lines sent to
// the same simulator by the minimal client: what the station transfer costs
// beyond the exchanges it cannot avoid, in wall time, CPU time and system
// calls.
//
//   REZEDAD_BENCH_RUNS   rounds of upload and download (default 7, at least 5)
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Measure.h"
#include "MinimalClient.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "stations/Stations.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "terminal/Terminal.h"

namespace {

using rr::bench::Clock;
using rr::bench::Median;
using rr::bench::Seconds;
using rr::bench::TUsage;
using rr::bench::UsageNow;

constexpr int kStations = 100;
const char* const kProfile = "Ver_QX7;QX7P;QX7E;QX7PE";

// The command lines the simulator received since the last "history clear".
std::vector<std::string> History(rr::test::TSimulator& sim) {
  // The simulator answers with the received lines joined by '|'. A missing reply becomes an empty
  // string and yields no lines; "A|B" yields {"A", "B"}.
  const std::string joined = sim.Query("history").value_or("");
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The empty check makes an empty history give no lines at all, not one empty line.
  while (start <= joined.size() && !joined.empty()) {
    const std::size_t bar = joined.find('|', start);
    // On the last piece, bar is npos, so the length is huge and substr takes the rest of the
    // string.
    lines.push_back(joined.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return lines;
}

// Each line is sent with the carriage return the history stripped, and waits for its reply before
// the next, as the transfer does.
void Replay(rr::bench::TMinimalClient& client, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) client.RoundTrip(line + "\r");
}

struct TRound {
  // Each field is a ratio of the transfer's cost to the minimal client's cost in the same round.
  // 1.0 means no overhead.
  double Wall = 0;  // ours / client, both directions
  double Cpu = 0;
  double Calls = 0;
};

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

  // Station i is named "ST" followed by i and gets 1000 + i in its first parameter, so ST1 holds
  // 1001. That lets the upload be checked against known contents.
  rr::TStationsObject stations(*config, kProfile);
  for (int i = 1; i <= kStations; ++i) {
    stations.AddStation("ST" + std::to_string(i));
    stations.SetDefaults(i - 1);
    stations.SetValue(i - 1, 0, std::to_string(1000 + i), 1, 1);
  }
  // Once untimed, so that both controllers hold the stations.
  stations.Download(terminal);
  // The untimed download's commands must not appear in the first round's history.
  sim.Control("history clear");
  // Opened after the simulator started: it counts this thread only.
  const rr::bench::TSyscallCounter counter;

  // Both sides talk to the same simulator, one after the other, so that
  // neither gets a livelier peer; rounds repeat the pair.
  const int rounds = std::max(5, static_cast<int>(rr::bench::Knob("REZEDAD_BENCH_RUNS", 7, 5)));
  std::vector<TRound> results;
  Clock::duration up{}, down{}, baseUp{}, baseDown{};
  TUsage ours;
  TUsage theirs;
  std::size_t upCommands = 0;
  std::size_t downCommands = 0;
  for (int round = 0; round < rounds; ++round) {
    // The first round uses the connection opened above. Each later round reconnects, because every
    // round closes the link after its download.
    if (round > 0 && !terminal.Connect("bench", sim.TcpPreset(), false)) {
      std::fprintf(stderr, "the simulator did not answer again\n");
      return 1;
    }
    sim.Control("history clear");
    TUsage u0 = UsageNow(counter);
    auto t0 = Clock::now();
    stations.Upload(terminal);
    const Clock::duration roundUp = Clock::now() - t0;
    TUsage roundOurs = UsageNow(counter) - u0;
    // These exact lines are what the minimal client replays, so both sides send identical
    // commands.
    const std::vector<std::string> uploadLines = History(sim);

    sim.Control("history clear");
    u0 = UsageNow(counter);
    t0 = Clock::now();
    stations.Download(terminal);
    const Clock::duration roundDown = Clock::now() - t0;
    roundOurs += UsageNow(counter) - u0;
    const std::vector<std::string> downloadLines = History(sim);
    // The link is closed before the minimal client connects, so the simulator has one client at a
    // time.
    terminal.CloseLink();
    // The upload refills the object from the controller, so a wrong count means the transfer, not
    // the timing, went wrong.
    if (stations.Count() != kStations) {
      std::fprintf(stderr, "upload gave %d stations\n", stations.Count());
      return 1;
    }

    rr::bench::TMinimalClient client(sim.Port());
    u0 = UsageNow(counter);
    t0 = Clock::now();
    Replay(client, uploadLines);
    const auto t1 = Clock::now();
    Replay(client, downloadLines);
    const auto t2 = Clock::now();
    const TUsage roundTheirs = UsageNow(counter) - u0;
    up += roundUp;
    down += roundDown;
    baseUp += t1 - t0;
    baseDown += t2 - t1;
    ours += roundOurs;
    theirs += roundTheirs;
    // The wall ratio compares our upload plus download with the client's replay of both. For
    // example, 1.10 s against 1.00 s gives 1.10.
    results.push_back({Seconds(roundUp + roundDown) / Seconds(t2 - t0),
                       roundOurs.Cpu / roundTheirs.Cpu, roundOurs.Calls / roundTheirs.Calls});
    // These counts are overwritten each round. The last round's counts stand for all rounds in the
    // per-command figures.
    upCommands = uploadLines.size();
    downCommands = downloadLines.size();
  }
  // This lambda collects one field of every round through a pointer to member, for the median and
  // the range.
  const auto values = [&results](double TRound::*field) {
    std::vector<double> all;
    for (const TRound& r : results) all.push_back(r.*field);
    return all;
  };
  const auto median = [&values](double TRound::*field) { return Median(values(field)); };
  const auto range = [&values](double TRound::*field) {
    return rr::bench::RunRange(values(field));
  };
  // The total number of commands sent by each side. For example, 7 rounds of 200 upload and 200
  // download lines give 2800.
  const double commands =
      static_cast<double>(rounds) * static_cast<double>(upCommands + downCommands);

  std::printf("stations: %d of %s, %zu parameters each, %d rounds\n", kStations, kProfile,
              stations.Rows.size(), rounds);
  std::printf("  upload    %5zu commands: %8.3f s, minimal client %8.3f s, ratio %.3f\n",
              upCommands, Seconds(up), Seconds(baseUp), Seconds(up) / Seconds(baseUp));
  std::printf("  download  %5zu commands: %8.3f s, minimal client %8.3f s, ratio %.3f\n",
              downCommands, Seconds(down), Seconds(baseDown), Seconds(down) / Seconds(baseDown));
  // The overall figure divides summed durations, so slow rounds weigh more in it than in the
  // median.
  std::printf("  wall ratio          %8.3f median of %d rounds, %.3f overall (goal <= 1.15; %s)\n",
              median(&TRound::Wall), rounds, Seconds(up + down) / Seconds(baseUp + baseDown),
              range(&TRound::Wall).c_str());
  std::printf("  CPU per command     transfer %8.1f us, minimal client %8.1f us\n",
              ours.Cpu * 1e6 / commands, theirs.Cpu * 1e6 / commands);
  std::printf("  CPU ratio           %8.3f median of %d rounds (goal <= 1.15; %s)\n",
              median(&TRound::Cpu), rounds, range(&TRound::Cpu).c_str());
  // If the counter cannot count, only its reason is printed.
  if (counter.Available()) {
    std::printf("  system calls/command transfer %7.2f, minimal client %7.2f\n",
                ours.Calls / commands, theirs.Calls / commands);
    std::printf("  system calls ratio  %8.3f median of %d rounds (goal <= 1.15; %s)\n",
                median(&TRound::Calls), rounds, range(&TRound::Calls).c_str());
  } else {
    std::printf("  system calls        not counted: %s\n", counter.Why().c_str());
  }
  return 0;
}
