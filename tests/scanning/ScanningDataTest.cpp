// The scanning picture without a window: its bars and report, its file, and
// the pieces of the scan sequence that need no controller.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "scanning/ScanSequence.h"
#include "scanning/ScanningData.h"

namespace rr {
namespace {

// Station 'C', position 10000, pitch 187 and three slots, with four samples; one value is -5 and
// one is the int32 minimum, so the file test can check negative values at their byte offsets.
TScanningData Sample() {
  TScanningData data;
  data.StationLetter = 'C';
  data.ScanPosition = 10000;
  data.Pitch = 187;
  data.SlotCount = 3;
  data.Samples = {{1, 10012}, {1, -5}, {2, 10380}, {2, std::numeric_limits<std::int32_t>::min()}};
  return data;
}

// Serializes `data` with WriteScanningFile and returns the exact bytes a file would hold.
std::string Saved(const TScanningData& data) {
  TByteWriter out;
  WriteScanningFile(out, data);
  return out.Take();
}

TEST(ScanningData, BarsOfEverySlotWithTheirBand) {
  struct TCase {
    std::int32_t position, pitch, slots;
    std::vector<TScanBar> bars;
  };
  // Each slot k draws a lime bar at position + k*pitch, then silver bars at +0.2*pitch and
  // -0.2*pitch: 0.2*187 = 37.4. With pitch -100 the silver bars swap sides, at -520 and -480. A
  // slot count of zero or below draws nothing.
  const std::vector<TCase> cases = {
      // Lime at 10000, 10187, 10374; silver 37.4 above and below each.
      {10000,
       187,
       3,
       {{10000, true},
        {10037.4, false},
        {9962.6, false},
        {10187, true},
        {10224.4, false},
        {10149.6, false},
        {10374, true},
        {10411.4, false},
        {10336.6, false}}},
      {-500, -100, 1, {{-500, true}, {-520, false}, {-480, false}}},
      {0, 10, 0, {}},
      {0, 10, -4, {}},
      // Far ends of the range do not overflow.
      {std::numeric_limits<std::int32_t>::max(),
       std::numeric_limits<std::int32_t>::max(),
       2,
       {{2147483647.0, true},
        {2147483647.0 * 1.2, false},
        {2147483647.0 * 0.8, false},
        {2147483647.0 * 2, true},
        {2147483647.0 * 2.2, false},
        {2147483647.0 * 1.8, false}}},
  };
  for (const TCase& c : cases) {
    TScanningData data;
    data.ScanPosition = c.position;
    data.Pitch = c.pitch;
    data.SlotCount = c.slots;
    const std::vector<TScanBar> bars = ScanBars(data);
    ASSERT_EQ(bars.size(), c.bars.size()) << c.slots;
    for (std::size_t i = 0; i < bars.size(); ++i) {
      // The tolerance is relative, 1e-6 of the expected height but never less than 1e-6, because
      // the far-range heights near 4.7e9 are doubles.
      EXPECT_NEAR(bars[i].Height, c.bars[i].Height,
                  1e-6 * std::max(1.0, std::abs(c.bars[i].Height)))
          << "bar " << i;
      EXPECT_EQ(bars[i].Slot, c.bars[i].Slot) << "bar " << i;
    }
  }
}

TEST(ScanningData, AWildSlotCountDrawsAtMostTheLargestCassette) {
  TScanningData data;
  data.Pitch = 1;
  data.SlotCount = std::numeric_limits<std::int32_t>::max();
  // Each drawn slot gives three bars, so the count is capped at three times kMaxDrawnSlots,
  // however large SlotCount is.
  EXPECT_EQ(ScanBars(data).size(), static_cast<std::size_t>(kMaxDrawnSlots) * 3);
}

TEST(ScanningData, ReportNamesStationPositionPitchAndSlots) {
  // The report starts with CRLF, separates its lines with CRLF and right-aligns each label so the
  // colons line up.
  EXPECT_EQ(ScanReport(Sample()),
            "\r\n      Station: C\r\nScan position: 10000\r\n        Pitch: 187\r\n"
            "        Slots: 3");
}

TEST(ScanningData, FileLayoutIsExactAndReadsBackToTheSameBytes) {
  const std::string bytes = Saved(Sample());
  // The header is 101 bytes: a length byte of 20, the 20-character title and 80 zero bytes. Then
  // come the station letter, four little-endian int32 fields (position, pitch, slot count, sample
  // count at 114) and four 8-byte samples.
  ASSERT_EQ(bytes.size(), 101u + 1 + 4 * 4 + 4 * 8);
  EXPECT_EQ(bytes[0], 20);
  EXPECT_EQ(bytes.substr(1, 20), "Scanning data Ver1.0");
  EXPECT_EQ(bytes.substr(21, 80), std::string(80, '\0'));
  EXPECT_EQ(bytes[101], 'C');
  EXPECT_EQ(bytes.substr(102, 4), std::string("\x10\x27\0\0", 4));      // 10000
  EXPECT_EQ(bytes.substr(114, 4), std::string("\x04\0\0\0", 4));        // four samples
  // The second sample starts at 126, so its value -5 is at 130.
  EXPECT_EQ(bytes.substr(130, 4), std::string("\xFB\xFF\xFF\xFF", 4));  // -5

  TScanningData read;
  TByteReader in(bytes);
  ASSERT_TRUE(ReadScanningFile(in, read));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(read, Sample());
  // Writing back what was read gives the same bytes.
  EXPECT_EQ(Saved(read), bytes);
}

TEST(ScanningData, EveryTruncationIsAnErrorThatLeavesThePictureAsItWas) {
  const std::string bytes = Saved(Sample());
  TScanningData open;
  open.StationLetter = 'Z';
  open.SlotCount = 7;
  open.Samples = {{2, 42}};
  // Every prefix shorter than the whole file must throw, and `data` must still equal `open`
  // afterwards.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    TScanningData data = open;
    TByteReader in(std::string_view(bytes).substr(0, size));
    EXPECT_THROW(ReadScanningFile(in, data), EReadError) << size;
    EXPECT_EQ(data, open) << size;
  }
}

TEST(ScanningData, ASampleCountBeyondTheFileIsRefusedBeforeAnyRoom) {
  // 5 claims more samples than the four the file holds, and -1 and INT32_MAX are out of range.
  // Each is refused without touching SlotCount.
  for (const std::int32_t count : {5, -1, std::numeric_limits<std::int32_t>::max()}) {
    std::string bytes = Saved(Sample());
    TByteWriter n;
    n.WriteI32(count);
    bytes.replace(114, 4, n.Data());
    TScanningData data = Sample();
    data.SlotCount = 99;
    TByteReader in(bytes);
    EXPECT_THROW(ReadScanningFile(in, data), EReadError) << count;
    EXPECT_EQ(data.SlotCount, 99);
  }
}

TEST(ScanningData, AnotherHeaderLoadsAnEmptyPictureAndReadsNothingMore) {
  for (std::string header :
       {std::string("\x14Scanning data Ver2.0"), std::string("\x13Scanning data Ver1."),
        std::string("\xFFScanning data Ver1.0")}) {
    // Each header is padded to the 101-byte header size. Its length byte or title differs from the
    // saved one.
    header.resize(101, '\0');
    const std::string bytes = header + "Cxxxx";
    TScanningData data = Sample();
    TByteReader in(bytes);
    EXPECT_FALSE(ReadScanningFile(in, data));
    // The reader stops right after the header, and `data` is reset to a default picture.
    EXPECT_EQ(in.Position(), 101u);
    EXPECT_EQ(data, TScanningData{});
  }
}

TEST(ScanSequence, StationIndexAndPositionCommandByFirmware) {
  struct TCase {
    const char* version;
    char letter;
    const char* command;
  };
  // QX7 and QX8 firmware take ".sScanPosZ[i]" with A–Z as 0–25 and a–z as 26–51. Other or empty
  // versions take "RSZ" followed by the letter.
  const std::vector<TCase> cases = {
      {"QX7P-1.04", 'A', ".sScanPosZ[0]"},
      {"QX7P-1.04", 'Z', ".sScanPosZ[25]"},
      {"QX7P-1.04", 'a', ".sScanPosZ[26]"},
      {"QX7P-1.04", 'z', ".sScanPosZ[51]"},
      {"QX7", 'b', ".sScanPosZ[27]"},
      {"QX8-2.0", 'B', ".sScanPosZ[1]"},
      {"QX6-3.1", 'B', "RSZ B"},
      {"", 'c', "RSZ c"},
      {"QX4", 'A', "RSZ A"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ScanPositionCommand(c.version, c.letter), c.command) << c.version << c.letter;
  }
  // Only ASCII letters have an index.
  for (const char letter : {' ', '#', '1', '[', '`', '{', '\0', '\xC4'}) {
    EXPECT_EQ(ScanStationIndex(letter), -1) << int(letter);
  }
}

TEST(ScanSequence, PitchFromTheRpiReplyAndLnDim) {
  // The result is reply*lnDim/10000 truncated toward zero: 1000*1875/10000 = 187.5, which gives
  // 187, and -187.5 gives -187. A product too large for int32 saturates at INT32_MAX.
  EXPECT_EQ(ScanPitch(1000, 1875), 187);
  EXPECT_EQ(ScanPitch(1000, -1875), -187);
  EXPECT_EQ(ScanPitch(10000, 1875), 1875);
  EXPECT_EQ(ScanPitch(0, 1875), 0);
  EXPECT_EQ(
      ScanPitch(std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()),
      std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace rr
