#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "trajectory/Geometry.h"
#include "trajectory/Patterns.h"

// The trajectory file (TRJ), which is also a trajectory sheet's desktop
// record: view settings, patterns, station markers, the three selections,
// the station map and the background picture's name. Little-endian, no
// signature and no version.
namespace rr {

// A pattern as the sheet lists it: "NN type T" and the pattern.
struct TPatternListEntry {
  std::string Text;
  TTrajectoryPattern Pattern;
};

// What a trajectory file holds, in file order.
struct TTrajectoryFile {
  // The size of a file with nothing in it: view settings, three zero
  // counts, the empty marker list's Selected, three indexes and the empty
  // background name.
  static constexpr std::size_t kEmptySize = 77;

  double AnDim = 0;
  double LnDim = 0;
  double ViewAngle = 0;    // radians
  double ViewScale = 0;    // pixels per world unit
  double ViewOriginX = 0;  // pixels
  double ViewOriginY = 0;
  // In the sheet's list order. Reading gives each entry its list text.
  std::vector<TPatternListEntry> Patterns;
  // The sheet's station markers (stations only; Selected -1 when written by
  // the sheet).
  TTrajectoryList Stations;
  std::int32_t StartStationIndex = -1;  // -1 none
  std::int32_t EndStationIndex = -1;
  std::int32_t PatternIndex = -1;
  TStationMAPList StationMap;
  std::string BackgroundFile;  // empty: no picture; at most 255 bytes are stored
};

// Writes the whole form.
void WriteTrajectoryFile(TByteWriter& out, const TTrajectoryFile& file);

// Reads one whole form from the reader's position and stops right after it,
// so the form may sit inside a longer stream (a desktop file). Truncated or
// damaged data (a short read, a count or kind the bytes cannot hold) throws
// EReadError with kUnreadableTrajectoryFile and leaves `file` as it was.
void ReadTrajectoryFile(TByteReader& in, TTrajectoryFile& file);

inline constexpr const char* kUnreadableTrajectoryFile =
    "The trajectory file is unreadable: its data is truncated or damaged.";

}  // namespace rr
