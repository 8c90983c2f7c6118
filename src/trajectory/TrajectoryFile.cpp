/*
 * Serialises a trajectory file to and from a byte stream in one fixed field order: six view
 * doubles, the pattern count and patterns, the station markers, three 32-bit indexes, the station
 * map and the background name. The form carries no tags, so writing and reading must list the
 * fields in the same order. Reading fills a local value and moves it into the caller's object only
 * after every field has been read.
 */
#include "trajectory/TrajectoryFile.h"

#include <utility>

#include "common/Errors.h"

namespace rr {

namespace {

// Reads a 32-bit count, then that many patterns. A negative count throws at once. CheckCount is
// given the count and kStreamSize per pattern before reserve runs, so the reservation only ever
// follows a count that passed that check.
void ReadPatterns(TByteReader& in, std::vector<TPatternListEntry>& patterns) {
  const std::int32_t count = in.ReadI32();
  if (count < 0) throw EReadError();
  in.CheckCount(static_cast<std::uint64_t>(count), TTrajectoryPattern::kStreamSize);
  patterns.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    TTrajectoryPattern pattern;
    pattern.ReadFromStream(in);
    // Each entry keeps the list text its pattern gives right after reading, so the sheet's list
    // can show it as it stands.
    std::string text = pattern.ListText();
    patterns.push_back({std::move(text), pattern});
  }
}

}  // namespace

void WriteTrajectoryFile(TByteWriter& out, const TTrajectoryFile& file) {
  out.WriteDouble(file.AnDim);
  out.WriteDouble(file.LnDim);
  out.WriteDouble(file.ViewAngle);
  out.WriteDouble(file.ViewScale);
  out.WriteDouble(file.ViewOriginX);
  out.WriteDouble(file.ViewOriginY);
  // The count goes out as a signed 32-bit value, the same form ReadPatterns reads back and rejects
  // when negative.
  out.WriteI32(static_cast<std::int32_t>(file.Patterns.size()));
  for (const TPatternListEntry& entry : file.Patterns) entry.Pattern.WriteToStream(out);
  file.Stations.WriteToStream(out);
  out.WriteI32(file.StartStationIndex);
  out.WriteI32(file.EndStationIndex);
  out.WriteI32(file.PatternIndex);
  file.StationMap.WriteToStream(out);
  out.WriteShortStr(file.BackgroundFile);
}

void ReadTrajectoryFile(TByteReader& in, TTrajectoryFile& file) {
  // Everything goes into a fresh value first, so a file that breaks off
  // halfway changes nothing of what the caller holds.
  TTrajectoryFile loaded;
  try {
    loaded.AnDim = in.ReadDouble();
    loaded.LnDim = in.ReadDouble();
    loaded.ViewAngle = in.ReadDouble();
    loaded.ViewScale = in.ReadDouble();
    loaded.ViewOriginX = in.ReadDouble();
    loaded.ViewOriginY = in.ReadDouble();
    ReadPatterns(in, loaded.Patterns);
    loaded.Stations.ReadFromStream(in);
    loaded.StartStationIndex = in.ReadI32();
    loaded.EndStationIndex = in.ReadI32();
    loaded.PatternIndex = in.ReadI32();
    loaded.StationMap.ReadFromStream(in);
    loaded.BackgroundFile = in.ReadShortStr();
  } catch (const EReadError&) {
    throw EReadError(kUnreadableTrajectoryFile);
  }
  file = std::move(loaded);
}

}  // namespace rr
