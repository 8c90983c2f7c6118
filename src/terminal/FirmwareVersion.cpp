/*
 * Reads the controller's firmware reply, takes the robot model from it and picks a configuration
 * profile key and axis list for the terminal, falling back to a cleared key when the profile has
 * no axes.
 */
#include "terminal/FirmwareVersion.h"

#include "config/Configuration.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

// Without a configuration the axis list is empty, which ReadFirmwareVersion treats like a profile
// without axes.
std::string ProfileAxis(const TConfiguration* config, const std::string& versionPointer) {
  return config ? config->ReadProfileKey(versionPointer, "Axis") : std::string();
}

}  // namespace

void ReadFirmwareVersion(TTerminal& terminal) {
  Delay(100);
  const TReply reply = terminal.SendCommand("RFV\r", 0);
  // "QX7P-1.04": the model is what precedes the first "-".
  const auto dash = reply.Text.find('-');
  // A reply without "-", such as an empty one after a timeout, gives an empty model.
  const std::string model =
      dash == std::string::npos ? std::string() : UpperCase(reply.Text.substr(0, dash));
  terminal.RobotModel = model;
  terminal.ProfileKey = model;

  const TConfiguration* config = Host().Configuration();
  if (config != nullptr) {
    const std::string pointer = config->FindProfileKey(model);
    // A profile pointer found for the model replaces the model as key; otherwise the model stays
    // the key.
    if (!pointer.empty()) terminal.ProfileKey = pointer;
  }
  std::string axis = ProfileAxis(config, terminal.ProfileKey);
  if (axis.empty()) {
    Host().Warning("No data for firmware version: " + terminal.ProfileKey);
    // The key is cleared and the axes are read once more under it, so AxisList comes from that
    // lookup instead.
    terminal.ProfileKey.clear();
    axis = ProfileAxis(config, terminal.ProfileKey);
  }
  terminal.AxisList = axis;
}

}  // namespace rr
