#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ByteStream.h"

// What a scan of a cassette station shows: where the slots should be (the
// station's scan position, pitch and slot count) and where the wafer sensor
// saw something (the samples of the two data sets). Kept apart from any
// window so the file form, the bar arithmetic and the report are testable
// on their own.
namespace rr {

// One sample point: the data set it came from (1 or 2) and its value.
struct TScanSample {
  std::int32_t DataSet = 0;
  std::int32_t Value = 0;
  bool operator==(const TScanSample&) const = default;
};

struct TScanningData {
  char StationLetter = ' ';
  std::int32_t ScanPosition = 0;
  std::int32_t Pitch = 0;
  std::int32_t SlotCount = 0;
  // Half-width of the tolerance band around a slot, as a fraction of the
  // pitch.
  double Band = 0.2;
  std::vector<TScanSample> Samples;
  bool operator==(const TScanningData&) const = default;
};

inline constexpr const char* kScanningHeader = "Scanning data Ver1.0";
// The size of the header field: a length byte and 100 text bytes.
inline constexpr std::size_t kScanningHeaderSize = 101;
// No cassette has more slots than this; a larger count from a controller
// or a file draws this many, so a wild number cannot make the window draw
// for ever.
inline constexpr std::int32_t kMaxDrawnSlots = 1000;
// The horizontal extent of every bar.
inline constexpr double kScanBarLength = 3;

// One horizontal bar of the picture: a slot (lime) or an edge of its band
// (silver), at the height `Height` along the scan axis.
struct TScanBar {
  double Height = 0;
  bool Slot = false;
  bool operator==(const TScanBar&) const = default;
};

// The bars of the slots: per slot the slot itself, then the band above and
// below it. At most kMaxDrawnSlots slots; none for a count below 1.
std::vector<TScanBar> ScanBars(const TScanningData& data);

// The report beside the picture, lines ended by "\r\n" except the last.
std::string ScanReport(const TScanningData& data);

// The scanning-data file: the header, the station letter, the scan
// position, pitch and slot count, the number of samples and the samples as
// pairs of data set and value.
void WriteScanningFile(TByteWriter& out, const TScanningData& data);

// Reads the file form at the reader's position. Another header reads
// nothing more and gives an empty picture (false). A truncated form or a
// sample count the remaining bytes cannot hold throws EReadError with
// `data` as it was; `data` changes only when the whole form was read.
bool ReadScanningFile(TByteReader& in, TScanningData& data);

}  // namespace rr
