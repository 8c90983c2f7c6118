// The trajectory file: its exact layout, the list texts of its patterns,
// and damaged or truncated files.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "trajectory/Geometry.h"
#include "trajectory/Patterns.h"
#include "trajectory/TrajectoryFile.h"

namespace rr {
namespace {

// Upper-case hex, two digits per byte with the high nibble first, so the byte 0x7B becomes "7B";
// the layout checks compare against these strings.
std::string Hex(std::string_view bytes) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Serialises into a fresh writer and hands back all of its bytes, so each call gives the whole
// form and nothing else.
std::string Bytes(const TTrajectoryFile& file) {
  TByteWriter out;
  WriteTrajectoryFile(out, file);
  return out.Take();
}

// Reads one form and also checks that the reader ended exactly at the end of the bytes, so
// trailing or missing bytes fail the calling test.
TTrajectoryFile Read(const std::string& bytes) {
  TTrajectoryFile file;
  TByteReader in(bytes);
  ReadTrajectoryFile(in, file);
  EXPECT_TRUE(in.AtEnd());
  return file;
}

void AddStation(TTrajectoryFile& file, const std::string& name, double theta, double distance) {
  file.Stations.Add(name, std::make_unique<TFStation>(name, theta, distance, 0.5));
}

// The list text is taken from the pattern when it is added, and is stored next to it in the entry.
void AddPattern(TTrajectoryFile& file, std::int32_t type, std::int32_t number) {
  TTrajectoryPattern pattern(type, number, 1000, 100);
  file.Patterns.push_back({pattern.ListText(), pattern});
}

// A sheet with some of everything.
TTrajectoryFile FullFile() {
  TTrajectoryFile file;
  file.AnDim = 100;
  file.LnDim = 1000;
  file.ViewAngle = 0.25;
  file.ViewScale = 0.04;
  file.ViewOriginX = 320.5;
  file.ViewOriginY = -12;
  AddPattern(file, 30, 7);
  AddPattern(file, 51, 5);
  AddPattern(file, 50, 123);
  file.Patterns[1].Pattern.P[20] = 0.125;  // stored though never shown
  AddStation(file, "HOME", 0, 20000);
  AddStation(file, "LOADPORT_1", 1.5, -35000);
  // These three indexes come back in the layout test as 01, 00 and 02, after Selected.
  file.StartStationIndex = 1;
  file.EndStationIndex = 0;
  file.PatternIndex = 2;
  file.StationMap.Add(TStationMAP("HOME", "LOADPORT_1", 5));
  file.StationMap.Add(TStationMAP("LOADPORT_1", "HOME", 7));
  file.BackgroundFile = "/home/user/cell.emf";
  return file;
}

// The 77 bytes: six doubles (48), the pattern count (52), the marker count and Selected (60),
// three indexes (72), the map count (76) and the background's length byte (77).
TEST(TrajectoryFileTest, EmptySheetIsSeventySevenBytes) {
  TTrajectoryFile file;
  file.AnDim = 100;
  file.LnDim = 1000;
  file.ViewScale = 0.01;
  const std::string bytes = Bytes(file);
  ASSERT_EQ(bytes.size(), TTrajectoryFile::kEmptySize);
  EXPECT_EQ(Hex(bytes),
            "0000000000005940"          // AnDim 100
            "0000000000408F40"          // LnDim 1000
            "0000000000000000"          // view angle
            "7B14AE47E17A843F"          // scale 0.01
            "0000000000000000"          // origin x
            "0000000000000000"          // origin y
            "00000000"                  // no patterns
            "00000000FFFFFFFF"          // no markers, Selected -1
            "FFFFFFFFFFFFFFFFFFFFFFFF"  // three indexes, none selected
            "00000000"                  // no map entries
            "00");                      // no background
  // Reading the bytes back and writing them again must give the same bytes; that checks both
  // directions at once.
  const TTrajectoryFile back = Read(bytes);
  EXPECT_EQ(back.AnDim, 100);
  EXPECT_EQ(back.ViewScale, 0.01);
  EXPECT_TRUE(back.Patterns.empty());
  EXPECT_EQ(back.Stations.Count(), 0);
  EXPECT_EQ(back.PatternIndex, -1);
  EXPECT_EQ(Bytes(back), bytes);
}

TEST(TrajectoryFileTest, EachItemAddsItsFormSize) {
  struct Case {
    const char* what;
    void (*add)(TTrajectoryFile&);
    // Bytes each item adds beyond kEmptySize; for the background name the length byte is already
    // in kEmptySize, so "bg.wmf" adds only its 6 characters.
    std::size_t growth;
    bool adds;  // a second call adds another item
  };
  const Case cases[] = {
      {"a station marker: kind and station form",
       [](TTrajectoryFile& f) { AddStation(f, "S1", 0.1, 1000); }, 4 + 65, true},
      {"a pattern", [](TTrajectoryFile& f) { AddPattern(f, 50, 3); }, 172, true},
      {"a map entry", [](TTrajectoryFile& f) { f.StationMap.Add(TStationMAP("A", "B", 1)); }, 26,
       true},
      {"a background name", [](TTrajectoryFile& f) { f.BackgroundFile = "bg.wmf"; }, 6, false},
  };
  for (const Case& c : cases) {
    TTrajectoryFile file;
    c.add(file);
    EXPECT_EQ(Bytes(file).size(), TTrajectoryFile::kEmptySize + c.growth) << c.what;
    // Setting the background again replaces the name rather than adding one, so that case stops
    // after the first check.
    if (!c.adds) continue;
    c.add(file);
    EXPECT_EQ(Bytes(file).size(), TTrajectoryFile::kEmptySize + 2 * c.growth) << c.what;
  }
  // 77 + 516 + 138 + 52 + 19 = 802, where 19 is the length of "/home/user/cell.emf".
  EXPECT_EQ(Bytes(FullFile()).size(), 77u + 3 * 172 + 2 * 69 + 2 * 26 + 19);
}

TEST(TrajectoryFileTest, ItemsSitWhereTheLayoutPutsThem) {
  const TTrajectoryFile file = FullFile();
  const std::string bytes = Bytes(file);
  // Patterns start after the 48 bytes of view settings and their count.
  EXPECT_EQ(Hex(bytes.substr(48, 4)), "03000000");
  EXPECT_EQ(Hex(bytes.substr(52, 4)), "07000000");          // first pattern's Number
  EXPECT_EQ(Hex(bytes.substr(56, 8)), "0000000000003E40");  // its P0 = 30
  // The marker list: count, then kind 2 and the station form, whose own
  // kind follows.
  const std::size_t markers = 52 + 3 * 172;
  EXPECT_EQ(Hex(bytes.substr(markers, 12)),
            "02000000"
            "02000000"
            "02000000");
  // 568 + 4 + 138 = 710, where Selected and the start, end and pattern indexes follow.
  const std::size_t afterMarkers = markers + 4 + 2 * 69;
  EXPECT_EQ(Hex(bytes.substr(afterMarkers, 16)),
            "FFFFFFFF"  // Selected
            "01000000"
            "00000000"
            "02000000");                                           // the three indexes
  EXPECT_EQ(Hex(bytes.substr(afterMarkers + 16, 4)), "02000000");  // map count
  // The first map key takes 11 bytes: its length byte 4, "HOME", then zero padding.
  EXPECT_EQ(Hex(bytes.substr(afterMarkers + 20, 11)),
            "04484F4D450000000000"
            "00");
  // The form ends with the background name's length byte, 0x13 = 19, and then the name's
  // characters.
  EXPECT_EQ(bytes.substr(bytes.size() - 20), "\x13/home/user/cell.emf");
}

TEST(TrajectoryFileTest, ReadGivesBackEverythingInOrder) {
  const std::string bytes = Bytes(FullFile());
  const TTrajectoryFile file = Read(bytes);
  EXPECT_EQ(file.AnDim, 100);
  EXPECT_EQ(file.LnDim, 1000);
  EXPECT_EQ(file.ViewAngle, 0.25);
  EXPECT_EQ(file.ViewScale, 0.04);
  EXPECT_EQ(file.ViewOriginX, 320.5);
  EXPECT_EQ(file.ViewOriginY, -12);
  // The patterns in file order, each with its list text.
  ASSERT_EQ(file.Patterns.size(), 3u);
  // The list text holds two digits of the number: 123 shows as "23", while Number keeps 123.
  const char* const texts[] = {"07 type 30", "05 type 51", "23 type 50"};
  const std::int32_t numbers[] = {7, 5, 123};
  const TTrajectoryFile original = FullFile();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(file.Patterns[i].Text, texts[i]);
    EXPECT_EQ(file.Patterns[i].Pattern.Number, numbers[i]);
    EXPECT_EQ(file.Patterns[i].Pattern.P, original.Patterns[i].Pattern.P);
  }
  EXPECT_EQ(file.Patterns[1].Pattern.PatternType, 51);
  ASSERT_EQ(file.Stations.Count(), 2);
  EXPECT_EQ(file.Stations.NameAt(1), "LOADPORT_1");
  // If the stored station is not a TFStation, dynamic_cast on a reference throws and the test
  // fails there.
  const auto& station = dynamic_cast<const TFStation&>(file.Stations.Get(1));
  EXPECT_EQ(station.Theta, 1.5);
  EXPECT_EQ(station.Distance, -35000);
  EXPECT_EQ(file.Stations.Selected, -1);
  EXPECT_EQ(file.StartStationIndex, 1);
  EXPECT_EQ(file.EndStationIndex, 0);
  EXPECT_EQ(file.PatternIndex, 2);
  ASSERT_EQ(file.StationMap.Count(), 2);
  EXPECT_EQ(file.StationMap.Get(1), TStationMAP("LOADPORT_1", "HOME", 7));
  EXPECT_EQ(file.StationMap.Key(1), "LOADPORT_1");
  EXPECT_EQ(file.BackgroundFile, "/home/user/cell.emf");
  EXPECT_EQ(Bytes(file), bytes);
}

TEST(TrajectoryFileTest, ReadingStopsAtTheEndOfTheForm) {
  // Inside a desktop file more records follow the sheet's.
  const std::string form = Bytes(FullFile());
  const std::string stream = form + "NEXT RECORD";
  TTrajectoryFile file;
  TByteReader in(stream);
  ReadTrajectoryFile(in, file);
  // The reader must take exactly the form's bytes and leave the following record unread.
  EXPECT_EQ(in.Position(), form.size());
  EXPECT_EQ(in.ReadBytes(4), "NEXT");
}

TEST(TrajectoryFileTest, MarkerOfUnknownKindHasNoBody) {
  // Marker list: three entries, the middle of kind 7 with nothing after it.
  TTrajectoryFile one;
  AddStation(one, "A", 0, 1000);
  const std::string a = Bytes(one);
  // With no patterns the marker list starts right after the 48 view bytes and the pattern count.
  const std::size_t list = 52;
  // The 69 bytes of the one station marker: its 4-byte kind followed by the station form.
  const std::string stationEntry = a.substr(list + 4, 69);
  // Both ends keep the original tail after the marker list, so only the list changes: a count of 3
  // around two copies of the station entry, with a bare kind 7 between them.
  std::string bytes = a.substr(0, list) + std::string("\x03\0\0\0", 4) + stationEntry +
                      std::string("\x07\0\0\0", 4) + stationEntry + a.substr(list + 4 + 69);
  const TTrajectoryFile file = Read(bytes);
  // The kind-7 entry reads nothing and adds nothing, so only the two real stations count.
  ASSERT_EQ(file.Stations.Count(), 2);
  EXPECT_EQ(file.Stations.NameAt(0), "A");
}

// What a failed read must leave alone: everything the destination held.
class TrajectoryFileDamageTest : public ::testing::Test {
 protected:
  // The destination is filled first, and its background changed, so that any partial read would
  // show up in its bytes.
  void ExpectUnreadable(const std::string& bytes, const std::string& what) {
    TTrajectoryFile file = FullFile();
    file.BackgroundFile = "keep.emf";
    const std::string before = Bytes(file);
    TByteReader in(bytes);
    try {
      ReadTrajectoryFile(in, file);
      ADD_FAILURE() << what << ": no error";
    } catch (const EReadError& error) {
      EXPECT_STREQ(error.what(), kUnreadableTrajectoryFile) << what;
    }
    // A failed read must leave the destination's bytes just as they were before the call.
    EXPECT_EQ(Bytes(file), before) << what;
    EXPECT_EQ(file.Patterns.size(), 3u) << what;
    EXPECT_EQ(file.Patterns[2].Text, "23 type 50") << what;
  }
};

TEST_F(TrajectoryFileDamageTest, EveryTruncationIsReportedAndChangesNothing) {
  const std::string bytes = Bytes(FullFile());
  // Every prefix from 0 to 801 bytes is short of the 802-byte form, so each must fail.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    ExpectUnreadable(bytes.substr(0, size), "cut at " + std::to_string(size));
  }
}

TEST_F(TrajectoryFileDamageTest, ImpossibleCountsAndKindsAreReported) {
  const std::string bytes = Bytes(FullFile());
  const std::size_t patternCount = 48;
  const std::size_t markerCount = 52 + 3 * 172;
  // 568 + 4 + 138 + 16 = 726: after the markers, Selected and the three indexes.
  const std::size_t mapCount = markerCount + 4 + 2 * 69 + 16;
  // Overwrites bytes in place, so the damaged copy keeps the form's length.
  auto with = [&](std::size_t at, std::string_view value) {
    std::string damaged = bytes;
    damaged.replace(at, value.size(), value);
    return damaged;
  };
  // Little-endian 0x7FFFFFFF, then -2.
  const std::string huge("\xFF\xFF\xFF\x7F", 4);
  const std::string negative("\xFE\xFF\xFF\xFF", 4);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A count of 4 where 3 patterns stand, or 3 where 2 map entries stand, makes the reader run past
  // what the form holds; the background length 0x14 = 20 asks for one byte more than the 19 that
  // remain.
  const Case cases[] = {
      {"huge pattern count", with(patternCount, huge)},
      {"negative pattern count", with(patternCount, negative)},
      {"one pattern too many", with(patternCount, std::string("\x04\0\0\0", 4))},
      {"huge marker count", with(markerCount, huge)},
      {"negative marker count", with(markerCount, negative)},
      {"marker of kind 1 whose body is a station",
       with(markerCount + 4, std::string("\x01\0\0\0", 4))},
      {"station form of another kind", with(markerCount + 8, std::string("\x01\0\0\0", 4))},
      {"huge map count", with(mapCount, huge)},
      {"negative map count", with(mapCount, negative)},
      {"map count one too many", with(mapCount, std::string("\x03\0\0\0", 4))},
      {"background name longer than the rest", with(bytes.size() - 20, "\x14")},
  };
  for (const Case& c : cases) ExpectUnreadable(c.bytes, c.what);
}

}  // namespace
}  // namespace rr
