#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "firmware/FirmwareBackup.h"
#include "firmware/FirmwareSet.h"
#include "link/PortSettings.h"

namespace rr {

class TTerminal;

// Shows the update dialog for configuration file `configFile` and returns
// what the user chose, or nothing when the dialog was cancelled.
using TUpdateDialog = std::function<std::optional<TUpdateSelection>(const std::string& configFile)>;

struct TUpdateOptions {
  // Where the start datagram goes on the controller's address.
  std::uint16_t StartPort = kStartFirmwarePort;
  // How long a restarted controller may take to answer again before the
  // update gives up on it ("Time out."); the user can cancel sooner.
  int ReconnectLimitMs = 120000;
};

// Replaces a controller's firmware and data files with the set that
// `configFile` names and restarts the controller on it. The set is checked
// before anything is sent; every step is checked after it ran. The first
// failure stops every later change to the controller (the restart still
// happens, so the controller runs what it has), is told with its own
// message, and the run never ends with "Firmware update completed.".
TFirmwareOutcome RunFirmwareUpdate(TTerminal& terminal, const std::string& configFile,
                                   const TUpdateDialog& dialog, const TUpdateOptions& options = {});

}  // namespace rr
