// Any bytes as "REZedad.ini": parsing and every lookup the windows make must
// neither crash nor hang nor take memory the file cannot justify, lookups
// must agree with each other, and every firmware profile the file offers
// must give a station collection whose file reads back as it was written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "FuzzSupport.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "stations/Stations.h"

namespace {

using rr::fuzz::Check;

// Profiles built into station collections per input: enough for a
// configuration of several series, few enough that the default
// configuration's fourteen do not slow every run down.
constexpr std::size_t kProfilesPerInput = 2;

// The serial port names the configuration lists: keys of [SerialPorts] with
// a value, each once however its case is written, found whatever the case
// and blanks around the section and key of a lookup.
void CheckSerialPorts(const rr::TConfiguration& config) {
  std::unordered_set<std::string> seen;
  for (const std::string& name : config.SerialPortNames()) {
    Check(!name.empty() && seen.insert(rr::LowerCase(name)).second);
    const std::string device = config.SerialPortDevice(name);
    Check(!device.empty());
    Check(config.SerialPortDevice(rr::UpperCase(name)) == device);
    Check(config.ReadString(" serialports\t", "\t" + rr::LowerCase(name) + " ") == device);
  }
}

// The base model of a version pointer: what follows "Ver_" up to the first
// ";", as a station file names its profile.
std::string BaseModel(const std::string& pointer) {
  const std::string rest = pointer.size() > 4 ? pointer.substr(4) : std::string();
  return rest.substr(0, rest.find(';'));
}

std::string Saved(const rr::TStationsObject& stations) {
  rr::TByteWriter out;
  stations.SaveToStream(out);
  return out.Take();
}

// A collection on the profile, one station at its defaults, saved and read
// back. A profile whose rows or StationsType are no integers is refused
// with a conversion error, as the stations window refuses it.
void CheckStationsOnProfile(const rr::TConfiguration& config, const std::string& pointer) {
  try {
    rr::TStationsObject stations(config, pointer);
    rr::TStation& station = stations.AddStation("S1");
    stations.SetDefaults(0);
    Check(station.ParamCount() == static_cast<int>(stations.Rows.size()));
    const std::string saved = Saved(stations);
    // The file names the profile it was bound to; it reads back the same
    // only when that name finds the same profile again (the index is
    // searched by substring, so an earlier entry may claim the model) and
    // when the header "Stations,<type>,<name>" fits the short text of at
    // most 255 bytes that holds it. An empty name reads back as a
    // collection without a profile.
    const std::string& bound = stations.ProfilePointer;
    const std::string header = "Stations," + std::to_string(stations.StationsType) + "," + bound;
    if (bound.empty() || header.size() > 255 || config.FindProfileKey(BaseModel(bound)) != bound) {
      return;
    }
    // Read back over the collection itself: a load replaces all of it.
    stations.Clear();
    rr::TByteReader in(saved);
    stations.LoadFromStream(in);
    Check(in.AtEnd());
    Check(Saved(stations) == saved);
  } catch (const rr::EConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<rr::TConfiguration> config =
      rr::TConfiguration::FromText(std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<std::string> presets = config->Presets();
  for (std::size_t i = 0; i < presets.size(); ++i) {
    Check(!presets[i].empty() &&
          presets[i] == config->ReadString("COMMON", "port" + std::to_string(i + 1)));
  }
  Check(config->ReadCommon("Port" + std::to_string(presets.size() + 1)).empty());
  CheckSerialPorts(*config);
  (void)config->IsMoveCommand("MOV");
  (void)config->ReadCommonInteger("DefPort");
  try {
    const int mapSize = config->StationMapSize();
    Check(mapSize == 8 || mapSize == 16 || mapSize == 32);
  } catch (const rr::EConvertError&) {
  }

  const std::vector<rr::TFirmwareIndexEntry> index = config->FirmwareIndex();
  for (std::size_t i = 0; i < index.size(); ++i) {
    const rr::TFirmwareIndexEntry& entry = index[i];
    Check(entry.Number == static_cast<int>(i) + 1);
    Check(entry.VersionPointer.find(',') == std::string::npos);
    // Every model the index lists is found by the search that the stations
    // and the firmware version use. The search is by substring and takes
    // the first entry that holds the model: this one, or an earlier one that
    // claims it (even one without a pointer of its own).
    const std::string model = BaseModel(entry.VersionPointer);
    if (!model.empty()) {
      const std::string found = config->FindProfileKey(model);
      bool claimed = false;
      for (std::size_t j = 0; j <= i && !claimed; ++j) claimed = index[j].VersionPointer == found;
      Check(claimed);
    }
    const std::string infoNam = config->ReadProfileKey(entry.VersionPointer, "InfoNamQX3");
    (void)rr::HexToInt(rr::ExtractField(infoNam, "@", 4));
    (void)rr::SafeStrToInt(config->ReadProfileKey(entry.VersionPointer, "AnDim"));
    if (i < kProfilesPerInput) CheckStationsOnProfile(*config, entry.VersionPointer);
  }
  return 0;
}
