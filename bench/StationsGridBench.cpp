// The stations table with 2,000 stations of the QX7 profile: the table filled
// from the model and the model read back from the table, against the
// model's own serialisation of the same stations (the station file written
// and read) as the baseline. Built with the windows, it also times the
// stations window itself: a file of those stations loaded and shown, and
// the model brought up to date from its table.
//
//   REZEDAD_BENCH_RUNS   rounds (default 9, quick 3)
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Measure.h"
#include "common/ByteStream.h"
#include "common/Constants.h"
#include "config/Configuration.h"
#include "stations/StationGrid.h"
#include "stations/Stations.h"

#ifdef REZEDAD_BENCH_WINDOW
#include <QApplication>
#include <QPixmap>

#include "stations/ui/StationsTable.h"
#endif

namespace {

using rr::bench::Clock;
using rr::bench::Median;
using rr::bench::RunRange;
using rr::bench::Seconds;

constexpr int kStations = 2000;
constexpr double kGoalMs = 100.0;
const char* const kProfile = "Ver_QX7;QX7P;QX7E;QX7PE";

// Stations whose cells all differ, as a taught cell would.
std::unique_ptr<rr::TStationsObject> MakeStations(const rr::TConfiguration& config) {
  auto stations = std::make_unique<rr::TStationsObject>(config, kProfile);
  for (int i = 0; i < kStations; ++i) {
    rr::TStation& station = stations->AddStation("ST" + std::to_string(i + 1));
    stations->SetDefaults(i);
    for (int k = 0; k < station.ParamCount(); ++k) {
      rr::TParam& param = station.Param(k);
      for (int line = 1; line <= param.LineCount; ++line) {
        for (int item = 1; item <= param.ItemCount; ++item) {
          if (param.Kind == 4 && item == 2) continue;  // map entries stay "-"
          param.SetCell(item, line, std::to_string((i * 31 + k * 7 + line * 3 + item) % 99991));
        }
      }
    }
  }
  return stations;
}

std::string FileOf(const rr::TStationsObject& stations) {
  rr::TByteWriter out;
  stations.SaveToStream(out);
  return out.Data();
}

double Ms(Clock::duration d) { return Seconds(d) * 1000.0; }

}  // namespace

int main(int argc, char** argv) {
  const int runs = static_cast<int>(rr::bench::Knob("REZEDAD_BENCH_RUNS", 9, 3));
  const auto config = rr::TConfiguration::FromText(rr::DefaultConfigText());
  const auto stations = MakeStations(*config);
  const std::string file = FileOf(*stations);

  std::vector<double> fill, readBack, save, load;
  bool same = true;
  for (int run = 0; run < runs; ++run) {
    // Baseline: the model's own form, written and read into a fresh model.
    auto t0 = Clock::now();
    const std::string bytes = FileOf(*stations);
    auto t1 = Clock::now();
    rr::TStationsObject loaded(*config, kProfile);
    rr::TByteReader in(bytes);
    loaded.LoadFromStream(in);
    auto t2 = Clock::now();
    save.push_back(Ms(t1 - t0));
    load.push_back(Ms(t2 - t1));

    // The table: columns and rows from the model, then the model from it.
    rr::TStationGrid grid;
    t0 = Clock::now();
    rr::SetupGridColumns(grid, loaded.Rows);
    rr::RefreshGrid(grid, loaded);
    t1 = Clock::now();
    rr::GridToStations(grid, loaded);
    t2 = Clock::now();
    fill.push_back(Ms(t1 - t0));
    readBack.push_back(Ms(t2 - t1));
    same = same && FileOf(loaded) == file;
  }

  const double gridMs = Median(fill) + Median(readBack);
  const double baselineMs = Median(save) + Median(load);
  std::printf("stations table, %d stations of %s, %d runs (medians)\n", kStations, kProfile, runs);
  std::printf("  fill the table from the model    %8.2f ms  (%s)\n", Median(fill),
              RunRange(fill).c_str());
  std::printf("  read the model from the table    %8.2f ms  (%s)\n", Median(readBack),
              RunRange(readBack).c_str());
  std::printf("  baseline: write the station file %8.2f ms  (%s)\n", Median(save),
              RunRange(save).c_str());
  std::printf("  baseline: read the station file  %8.2f ms  (%s)\n", Median(load),
              RunRange(load).c_str());
  std::printf("  table round trip %.2f ms against the file's %.2f ms: ratio %.2f\n", gridMs,
              baselineMs, baselineMs > 0 ? gridMs / baselineMs : 0.0);
  std::printf("  goal: under %.0f ms for the round trip: %s; stations read back %s\n", kGoalMs,
              gridMs < kGoalMs ? "met" : "MISSED", same ? "unchanged" : "CHANGED");
  int status = same ? 0 : 1;

#ifdef REZEDAD_BENCH_WINDOW
  QApplication app(argc, argv);
  std::vector<double> shown, synced;
  for (int run = 0; run < runs; ++run) {
    rr::TStationsTable window(rr::TDocumentServices{}, *config, rr::TStationsServices{});
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    const auto t0 = Clock::now();
    window.LoadFromStream("bench.sta", file);
    QPixmap picture = window.grab();  // laid out and painted once
    const auto t1 = Clock::now();
    window.SyncModel();
    const auto t2 = Clock::now();
    shown.push_back(Ms(t1 - t0));
    synced.push_back(Ms(t2 - t1));
    same = same && FileOf(window.Stations()) == file && !picture.isNull();
  }
  std::printf("stations window, the same stations\n");
  std::printf("  open the file and show the table %8.2f ms  (%s)\n", Median(shown),
              RunRange(shown).c_str());
  std::printf("  model from the table (a save)    %8.2f ms  (%s)\n", Median(synced),
              RunRange(synced).c_str());
  std::printf("  against the file read alone: ratio %.2f; goal under %.0f ms each: %s\n",
              Median(load) > 0 ? Median(shown) / Median(load) : 0.0, kGoalMs,
              Median(shown) < kGoalMs && Median(synced) < kGoalMs ? "met" : "MISSED");
  status = same ? 0 : 1;
#else
  (void)argc;
  (void)argv;
#endif
  return status;
}
