// The trajectory sheet with 500 stations and 50 patterns, offscreen: a full
// redraw of the drawing into its image (the grid layer repainted, as after
// a zoom or a turn), a redraw over the cached grid, and 1,000 drag steps of
// a handle as the mouse sends them (each step moves the handle, recomputes
// the trajectory and redraws). Goals: a full redraw under 8 ms and a drag
// step under 4 ms, so a drag keeps up with 60 frames a second; the ratio of
// a drag step to a redraw over the cached grid says what the drag itself
// costs.
//
//   REZEDAD_BENCH_RUNS   rounds (default 7, quick 3)
#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Measure.h"
#include "common/ByteStream.h"
#include "common/Constants.h"
#include "config/Configuration.h"
#include "stations/Stations.h"
#include "stations/ui/StationsTable.h"
#include "trajectory/Geometry.h"
#include "trajectory/ui/TrajecrotySheet.h"

namespace {

using rr::bench::Clock;
using rr::bench::Median;
using rr::bench::RunRange;
using rr::bench::Seconds;

constexpr int kStations = 500;
constexpr int kPatterns = 50;
constexpr int kDragSteps = 1000;
const char* const kProfile = "Ver_QX7;QX7P;QX7E;QX7PE";

double Ms(Clock::duration d) { return Seconds(d) * 1000.0; }

// 500 stations around the robot, on rings, as a large cell has them.
std::string StationFile(const rr::TConfiguration& config) {
  rr::TStationsObject stations(config, kProfile);
  for (int i = 0; i < kStations; ++i) {
    rr::TStation& station = stations.AddStation("ST" + std::to_string(i + 1));
    stations.SetDefaults(i);
    // T in 1/100 degree, R in 1/1000 inch.
    const int t = (i * 7919) % 36000 - 18000;
    const int r = 15000 + (i % 10) * 2500;
    station.Param(0).SetCell(1, 1, std::to_string(t));
    station.Param(0).SetCell(2, 1, std::to_string(r));
  }
  rr::TByteWriter out;
  stations.SaveToStream(out);
  return out.Take();
}

void Send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

QPointF ScreenOf(const rr::TSheet& sheet, const rr::TFPoint& point) {
  const rr::TRealPoint p = rr::WorldToScreen(sheet.View, point.Position());
  return {p.X, p.Y};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = static_cast<int>(rr::bench::Knob("REZEDAD_BENCH_RUNS", 7, 3));
  const auto config = rr::TConfiguration::FromText(rr::DefaultConfigText());

  rr::TStationsTable stations(rr::TDocumentServices{}, *config, rr::TStationsServices{});
  stations.LoadFromStream("bench.sta", StationFile(*config));
  rr::TTrajecrotySheet sheet(rr::TDocumentServices{}, rr::TTrajectoryServices{});
  sheet.resize(1200, 800);
  sheet.show();
  QApplication::processEvents();
  sheet.BindStations(&stations);
  for (int n = 0; n < kPatterns; ++n) sheet.NewPattern(n % 2 == 0 ? 30 : 50);
  rr::TSheet& model = sheet.Sheet();
  model.AllStations = true;
  QApplication::processEvents();
  const int patterns = static_cast<int>(model.Patterns.size());
  const int markers = model.Stations.Count();

  QWidget* area = sheet.DrawingArea();
  std::vector<double> full, cached, drag;
  bool dragged = true;
  bool grabbed = true;
  for (int run = 0; run < runs; ++run) {
    // A full redraw: the view turned by a tenth of a degree each time, so
    // the grid layer is painted again, as after a zoom or a turn.
    constexpr int kRedraws = 50;
    auto t0 = Clock::now();
    for (int i = 0; i < kRedraws; ++i) {
      model.View.Angle = (run * kRedraws + i) * 0.1 * 3.14159265358979 / 1800;
      sheet.Redraw();
    }
    auto t1 = Clock::now();
    full.push_back(Ms(t1 - t0) / kRedraws);
    model.View.Angle = 0;
    sheet.Redraw();
    t0 = Clock::now();
    for (int i = 0; i < kRedraws; ++i) sheet.Redraw();
    t1 = Clock::now();
    cached.push_back(Ms(t1 - t0) / kRedraws);

    // The end of the first segment, dragged in small steps along a circle.
    if (model.Trajectories.Count() == 0) {
      dragged = false;
      break;
    }
    auto& trajectory = dynamic_cast<rr::TTrajectory&>(model.Trajectories.Get(0));
    const QPointF from = ScreenOf(model, *trajectory.Segment1->EndPoint);
    Send(area, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    Send(area, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The press must have taken the handle, or the steps would drag nothing.
    grabbed = grabbed && model.Trajectories.Selected >= 0;
    t0 = Clock::now();
    for (int step = 1; step <= kDragSteps; ++step) {
      const double a = step * 2 * 3.14159265358979 / kDragSteps;
      const QPointF at = from + QPointF(20 * std::sin(a), 20 * (1 - std::cos(a)));
      Send(area, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
      if (step == kDragSteps / 2) {
        // Half way round the circle the handle is 40 pixels from its start.
        auto& now = dynamic_cast<rr::TTrajectory&>(model.Trajectories.Get(0));
        const QPointF moved = ScreenOf(model, *now.Segment1->EndPoint) - from;
        dragged = dragged && std::hypot(moved.x(), moved.y()) > 20;
      }
    }
    t1 = Clock::now();
    Send(area, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    drag.push_back(Ms(t1 - t0) / kDragSteps);
  }

  std::printf("trajectory sheet, %d station markers and %d patterns, %dx%d image, %d runs (medians)\n",
              markers, patterns, sheet.BackBuffer().width(), sheet.BackBuffer().height(), runs);
  std::printf("  full redraw (grid layer too)   %7.3f ms  (%s; goal < 8 ms)\n", Median(full),
              RunRange(full).c_str());
  std::printf("  redraw over the cached grid    %7.3f ms  (%s)\n", Median(cached),
              RunRange(cached).c_str());
  if (!drag.empty()) {
    std::printf("  drag step (move, recompute, redraw) %7.3f ms  (%s; goal < 4 ms)\n",
                Median(drag), RunRange(drag).c_str());
    std::printf("  drag step against a redraw over the cached grid: ratio %.2f\n",
                Median(cached) > 0 ? Median(drag) / Median(cached) : 0.0);
  }
  const bool ok =
      markers == kStations && patterns == kPatterns && dragged && grabbed && !drag.empty();
  std::printf("  goals: %s\n",
              Median(full) < 8 && !drag.empty() && Median(drag) < 4 ? "met" : "MISSED");
  if (!ok) {
    std::printf("  NOT AS INTENDED: %d markers, %d patterns, handle %s, %s\n", markers,
                patterns, grabbed ? "taken" : "not taken", dragged ? "moved" : "did not follow the mouse");
  }
  return ok ? 0 : 1;
}
