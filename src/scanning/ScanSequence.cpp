/*
 * Drives the query sequence that reads a station's scan from a controller over a TTerminal.
 * StartScan checks the station letter, then asks for the firmware version, scan position, pitch
 * and slot count, and calls ReadScanDataSet for data sets 1 and 2. Each step either accepts the
 * reply and stores its value in the TScanningData, or shows a message through the Host and returns
 * TScanEnd::Close. Pure helpers map letters to indexes, choose the position command by firmware
 * version text and scale the pitch.
 */
#include "scanning/ScanSequence.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/Host.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "terminal/FirmwareVersion.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

constexpr const char* kNoCommunication = "No comunication.";
constexpr const char* kUnknownStation = "Unknown station name.";
constexpr const char* kCantReadData = "Can't read data scanned.";

void Say(const char* text) { Host().MessageBox(text, TMsgIcon::None, mbOK); }

std::string FirstLine(const std::string& text) {
  const std::vector<std::string> lines = SplitLines(text);
  return lines.empty() ? std::string() : lines.front();
}

}  // namespace

int ScanStationIndex(char letter) {
  // Upper-case letters come first, for example 'C' gives 2, and lower case follows them, for
  // example 'c' gives 2 + 26 = 28.
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a' + 26;
  return -1;
}

std::string ScanPositionCommand(const std::string& firmwareVersion, char letter) {
  // This is a plain lexicographic std::string comparison. For letter 'A', "QW9" gives "RSZ A",
  // while "QX7" gives ".sScanPosZ[0]".
  if (firmwareVersion < std::string("QX7")) return "RSZ " + std::string(1, letter);
  return ".sScanPosZ[" + std::to_string(ScanStationIndex(letter)) + "]";
}

std::int32_t ScanPitch(std::int32_t lnDim, std::int32_t rpi) {
  // The product is formed in 64 bits so two large 32-bit values cannot overflow before dividing.
  // For example, LnDim 2500 and RPI 400 give 1000000 / 10000 = 100. Integer division truncates
  // towards zero, so -15000 / 10000 gives -1.
  const std::int64_t pitch = static_cast<std::int64_t>(lnDim) * rpi / 10000;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      pitch, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void ReadScanDataSet(TTerminal& terminal, int set, TScanningData& data) {
  const TReply reply = terminal.SendCommand("RDS " + std::to_string(set) + "\r");
  if (!reply.Accepted()) {
    Say(kCantReadData);
    return;
  }
  const std::vector<std::string> lines = SplitLines(reply.Text);
  // The first line is the announced count; the sample lines follow it.
  const std::int32_t announced = StrToInt(lines.empty() ? std::string() : lines.front());
  // The count is the controller's word; the lines are what really came.
  const std::size_t available = lines.empty() ? 0 : lines.size() - 1;
  // A negative announcement becomes 0. For example, the lines "3", "10", "20" announce 3 but hold
  // 2, so 2 samples are taken.
  const std::size_t count =
      std::min(static_cast<std::size_t>(std::max<std::int32_t>(announced, 0)), available);
  for (std::size_t i = 1; i <= count; ++i) {
    data.Samples.push_back({set, StrToInt(lines[i])});
  }
}

TScanEnd StartScan(TTerminal& terminal, char letter, TScanningData& data) {
  // No station is named by anything but a letter (an empty answer gives a
  // blank): asking the controller for index -1 would only confuse it.
  if (ScanStationIndex(letter) < 0) {
    Say(kUnknownStation);
    return TScanEnd::Close;
  }
  const TReply version = terminal.SendCommand("RFV\r");
  if (!version.Accepted()) {
    Say(kNoCommunication);
    return TScanEnd::Close;
  }
  // The data is cleared only after the controller has answered the version query. A scan that
  // fails at first contact leaves the previous picture intact.
  data = TScanningData{};
  data.StationLetter = letter;

  const TReply position = terminal.SendCommand(ScanPositionCommand(version.Text, letter) + "\r");
  if (!position.Accepted()) {
    Say(kUnknownStation);
    return TScanEnd::Close;
  }
  data.ScanPosition = StrToInt(FirstLine(position.Text));

  const TReply pitch = terminal.SendCommand("RPI " + std::string(1, letter) + "\r");
  if (!pitch.Accepted()) {
    Say(kUnknownStation);
    return TScanEnd::Close;
  }
  // This runs after the pitch query and before the profile lookup. It reuses the same terminal.
  ReadFirmwareVersion(terminal);
  const TConfiguration* config = Host().Configuration();
  const std::int32_t lnDim =
      config != nullptr ? SafeStrToInt(config->ReadProfileKey(terminal.ProfileKey, "LnDim")) : 0;
  data.Pitch = ScanPitch(lnDim, StrToInt(pitch.Text));

  const TReply slots = terminal.SendCommand("RMS " + std::string(1, letter) + "\r");
  // Unlike the queries above, the slot count's reply text is converted without checking
  // Accepted().
  data.SlotCount = StrToInt(slots.Text);

  ReadScanDataSet(terminal, 1, data);
  ReadScanDataSet(terminal, 2, data);
  return TScanEnd::Shown;
}

}  // namespace rr
