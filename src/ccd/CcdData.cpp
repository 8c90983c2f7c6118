/*
 * Converts CCD data to and from bytes in two forms, the data file and the window's desktop record,
 * and derives what the window shows from it. Both readers build the result in a copy and assign it
 * only after every read succeeded, so an EReadError leaves the caller's data unchanged. The texts
 * and notes use fixed kCcdTextSize fields through TByteWriter and TByteReader; counts are checked
 * against the bytes left before anything is reserved.
 */
#include "ccd/CcdData.h"

#include <algorithm>

#include "common/Errors.h"
#include "common/Utils.h"
#include "config/Configuration.h"

namespace rr {

namespace {

void WriteText(TByteWriter& out, const std::string& text) { out.WriteFixedStr(text, kCcdTextSize); }

std::string ReadText(TByteReader& in) { return in.ReadFixedStr(kCcdTextSize); }

// A count stored as a signed 32-bit number: negative is damage, and so is
// more than the bytes left can hold.
std::size_t ReadCount(TByteReader& in, std::size_t itemSize) {
  const std::int32_t count = in.ReadI32();
  if (count < 0) throw EReadError();
  // For example, 5 notes need 505 bytes left; a larger count throws before any vector grows.
  in.CheckCount(static_cast<std::uint64_t>(count), itemSize);
  return static_cast<std::size_t>(count);
}

std::vector<std::int16_t> ReadSamples(TByteReader& in, std::size_t count) {
  in.CheckCount(count, 2);
  std::vector<std::int16_t> samples;
  samples.reserve(count);
  // The graph has no negative values: the controller's noise below the
  // baseline is shown, and kept, as 0.
  for (std::size_t i = 0; i < count; ++i)
    samples.push_back(std::max<std::int16_t>(in.ReadI16(), 0));
  return samples;
}

void WriteTexts(TByteWriter& out, const TCcdData& data) {
  WriteText(out, data.WaferDiameter);
  WriteText(out, data.SerialNumber);
  WriteText(out, data.Date);
  WriteText(out, data.WaferInfo);
  WriteText(out, data.Status);
}

void ReadTexts(TByteReader& in, TCcdData& data) {
  data.WaferDiameter = ReadText(in);
  data.SerialNumber = ReadText(in);
  data.Date = ReadText(in);
  data.WaferInfo = ReadText(in);
  data.Status = ReadText(in);
}

// Pads with 25 blanks and keeps 30 characters; every label here is at least 17 long, so the left
// column is exactly 30 wide, and a longer text is cut.
std::string Padded(const std::string& text) { return (text + std::string(25, ' ')).substr(0, 30); }

}  // namespace

void WriteCcdFile(TByteWriter& out, const TCcdData& data) {
  WriteText(out, kCcdHeader);
  WriteTexts(out, data);
  // The sample count is written before the note count, though the samples come last; the reader
  // follows the same order.
  out.WriteI32(static_cast<std::int32_t>(data.Samples.size()));
  out.WriteI32(static_cast<std::int32_t>(data.Notes.size()));
  for (const std::string& note : data.Notes) WriteText(out, note);
  for (const std::int16_t sample : data.Samples) out.WriteI16(sample);
}

bool ReadCcdFile(std::string_view bytes, TCcdData& data) {
  TCcdData read = data;
  TByteReader in(bytes);
  bool saved = false;
  // Taken as a saved file only when a whole text field is present, its text equals the header and
  // the first byte, the field's length byte, is at most 100.
  if (bytes.size() >= kCcdTextSize && ReadText(in) == kCcdHeader &&
      static_cast<std::uint8_t>(bytes[0]) <= kCcdTextSize - 1) {
    saved = true;
    ReadTexts(in, read);
    const std::int32_t samples = in.ReadI32();
    const std::size_t notes = ReadCount(in, kCcdTextSize);
    // The sample count is checked only after the note count was read, matching the read order.
    if (samples < 0) throw EReadError();
    read.Notes.clear();
    read.Notes.reserve(notes);
    for (std::size_t i = 0; i < notes; ++i) read.Notes.push_back(ReadText(in));
    read.Samples = ReadSamples(in, static_cast<std::size_t>(samples));
  } else {
    // Raw samples as the controller wrote them. The count the controller
    // reported can be more than the file it sent: only what is there is
    // taken.
    in = TByteReader(bytes);
    // An odd last byte is dropped: 1201 bytes give 600 samples; an override of 500 takes 500, one
    // of 800 still only 600.
    std::size_t count = bytes.size() / 2;
    if (data.SampleCountOverride >= 0) {
      count = std::min(count, static_cast<std::size_t>(data.SampleCountOverride));
    }
    read.Samples = ReadSamples(in, count);
  }
  // The caller's data changes only here, after all reads succeeded.
  data = std::move(read);
  return saved;
}

void WriteCcdDesktop(TByteWriter& out, const TCcdData& data) {
  // The size is stored in bytes, twice the sample count; the reader halves it.
  out.WriteI32(static_cast<std::int32_t>(data.Samples.size() * 2));
  for (const std::int16_t sample : data.Samples) out.WriteI16(sample);
  WriteTexts(out, data);
  out.WriteI32(static_cast<std::int32_t>(data.Notes.size()));
  for (const std::string& note : data.Notes) WriteText(out, note);
}

void ReadCcdDesktop(TByteReader& in, TCcdData& data) {
  TCcdData read = data;
  const std::int32_t size = in.ReadI32();
  if (size < 0) throw EReadError();
  read.Samples = ReadSamples(in, static_cast<std::size_t>(size) / 2);
  ReadTexts(in, read);
  const std::size_t notes = ReadCount(in, kCcdTextSize);
  read.Notes.clear();
  read.Notes.reserve(notes);
  for (std::size_t i = 0; i < notes; ++i) read.Notes.push_back(ReadText(in));
  data = std::move(read);
}

std::vector<std::string> CcdInfoLines(const TCcdData& data) {
  const auto field = [&data](int n) { return ExtractField(data.WaferInfo, ",", n); };
  // The right column takes the first three comma-separated fields of WaferInfo.
  return {
      Padded("Wafer Diameter = " + data.WaferDiameter) + "Offset Length  = " + field(1),
      Padded("Serial Number  = " + data.SerialNumber) + "Offset Angle   = " + field(2),
      Padded("Date           = " + data.Date) + "Flat Angle     = " + field(3),
      "Status         = " + data.Status,
  };
}

std::string CcdStatusText(const TConfiguration* config, const std::string& resultCode) {
  // Code "05" looks up the key "RAI05".
  return config != nullptr ? config->ReadCommon("RAI" + resultCode) : std::string();
}

TValueRange ZoomRange(TValueRange full, double percent) {
  // With full 0 to 100: percent 50 gives -50 to 150, percent 200 gives 25 to 75; zero or less
  // returns the range unchanged.
  if (percent <= 0) return full;
  const double centre = (full.Min + full.Max) / 2;
  const double half = (full.Max - full.Min) / 2 * 100 / percent;
  return {centre - half, centre + half};
}

TValueRange SampleXRange(const TCcdData& data) {
  // 600 samples give 0 to 599; none or one sample gives 0 to 1.
  const double last = data.Samples.size() > 1 ? static_cast<double>(data.Samples.size() - 1) : 1;
  return {0, last};
}

TValueRange SampleYRange(const TCcdData& data) {
  if (data.Samples.empty()) return {0, 1};
  const auto [low, high] = std::minmax_element(data.Samples.begin(), data.Samples.end());
  // A flat graph, say all 0, gets 0 to 1.
  if (*low == *high) return {static_cast<double>(*low), static_cast<double>(*low) + 1};
  return {static_cast<double>(*low), static_cast<double>(*high)};
}

}  // namespace rr
