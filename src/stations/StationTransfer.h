#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rr {

class TStationsObject;
class TTerminal;

// The stations window's operations as command sequences; the window keeps
// the grid and calls these.

// What the window tells the operations about itself.
struct TStationsWindowHooks {
  // The terminal has a diagnostic window open: talk to the controller only
  // after the busy handshake.
  bool DiagnosticWindowOpen = false;
  // Asks for a profile when the controller's is unknown; the version
  // pointer chosen, or empty.
  std::function<std::string()> PickProfile;
  // Runs between the steps that touch the window's grid and controls.
  std::function<void(const std::string& profileKey)> SetUpColumns;
  std::function<void(const std::string& profileKey)> BindProfile;
};

// Upload document: the controller's stations into `stations`. False when
// nothing happened (offline terminal).
bool UploadStationsDocument(TTerminal& terminal, TStationsObject& stations,
                            const TStationsWindowHooks& hooks);

// Download document: all stations, then "Save stations?" unless cancelled.
bool DownloadStationsDocument(TTerminal& terminal, TStationsObject& stations,
                              const TStationsWindowHooks& hooks);

// Download current station: the station at `stationIndex` (nothing is sent
// for an index without a station), then "Save stations?".
void DownloadCurrentStation(TTerminal& terminal, TStationsObject& stations, int stationIndex,
                            const TStationsWindowHooks& hooks);

// Download current parameter: for every station, "NTC" with the name the
// grid shows, the parameter at `paramIndex`, "ENT1 ". Nothing for an index
// that is no parameter.
void DownloadCurrentParameter(TTerminal& terminal, TStationsObject& stations, int paramIndex,
                              const std::vector<std::string>& shownNames);

}  // namespace rr
