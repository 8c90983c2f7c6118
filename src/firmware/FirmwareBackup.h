#pragma once

#include <string>

namespace rr {

class TTerminal;

// How a firmware backup or update ended: completed, or where it stopped
// (the step's caption or the file it was working on).
struct TFirmwareOutcome {
  bool Completed = false;
  std::string StoppedAt;
  // What the controller answered for its firmware at the end of an update.
  std::string Version;
};

// The controller's listing holds `name`: the first two blank-separated
// fields of a line joined by "."; exactly on a version-4 controller, in
// upper case on an older one.
bool FileInListing(const TTerminal& terminal, const std::string& name);

// Copies the controller's firmware and data files into `folder`: those
// its System.cfg names, then System.cfg, KPLSAVE.MAC and STATIONS.DAT (a
// missing one is reported and skipped), then STNBOOK.DAT and LOCATION.DAT
// when the controller has them. Each file appears under its final name only
// once it has arrived whole. "Firmware backup completed." is said only when
// every step succeeded.
TFirmwareOutcome RunFirmwareBackup(TTerminal& terminal, const std::string& folder);

}  // namespace rr
