// The CCD graph's data without a window: the file and its raw-sample
// fallback, the desktop record, the information lines and the zoom.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ccd/CcdData.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "config/Configuration.h"
#include "support/TempDir.h"

namespace rr {
namespace {

// Builds a graph with every text field set. Its notes include an empty one and one of exactly 100
// characters, so a round trip shows that both the empty and the longest text survive. Its samples
// run from 0 up to the int16 maximum 32767.
TCcdData Sample() {
  TCcdData data;
  data.Samples = {0, 5, 32767, 1200, 7};
  data.WaferDiameter = "200";
  data.SerialNumber = "PA-0042";
  data.Date = "13/12/2026";
  data.WaferInfo = "125,2710,900";
  data.Status = "Compensation limit reached";
  data.Notes = {"first note", "", std::string(100, 'n')};
  return data;
}

// Serializes the whole graph in the saved-file form through a TByteWriter and returns the bytes.
std::string Saved(const TCcdData& data) {
  TByteWriter out;
  WriteCcdFile(out, data);
  return out.Take();
}

// Serializes only the desktop record, the form that ReadCcdDesktop reads back below.
std::string Desktop(const TCcdData& data) {
  TByteWriter out;
  WriteCcdDesktop(out, data);
  return out.Take();
}

// Writes each sample by WriteI16 with nothing around it, which is what ReadCcdFile meets when the
// bytes lack the saved header. Each sample is two bytes, low byte first, as the last bytes of the
// saved file also show.
std::string Raw(const std::vector<std::int16_t>& samples) {
  TByteWriter out;
  for (const std::int16_t s : samples) out.WriteI16(s);
  return out.Take();
}

TEST(CcdData, FileLayoutIsExactAndReadsBackToTheSameBytes) {
  const std::string bytes = Saved(Sample());
  // The file holds six 101-byte texts (the header and five fields), then the sample count and the
  // note count as 4-byte ints, then three 101-byte notes, then five 2-byte samples: 606 + 8 + 303
  // + 10 = 927 bytes.
  ASSERT_EQ(bytes.size(), 101u * 6 + 4 + 4 + 101 * 3 + 2 * 5);
  // Each text is a length byte followed by its characters, here 15 of them, and the rest of its
  // 101 bytes is zero.
  EXPECT_EQ(bytes.substr(0, 16),
            "\x0F"
            "CCD data Ver1.0");
  EXPECT_EQ(bytes.substr(16, 85), std::string(85, '\0'));
  // The wafer diameter opens the second 101-byte slot, right after the header.
  EXPECT_EQ(bytes.substr(101, 4),
            "\x03"
            "200");
  // The counts follow the six texts as little-endian int32 values: 5 samples, then 3 notes.
  EXPECT_EQ(bytes.substr(606, 8), std::string("\x05\0\0\0\x03\0\0\0", 8));
  EXPECT_EQ(bytes.substr(614, 11),
            "\x0A"
            "first note");
  // The samples close the file, so the last ten bytes begin with 0 and 5, each two bytes low
  // first.
  EXPECT_EQ(bytes.substr(bytes.size() - 10, 4), std::string("\0\0\x05\0", 4));

  TCcdData read;
  // True marks bytes recognised as the saved form, and writing what was read must reproduce the
  // identical bytes.
  EXPECT_TRUE(ReadCcdFile(bytes, read));
  EXPECT_EQ(read, Sample());
  EXPECT_EQ(Saved(read), bytes);
}

// One length byte plus 100 characters fill a 101-byte slot, so a 150-character serial number comes
// back as its first 100.
TEST(CcdData, LongTextsAreCutTo100Characters) {
  TCcdData data = Sample();
  data.SerialNumber = std::string(150, 's');
  TCcdData read;
  ReadCcdFile(Saved(data), read);
  EXPECT_EQ(read.SerialNumber, std::string(100, 's'));
}

// Bytes without the saved header make ReadCcdFile return false and take the samples straight from
// them. A SampleCountOverride of -1 takes every whole pair of bytes, and a count N takes the first
// min(N, available). Each negative value becomes 0.
TEST(CcdData, RawSamplesAllOrTheReportedCountNegativesAsZero) {
  struct TCase {
    const char* name;
    std::string bytes;
    std::int32_t override;
    std::vector<std::int16_t> samples;
  };
  const std::vector<TCase> cases = {
      {"all", Raw({10, -3, 400}), -1, {10, 0, 400}},
      {"odd size loses its last byte", Raw({10, 20}) + "\x7F", -1, {10, 20}},
      {"reported count", Raw({1, 2, 3, 4}), 2, {1, 2}},
      {"reported zero", Raw({1, 2}), 0, {}},
      // A controller that reports more than it sent: only what came.
      {"reported too many", Raw({1, 2, 3}), 500, {1, 2, 3}},
      {"reported far too many", Raw({-32768}), std::numeric_limits<std::int32_t>::max(), {0}},
      {"empty", "", -1, {}},
  };
  for (const TCase& c : cases) {
    // Each case starts from a filled graph, which shows that a raw read replaces only the samples.
    TCcdData data = Sample();
    data.SampleCountOverride = c.override;
    EXPECT_FALSE(ReadCcdFile(c.bytes, data)) << c.name;
    EXPECT_EQ(data.Samples, c.samples) << c.name;
    // Raw samples carry no texts: the window's stay.
    EXPECT_EQ(data.Notes, Sample().Notes) << c.name;
    EXPECT_EQ(data.Status, Sample().Status) << c.name;
  }
}

// 1200 bytes make 600 two-byte samples, and each pair of 0x01 bytes gives 0x0101 = 257.
TEST(CcdData, RawFileOf1200BytesShows600Samples) {
  TCcdData data;
  ReadCcdFile(std::string(1200, '\x01'), data);
  EXPECT_EQ(data.Samples, std::vector<std::int16_t>(600, 0x0101));
}

// Changing one header character is enough to lose the saved form. The whole file, header and texts
// included, is then taken as size / 2 samples, and no notes are filled in.
TEST(CcdData, AnotherHeaderIsReadAsRawSamples) {
  std::string bytes = Saved(Sample());
  bytes[1] = 'c';
  TCcdData data;
  EXPECT_FALSE(ReadCcdFile(bytes, data));
  EXPECT_EQ(data.Samples.size(), bytes.size() / 2);
  EXPECT_TRUE(data.Notes.empty());
}

// A saved -3 and a saved -32768 both come back as 0, the same rule the raw path applies.
TEST(CcdData, SavedNegativeSamplesLoadAsZero) {
  TCcdData data = Sample();
  data.Samples = {-3, 4, std::numeric_limits<std::int16_t>::min()};
  TCcdData read;
  ReadCcdFile(Saved(data), read);
  EXPECT_EQ(read.Samples, (std::vector<std::int16_t>{0, 4, 0}));
}

// A failed read must throw EReadError without touching its target. Each prefix is therefore tried
// on a copy of a graph that differs from Sample in its samples, notes and diameter.
TEST(CcdData, EveryTruncationIsAnErrorThatLeavesTheGraphAsItWas) {
  TCcdData open;
  open.Samples = {9, 9, 9};
  open.Notes = {"keep"};
  open.WaferDiameter = "300";
  const std::string bytes = Saved(Sample());
  // Below the header's size the bytes are raw samples; from there on every
  // cut is in the middle of the saved form.
  for (std::size_t size = 101; size < bytes.size(); ++size) {
    TCcdData data = open;
    EXPECT_THROW(ReadCcdFile(std::string_view(bytes).substr(0, size), data), EReadError) << size;
    EXPECT_EQ(data, open) << size;
  }
  // The desktop record has no raw fallback, so every prefix, including the empty one, must throw.
  const std::string record = Desktop(Sample());
  for (std::size_t size = 0; size < record.size(); ++size) {
    TCcdData data = open;
    TByteReader in(std::string_view(record).substr(0, size));
    EXPECT_THROW(ReadCcdDesktop(in, data), EReadError) << size;
    EXPECT_EQ(data, open) << size;
  }
}

// A count field is overwritten with a negative value or one the remaining bytes cannot hold, and
// the read must throw while the preset note survives. For example, 6 samples need 12 bytes where
// 10 remain, and 4 notes need 404 bytes where 313 remain.
TEST(CcdData, CountsBeyondTheBytesAreRefusedBeforeAnyRoom) {
  // Sample count at 606, note count at 610 in the file; the samples' size
  // leads the desktop record and the note count follows the texts.
  struct TCase {
    bool file;
    std::size_t at;
    std::int32_t value;
  };
  // In the desktop record, offset 0 holds the samples' size in bytes, 10 for five samples. 4 + 10
  // + 505 skips that size, the sample bytes and five 101-byte texts to reach the note count.
  const std::vector<TCase> cases = {
      {true, 606, 6},
      {true, 606, -1},
      {true, 606, std::numeric_limits<std::int32_t>::max()},
      {true, 610, 4},
      {true, 610, -2},
      {true, 610, std::numeric_limits<std::int32_t>::max()},
      {false, 0, 2000},
      {false, 0, -10},
      {false, 0, std::numeric_limits<std::int32_t>::max()},
      {false, 4 + 10 + 505, 4},
      {false, 4 + 10 + 505, -1},
  };
  for (const TCase& c : cases) {
    std::string bytes = c.file ? Saved(Sample()) : Desktop(Sample());
    TByteWriter n;
    n.WriteI32(c.value);
    // The four little-endian bytes of the new value replace the old count in place, leaving every
    // other byte and the total size unchanged.
    bytes.replace(c.at, 4, n.Data());
    TCcdData data;
    data.Notes = {"keep"};
    if (c.file) {
      EXPECT_THROW(ReadCcdFile(bytes, data), EReadError) << c.at << " " << c.value;
    } else {
      TByteReader in(bytes);
      EXPECT_THROW(ReadCcdDesktop(in, data), EReadError) << c.at << " " << c.value;
    }
    EXPECT_EQ(data.Notes, std::vector<std::string>{"keep"});
  }
}

// The desktop record must consume exactly its own bytes from a longer stream and must write back
// to the identical bytes.
TEST(CcdData, DesktopRecordRoundTripsByteExact) {
  const std::string record = Desktop(Sample());
  EXPECT_EQ(record.substr(0, 4), std::string("\x0A\0\0\0", 4));  // 2n
  TCcdData read;
  // The override is set to 7 before the read and back to -1 before the comparison, so the
  // comparison covers the record's fields whatever the read does with the override.
  read.SampleCountOverride = 7;
  const std::string followed = record + "next";
  TByteReader in(followed);
  ReadCcdDesktop(in, read);
  // Only the four bytes of "next" are left, so the reader stopped exactly at the record's end.
  EXPECT_EQ(in.Remaining(), 4u);
  read.SampleCountOverride = -1;
  EXPECT_EQ(read, Sample());
  EXPECT_EQ(Desktop(read), record);
}

// The left column is 30 characters wide. The 17-character label "Wafer Diameter = " leaves 13 for
// the value, so 20 d's are cut to 13. The right column starts at 30, which puts its "= " at 30 +
// 15 = 45.
TEST(CcdData, InformationLinesKeepTheirColumns) {
  TCcdData data = Sample();
  data.WaferDiameter = std::string(20, 'd');
  // WaferInfo is split at its commas into offset length, offset angle and flat angle for the right
  // column, and the status line has no right column.
  const std::vector<std::string> lines = CcdInfoLines(data);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "Wafer Diameter = ddddddddddddd"
            "Offset Length  = 125");
  EXPECT_EQ(lines[1],
            "Serial Number  = PA-0042      "
            "Offset Angle   = 2710");
  EXPECT_EQ(lines[2],
            "Date           = 13/12/2026   "
            "Flat Angle     = 900");
  EXPECT_EQ(lines[3], "Status         = Compensation limit reached");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].find("= ", 20), 45u) << i;

  // With a single WaferInfo value the other two right-hand values stay empty, and an empty status
  // still keeps its label.
  data.WaferInfo = "125";
  data.Status.clear();
  const std::vector<std::string> bare = CcdInfoLines(data);
  EXPECT_EQ(bare[1].substr(30), "Offset Angle   = ");
  EXPECT_EQ(bare[2].substr(30), "Flat Angle     = ");
  EXPECT_EQ(bare[3], "Status         = ");
}

// CcdStatusText looks the code up in the configuration opened with its defaults. An unknown code,
// an empty code and a null configuration all give an empty text.
TEST(CcdData, StatusFromTheConfiguration) {
  test::TTempDir dir;
  const auto config = TConfiguration::Open(dir.Path(), {});
  EXPECT_EQ(CcdStatusText(config.get(), "0040"), "Compensation limit reached");
  EXPECT_EQ(CcdStatusText(config.get(), "0000"), "Successful prealigning");
  EXPECT_EQ(CcdStatusText(config.get(), "0041"), "");
  EXPECT_EQ(CcdStatusText(config.get(), ""), "");
  EXPECT_EQ(CcdStatusText(nullptr, "0040"), "");
}

TEST(CcdData, ZoomAroundTheCentre) {
  EXPECT_EQ(ZoomRange({0, 100}, 100), (TValueRange{0, 100}));
  EXPECT_EQ(ZoomRange({0, 100}, 50), (TValueRange{-50, 150}));
  const TValueRange r = ZoomRange({0, 599}, 95);
  EXPECT_NEAR(r.Min, 299.5 - 299.5 / 0.95, 1e-9);
  EXPECT_NEAR(r.Max, 299.5 + 299.5 / 0.95, 1e-9);
  // The x range runs from 0 to the last index, 3 for four samples. The y range runs from the
  // smallest to the largest sample, and -0 is simply 0.
  TCcdData data;
  data.Samples = {5, -0, 90, 12};
  EXPECT_EQ(SampleXRange(data), (TValueRange{0, 3}));
  EXPECT_EQ(SampleYRange(data), (TValueRange{0, 90}));
  // Equal samples widen the y range to 7..8, and no samples give 0..1, so neither case yields an
  // empty range.
  data.Samples = {7, 7};
  EXPECT_EQ(SampleYRange(data), (TValueRange{7, 8}));
  data.Samples.clear();
  EXPECT_EQ(SampleYRange(data), (TValueRange{0, 1}));
}

}  // namespace
}  // namespace rr
