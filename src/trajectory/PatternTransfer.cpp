#include "trajectory/PatternTransfer.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/Host.h"
#include "common/Utils.h"
#include "terminal/OperationGuards.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

// The type a pattern found by an upload starts from, before its own type
// is read.
constexpr std::int32_t kUploadedPatternType = 50;

// One step of a step-counted progress: counted, then the window gets its
// events (Cancel among them). False when the transfer should stop there: a
// terminal gone offline sends nothing any more.
bool NextStep(TTerminal& terminal) {
  Host().AddStepsDone(1);
  Host().ProcessEvents();
  return !terminal.CancelRequested && !terminal.Offline;
}

// Round half to even without depending on the floating-point environment:
// std::round takes halves away from zero, so only exact halves need the
// second look. Halving is exact for every value that can be a half.
double RoundHalfToEven(double value) {
  const double rounded = std::round(value);
  if (std::fabs(value - std::trunc(value)) != 0.5) return rounded;
  return 2.0 * std::round(value / 2.0);
}

std::string Trp(std::int32_t number, int index) {
  return "TRP " + std::to_string(number) + "," + std::to_string(index);
}

bool HoldsControlCharacter(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string PatternValueText(double value) {
  if (std::isnan(value)) return "0";
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  const double rounded = RoundHalfToEven(value);
  if (rounded <= kLowest) return std::to_string(std::numeric_limits<std::int32_t>::min());
  if (rounded >= kHighest) return std::to_string(std::numeric_limits<std::int32_t>::max());
  // Through an integer, so that -0.4 goes out as "0", never "-0".
  return std::to_string(static_cast<std::int32_t>(rounded));
}

void UploadPattern(TTerminal& terminal, TTrajectoryPattern& pattern) {
  for (int i = 0; i < TTrajectoryPattern::kTransferredCount; ++i) {
    const TReply reply = terminal.SendCommand(Trp(pattern.Number, i) + "\r", 0);
    pattern.P[static_cast<std::size_t>(i)] = SafeStrToInt(reply.Text);
  }
  pattern.PatternType = pattern.TypeFromP0();
}

void DownloadPattern(TTerminal& terminal, const TTrajectoryPattern& pattern) {
  for (int i = 0; i < TTrajectoryPattern::kTransferredCount; ++i) {
    terminal.SendCommand(Trp(pattern.Number, i) + "," +
                             PatternValueText(pattern.P[static_cast<std::size_t>(i)]) + "\r",
                         0);
  }
}

std::vector<std::string> StationMapCommands(const std::string& station, const TStationMAPList& map,
                                            int lineCount) {
  std::vector<std::string> commands;
  if (HoldsControlCharacter(station)) return commands;
  int line = 0;
  for (int i = 0; i < map.Count() && line < lineCount; ++i) {
    if (map.Key(i) != station) continue;
    const TStationMAP& entry = map.Get(i);
    if (!entry.EndStation.empty() && !HoldsControlCharacter(entry.EndStation)) {
      commands.push_back("MAP " + station + "," + std::to_string(line) + "," + entry.EndStation +
                         "," + std::to_string(entry.PatternNumber) + "\r");
    }
    ++line;
  }
  return commands;
}

bool UploadTrajectoryDocument(TTerminal& terminal, std::vector<TPatternListEntry>& patterns,
                              double anDim, double lnDim, bool diagnosticWindowOpen) {
  if (terminal.Offline) return false;
  const TBusyHandshake busy(terminal, diagnosticWindowOpen);
  terminal.CancelRequested = false;
  patterns.clear();
  const THideProgress hide;
  Host().ShowProgress(&terminal, kControllerPatterns, "Uploading ... ", 1);
  for (std::int32_t n = 0; n < kControllerPatterns; ++n) {
    const TReply type = terminal.SendCommand(Trp(n, 0) + "\r", 0);
    if (!NextStep(terminal)) break;
    // A refused query says nothing about the pattern; "0" says there is none.
    if (!type.Accepted() || type.Text == "0") continue;
    TTrajectoryPattern pattern(kUploadedPatternType, n, anDim, lnDim);
    UploadPattern(terminal, pattern);
    // Parameters the controller never answered are no parameters of it.
    if (terminal.Offline) break;
    patterns.push_back({pattern.ListText(), pattern});
  }
  terminal.CancelRequested = false;
  return true;
}

bool DownloadTrajectoryDocument(TTerminal& terminal, const std::vector<TPatternListEntry>& patterns,
                                const std::vector<std::string>& startStations,
                                const TStationMAPList& map, int mapLines,
                                bool diagnosticWindowOpen) {
  if (terminal.Offline) return false;
  const TBusyHandshake busy(terminal, diagnosticWindowOpen);
  terminal.CancelRequested = false;
  const THideProgress hide;
  // One run of the three phases; returns at the first stop.
  const auto run = [&] {
    Host().ShowProgress(&terminal, kControllerPatterns, "Deleting... old trajectory patterns.", 1);
    for (std::int32_t n = 0; n < kControllerPatterns; ++n) {
      if (!NextStep(terminal)) return;
      terminal.SendCommand(Trp(n, 0) + ",0\r", 0);
    }
    Host().ShowProgress(&terminal, static_cast<int>(patterns.size()),
                        "Downloading ...  Trajectory patterns.", 1);
    for (const TPatternListEntry& entry : patterns) {
      if (!NextStep(terminal)) return;
      DownloadPattern(terminal, entry.Pattern);
    }
    Host().ShowProgress(&terminal, static_cast<int>(startStations.size()),
                        "Downloading ...  Station MAP.", 1);
    for (const std::string& station : startStations) {
      if (!NextStep(terminal)) return;
      for (const std::string& command : StationMapCommands(station, map, mapLines)) {
        terminal.SendCommand(command, 0);
      }
    }
  };
  run();
  terminal.CancelRequested = false;
  return true;
}

void DownloadCurrentPattern(TTerminal& terminal, TTrajectoryPattern* selected,
                            const std::function<void()>& takeParamGrid) {
  if (terminal.TimedOut || selected == nullptr) return;
  const THideProgress hide;
  Host().ShowProgress(&terminal, 1, "Downloading ... ", 1);
  if (takeParamGrid) takeParamGrid();
  Host().AddStepsDone(1);
  Host().ProcessEvents();
  DownloadPattern(terminal, *selected);
}

void DownloadCurrentTrajectory(TTerminal& terminal, TTrajectoryPattern* selected,
                               const std::function<void()>& takeParamGrid,
                               bool diagnosticWindowOpen) {
  if (terminal.Offline) return;
  {
    const TBusyHandshake busy(terminal, diagnosticWindowOpen);
    if (selected != nullptr && takeParamGrid) takeParamGrid();
    DownloadCurrentPattern(terminal, selected, takeParamGrid);
  }
  Host().HideProgress();
}

}  // namespace rr
