#pragma once

namespace rr {

class TTerminal;

// Asks the controller for its firmware version ("RFV\r") and sets the
// terminal's RobotModel, ProfileKey (the firmware profile's version
// pointer, or empty) and AxisList from the open configuration. A model that
// no profile describes gets the warning "No data for firmware version: %s".
void ReadFirmwareVersion(TTerminal& terminal);

}  // namespace rr
