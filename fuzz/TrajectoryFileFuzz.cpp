// Any bytes as a trajectory file: a damaged file ends in a read error and
// leaves the open sheet's content as it was; what loads writes back, and
// that form reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "trajectory/Geometry.h"
#include "trajectory/Patterns.h"
#include "trajectory/TrajectoryFile.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string Bytes(const rr::TTrajectoryFile& file) {
  rr::TByteWriter out;
  rr::WriteTrajectoryFile(out, file);
  return out.Take();
}

// An open sheet with something in every item, so a failed load that
// touched any of it shows.
rr::TTrajectoryFile OpenSheet() {
  rr::TTrajectoryFile file;
  file.AnDim = 100;
  file.LnDim = 1000;
  file.ViewScale = 0.01;
  rr::TTrajectoryPattern pattern(51, 4, 1000, 100);
  file.Patterns.push_back({pattern.ListText(), pattern});
  file.Stations.Add("KEEP", std::make_unique<rr::TFStation>("KEEP", 0.5, 20000, 0));
  file.StartStationIndex = 0;
  file.StationMap.Add(rr::TStationMAP("KEEP", "KEEP", 4));
  file.BackgroundFile = "keep.emf";
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rr::TTrajectoryFile file = OpenSheet();
  const std::string before = Bytes(file);

  rr::TByteReader in(bytes);
  try {
    rr::ReadTrajectoryFile(in, file);
  } catch (const rr::EReadError&) {
    Check(Bytes(file) == before);
    return 0;
  }
  // The reader stops at the end of its form, never past the data.
  Check(in.Position() <= bytes.size());
  for (const rr::TPatternListEntry& entry : file.Patterns) {
    Check(entry.Text == entry.Pattern.ListText());
  }

  const std::string saved = Bytes(file);
  rr::TTrajectoryFile again;
  rr::TByteReader back(saved);
  rr::ReadTrajectoryFile(back, again);
  Check(back.AtEnd());
  Check(Bytes(again) == saved);
  return 0;
}
