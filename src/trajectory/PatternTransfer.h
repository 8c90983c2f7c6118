#pragma once

#include <functional>
#include <string>
#include <vector>

#include "trajectory/Patterns.h"
#include "trajectory/TrajectoryFile.h"

// Trajectory patterns and the station map between a trajectory sheet and a
// controller, as command sequences on a terminal: "TRP n,i" reads parameter
// i of pattern n, "TRP n,i,v" writes it, "TRP n,0,0" deletes the pattern,
// and "MAP s,k,e,p" writes line k of station s's map. The controller has the
// pattern numbers 0 to 49 and keeps P0 (the type) to P16 of each.
//
// The sheet keeps its lists and grids and calls these; progress and the
// busy handshake with a diagnostic window are handled here.
namespace rr {

class TTerminal;

inline constexpr int kControllerPatterns = 50;

// What "TRP" sends for a parameter: the value rounded to the nearest
// integer, halves to even (12.5 gives "12", 13.5 "14", -12.5 "-12"), in
// decimal. The controller keeps 32-bit integers: a value beyond them is
// sent as the nearest one it can hold, and a value that is no number as 0.
std::string PatternValueText(double value);

// Reads P0 ... P16 of the controller's pattern `pattern.Number` into
// `pattern` (a reply that is no integer gives 0); PatternType follows P0.
// P17 ... P20 are left alone.
void UploadPattern(TTerminal& terminal, TTrajectoryPattern& pattern);

// Writes P0 ... P16 of `pattern` into the controller's pattern
// `pattern.Number`, P0 first. P17 ... P20 are never sent. Replies are not
// looked at.
void DownloadPattern(TTerminal& terminal, const TTrajectoryPattern& pattern);

// The "MAP" lines that write `station`'s map: its entries in `map` (those
// under its name, in list order), entry k on line k; an entry without an end
// station sends nothing but keeps its line. Only lines 0 ... lineCount - 1
// are written. An entry whose names hold a control character is not sent:
// it would end the line early and the rest would go to the controller as a
// command of its own.
std::vector<std::string> StationMapCommands(const std::string& station, const TStationMAPList& map,
                                            int lineCount);

// Upload document: the controller's patterns, in number order, replace
// `patterns`, each with its list text. A number whose type query is
// answered "0" holds no pattern; neither does one whose query is refused.
// Each pattern found starts as a type-50 pattern with LengthFactor `anDim`
// and AngleFactor `lnDim` (what P17 ... P20 keep) before it is read.
//
// The upload stops early, keeping the patterns read whole, when the
// terminal goes offline (it would only make up patterns from empty replies)
// or the progress dialog's Cancel is pressed. False when the terminal was offline
// from the start: then nothing happens at all.
bool UploadTrajectoryDocument(TTerminal& terminal, std::vector<TPatternListEntry>& patterns,
                              double anDim, double lnDim, bool diagnosticWindowOpen);

// Download document: deletes all 50 patterns of the controller, writes
// every pattern of `patterns` in list order, then the station map of each
// station of `startStations` (the sheet's start-station box, in box order)
// with `mapLines` lines a station (the bound stations' map size, or the map
// grid's line count for a sheet without stations). Replies are not looked
// at. Stops early when the terminal goes offline or Cancel is pressed.
// False when the terminal was offline from the start.
bool DownloadTrajectoryDocument(TTerminal& terminal, const std::vector<TPatternListEntry>& patterns,
                                const std::vector<std::string>& startStations,
                                const TStationMAPList& map, int mapLines,
                                bool diagnosticWindowOpen);

// Download current pattern (the main menu's command): writes `selected`
// after `takeParamGrid` has put the grid's edits into it. Nothing when
// there is no selected pattern or the terminal's last exchange timed out.
void DownloadCurrentPattern(TTerminal& terminal, TTrajectoryPattern* selected,
                            const std::function<void()>& takeParamGrid);

// Download current (the sheet's document operation): as
// DownloadCurrentPattern, inside the busy handshake; nothing when the
// terminal is offline.
void DownloadCurrentTrajectory(TTerminal& terminal, TTrajectoryPattern* selected,
                               const std::function<void()>& takeParamGrid,
                               bool diagnosticWindowOpen);

}  // namespace rr
