/*
 * Holds the logic behind a scan picture that needs no window. ScanBars turns the scan position,
 * pitch, slot count and band into bar heights, and ScanReport formats the text report.
 * WriteScanningFile and ReadScanningFile store the same fields in a byte stream in one fixed
 * order: header, letter, three integers, sample count, then pairs of data set and value.
 */
#include "scanning/ScanningData.h"

#include <algorithm>

#include "common/Errors.h"

namespace rr {

std::vector<TScanBar> ScanBars(const TScanningData& data) {
  std::vector<TScanBar> bars;
  // Clamping keeps a negative slot count from producing bars. For example, -5 gives none and 5000
  // gives 1000.
  const std::int32_t slots = std::clamp(data.SlotCount, 0, kMaxDrawnSlots);
  bars.reserve(static_cast<std::size_t>(slots) * 3);
  // In doubles: positions and pitches near the ends of their range must not
  // overflow on the way.
  const double position = data.ScanPosition;
  const double pitch = data.Pitch;
  for (std::int32_t b = 0; b < slots; ++b) {
    // For scan position 1000, pitch 100 and band 0.2, slot b = 1 gives a slot bar at 1100 and band
    // edges at 1120 and 1080.
    bars.push_back({position + b * pitch, true});
    bars.push_back({(b + data.Band) * pitch + position, false});
    bars.push_back({(b - data.Band) * pitch + position, false});
  }
  return bars;
}

std::string ScanReport(const TScanningData& data) {
  return "\r\n"
         "      Station: " +
         std::string(1, data.StationLetter) +
         "\r\n"
         "Scan position: " +
         std::to_string(data.ScanPosition) +
         "\r\n"
         "        Pitch: " +
         std::to_string(data.Pitch) +
         "\r\n"
         "        Slots: " +
         std::to_string(data.SlotCount);
}

void WriteScanningFile(TByteWriter& out, const TScanningData& data) {
  out.WriteFixedStr(kScanningHeader, kScanningHeaderSize);
  out.WriteU8(static_cast<std::uint8_t>(data.StationLetter));
  out.WriteI32(data.ScanPosition);
  out.WriteI32(data.Pitch);
  out.WriteI32(data.SlotCount);
  // The writer puts the sample count before the pairs so the reader knows how many to expect.
  out.WriteI32(static_cast<std::int32_t>(data.Samples.size()));
  for (const TScanSample& sample : data.Samples) {
    out.WriteI32(sample.DataSet);
    out.WriteI32(sample.Value);
  }
}

bool ReadScanningFile(TByteReader& in, TScanningData& data) {
  // The header is taken as it stands: a length byte beyond the field does
  // not match the header text whatever follows.
  const std::string header = in.ReadBytes(kScanningHeaderSize);
  const auto length = static_cast<std::uint8_t>(header[0]);
  // The stored length byte must fit in the 100 text bytes, and exactly that many bytes must equal
  // kScanningHeader. Any other bytes in the field are ignored.
  if (length + 1U > kScanningHeaderSize || header.substr(1, length) != kScanningHeader) {
    data = TScanningData{};
    return false;
  }
  TScanningData read;
  read.StationLetter = static_cast<char>(in.ReadU8());
  read.ScanPosition = in.ReadI32();
  read.Pitch = in.ReadI32();
  read.SlotCount = in.ReadI32();
  const std::int32_t count = in.ReadI32();
  if (count < 0) throw EReadError();
  // The count is checked against what the reader still holds, at 8 bytes per sample for the two
  // 32-bit fields read below. This happens before reserve so a huge count cannot allocate.
  in.CheckCount(static_cast<std::uint64_t>(count), 8);
  read.Samples.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t set = in.ReadI32();
    const std::int32_t value = in.ReadI32();
    read.Samples.push_back({set, value});
  }
  data = std::move(read);
  return true;
}

}  // namespace rr
