/*
 * Tests the form placement record and the roll step helper. WriteFormPlacement appends a fixed
 * record of kFormPlacementSize bytes to a TByteWriter, and ReadFormPlacement reads one back from a
 * TByteReader. The record holds Top, Left, Height and Width as four little-endian 32-bit integers,
 * followed by one state byte. Records are read back-to-back, unknown state bytes read as Normal,
 * and a short record throws EReadError without moving the reader. RollSteps is tested from outside
 * the namespace through rr::.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Errors.h"
#include "common/FormPlacement.h"

namespace rr {
namespace {

using namespace std::string_literals;

TEST(FormPlacement, WritesSeventeenBytesTopLeftHeightWidthState) {
  TByteWriter out;
  WriteFormPlacement(
      out,
      {.Top = 1, .Left = -2, .Height = 0x01020304, .Width = 300, .State = TWindowState::Maximized});
  // Little-endian bytes: -2 becomes FE FF FF FF, 0x01020304 becomes 04 03 02 01, 300 = 0x012C
  // becomes 2C 01 00 00, and Maximized is written as 02.
  EXPECT_EQ(out.Data(),
            "\x01\x00\x00\x00"
            "\xFE\xFF\xFF\xFF"
            "\x04\x03\x02\x01"
            "\x2C\x01\x00\x00"
            "\x02"s);
  // 4 × 4 integer bytes plus one state byte gives 17.
  EXPECT_EQ(out.Data().size(), kFormPlacementSize);
}

TEST(FormPlacement, RoundTripsEveryStateBackToBack) {
  // Positional order is Top, Left, Height, Width, State; the middle case checks the 32-bit
  // extremes.
  const TFormPlacement placements[] = {
      {10, 20, 480, 640, TWindowState::Normal},
      {INT32_MIN, INT32_MAX, 0, -1, TWindowState::Minimized},
      {-8, -8, 1050, 1688, TWindowState::Maximized},
  };
  TByteWriter out;
  for (const auto& p : placements) WriteFormPlacement(out, p);
  ASSERT_EQ(out.Data().size(), 3 * kFormPlacementSize);

  TByteReader in(out.Data());
  for (const auto& p : placements) {
    EXPECT_EQ(ReadFormPlacement(in), p);
  }
  // All three records, 51 bytes in all, were consumed with nothing left over.
  EXPECT_TRUE(in.AtEnd());
}

TEST(FormPlacement, UnknownStateByteReadsAsNormal) {
  for (const char state : {'\x03', '\x7F', '\xFF'}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(state)));
    // The trailing 0x99 must stay unread, so the position below stops at 17.
    const std::string bytes =
        "\x05\x00\x00\x00\x06\x00\x00\x00\x07\x00\x00\x00\x08\x00\x00\x00"s + state + "\x99"s;
    TByteReader in(bytes);
    const TFormPlacement expected{5, 6, 7, 8, TWindowState::Normal};
    EXPECT_EQ(ReadFormPlacement(in), expected);
    EXPECT_EQ(in.Position(), kFormPlacementSize);
  }
}

TEST(FormPlacement, TruncatedRecordThrowsAndConsumesNothing) {
  TByteWriter out;
  WriteFormPlacement(out, {1, 2, 3, 4, TWindowState::Minimized});
  // Each prefix from 0 to 16 bytes is one byte short of a full record or more.
  for (std::size_t size = 0; size < kFormPlacementSize; ++size) {
    SCOPED_TRACE(size);
    const std::string bytes = out.Data().substr(0, size);
    TByteReader in(bytes);
    try {
      ReadFormPlacement(in);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
    // The failed read leaves the reader where it started.
    EXPECT_EQ(in.Position(), 0u);
  }
}

}  // namespace
}  // namespace rr

TEST(RollSteps, FoldsAndUnfoldsInStepsOfFortyEndingExactly) {
  struct Case {
    int from, to;
    std::vector<int> steps;
  };
  // Steps move by 40 and always end on the target. For 130 to 0 that gives 90, 50, 10, then 0, and
  // for 0 to 130 it gives 40, 80, 120, 130.
  const Case cases[] = {
      {130, 0, {90, 50, 10, 0}},
      {0, 130, {40, 80, 120, 130}},
      {80, 0, {40, 0}},
      {0, 0, {}},
      {0, 40, {40}},
      {-5, 30, {30}},  // a negative height counts as none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rr::RollSteps(c.from, c.to), c.steps) << c.from << " -> " << c.to;
  }
}
