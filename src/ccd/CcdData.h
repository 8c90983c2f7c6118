#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteStream.h"

// The samples of the prealigner's line CCD for one wafer, the controller's
// result for it and the user's notes, with their file form and the window's
// desktop record.
namespace rr {

class TConfiguration;

struct TCcdData {
  static constexpr std::size_t kInitialSamples = 600;

  std::vector<std::int16_t> Samples = std::vector<std::int16_t>(kInitialSamples, 0);
  // When 0 or more, how many samples a raw file holds (set by an upload);
  // never more than the file has.
  std::int32_t SampleCountOverride = -1;
  std::string WaferDiameter;
  std::string SerialNumber;
  std::string Date;
  std::string WaferInfo;  // offset length, offset angle, flat angle
  std::string Status;
  std::vector<std::string> Notes;
  bool operator==(const TCcdData&) const = default;
};

inline constexpr const char* kCcdHeader = "CCD data Ver1.0";
// A text field of the file: a length byte and 100 text bytes.
inline constexpr std::size_t kCcdTextSize = 101;
// A raw sample file from a controller holds a few thousand bytes; a saved
// graph a few more for the notes.
inline constexpr std::size_t kMaxCcdFileBytes = std::size_t{16} << 20;

// The CCD data file: the header field, the five texts, the sample count,
// the note count, the notes, the samples.
void WriteCcdFile(TByteWriter& out, const TCcdData& data);

// Reads a CCD data file, or, when the header is not the CCD header, the
// bytes as raw 16-bit samples: SampleCountOverride of them when set (and
// the file holds that many), else all whole samples the bytes hold. A
// saved file replaces the texts and the notes too; raw samples leave them.
// Negative samples become 0. Throws EReadError with `data` as it was when
// the form is cut short or a count is more than the bytes hold. Returns
// whether the bytes were a saved file (with texts).
bool ReadCcdFile(std::string_view bytes, TCcdData& data);

// The window's own bytes after the base desktop record: the samples' size
// in bytes and the samples, the five texts, the note count and the notes.
void WriteCcdDesktop(TByteWriter& out, const TCcdData& data);
// Reads them back; a damaged record throws EReadError with `data` as it was.
void ReadCcdDesktop(TByteReader& in, TCcdData& data);

// The four lines of the information memo.
std::vector<std::string> CcdInfoLines(const TCcdData& data);

// The status text of a prealigner result code: the [Common] key "RAI" and
// the code; empty when there is none (or no configuration).
std::string CcdStatusText(const TConfiguration* config, const std::string& resultCode);

// A value range shown at `percent` of its full size around the same
// centre: 100 shows it exactly, 50 shows twice as much.
struct TValueRange {
  double Min = 0;
  double Max = 0;
  bool operator==(const TValueRange&) const = default;
};
TValueRange ZoomRange(TValueRange full, double percent);
// The range of the samples as the graph plots them: x from 0 to n - 1, y
// from the smallest to the largest value (a flat or empty graph gets one
// unit of height so it still has an axis).
TValueRange SampleXRange(const TCcdData& data);
TValueRange SampleYRange(const TCcdData& data);

}  // namespace rr
