// Trajectory patterns: defaults, labels, units, the two-way conversion with
// the drawing, and the station map with their stream forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "trajectory/Geometry.h"
#include "trajectory/Patterns.h"

namespace rr {
namespace {

using Params = std::array<double, TTrajectoryPattern::kParamCount>;
constexpr double kPi = std::numbers::pi;

// Each byte becomes two upper-case hex digits, high half first, so stream bytes can be compared as
// readable text.
std::string Hex(const std::string& bytes) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  // The byte is read as unsigned char so that values above 0x7F shift down to 0 to 15 instead of
  // carrying a sign into the table index.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A station marker as the sheet builds it from controller coordinates.
TFStation Station(double t, double r, double w, double anDim, double lnDim) {
  // Controller angles are divided by anDim to give degrees, negated and turned into radians, and
  // the radius is scaled by 1000/lnDim: T 9000 with anDim 100 gives 90 degrees, so Theta is -pi/2,
  // and R 20000 with lnDim 2000 gives 10000. Every marker is named "S".
  return TFStation("S", -(t / anDim) * kPi / 180, r * 1000 / lnDim, -(w / anDim) * kPi / 180);
}

// Four points with distinct coordinates, so a test can tell whether applying a pattern moved them.
// The untouched-type test expects StartPoint X 3 and EndPoint Y 6, which makes the second argument
// the start and the third the end.
std::unique_ptr<TPLine> Segment() {
  return std::make_unique<TPLine>(
      std::make_unique<TFPoint>("T1", 1, 2), std::make_unique<TFPoint>("A1", 3, 4),
      std::make_unique<TFPoint>("A2", 5, 6), std::make_unique<TFPoint>("T2", 7, 8));
}

// The type given here, not the pattern's P0, is what ApplyToTrajectory and ReadFromTrajectory go
// by, as the type-40 and read-back-type tests show.
std::unique_ptr<TTrajectory> Trajectory(std::int32_t type) {
  return std::make_unique<TTrajectory>(type, Segment(), Segment(), Segment());
}

// Pattern onto the drawing, then the drag pass without selection that
// re-places handles and midpoints, as the sheet does.
void Apply(const TTrajectoryPattern& pattern, const TFStation& s1, const TFStation& s2,
           double anDim, double lnDim, TTrajectory& trajectory) {
  pattern.ApplyToTrajectory(s1, s2, anDim, lnDim, trajectory);
  // A zero offset moves nothing, so only the re-placing pass runs.
  trajectory.Drag(TView{}, 0, 0);
}

// --- Construction, labels, slots ---

TEST(PatternTest, DefaultsFollowTypeAndFactors) {
  // L = 7, A = 3, so every scaled default is told apart from a plain one.
  struct Case {
    std::int32_t type;
    Params expected;
  };
  // With L 7 each scaled length default is 100 times L, so 700, and type 51's angles are 45 times
  // A, so 135. Its radii are 50 times L, so 350, with the end's radius negative. P3 and P8 stay at
  // 100 whatever the factors, and P0 holds the type itself.
  const Case cases[] = {
      {30, {30, 700, 0, 100, 700, 700, 700, 0, 100, 0, 0, 700, 700, -700, -700, 700, 700, 700}},
      {50, {50, 700, 0, 100, 700, 700, 700, 0, 100, 0, 0, 700, 700, -700, -700, 700, 700, 700}},
      {51, {51, 700, 0, 100, 700, 700, 700, 0, 100, 0, 0, 135, 350, 135, -350, 700, 700, 700}},
      {10, {10, 700, 0, 100, 700, 700, 700, 0, 100, 0, 0, 700, 700, -700, -700, 700, 700, 700}},
  };
  for (const Case& c : cases) {
    // The arguments are type, number, then the length and angle factors L and A.
    const TTrajectoryPattern pattern(c.type, 4, 7, 3);
    EXPECT_EQ(pattern.PatternType, c.type);
    EXPECT_EQ(pattern.Number, 4);
    // The loop starts at 0, so the type stored in P0 is checked along with the parameters.
    for (int i = 0; i < TTrajectoryPattern::kParamCount; ++i) {
      EXPECT_EQ(pattern.P[static_cast<std::size_t>(i)], c.expected[static_cast<std::size_t>(i)])
          << "type " << c.type << " P" << i;
    }
  }
}

// Each label is compared exactly as stored, character for character, since these are the texts the
// grid shows.
TEST(PatternTest, LabelsAreQuotedAsTheUserKnowsThem) {
  // The titles, the type-10 row and the places where the rows differ.
  EXPECT_EQ(TrajectoryLabels[0][0], "Traj. Type10");
  EXPECT_EQ(TrajectoryLabels[0][1], "1-st segment: Length");
  EXPECT_EQ(TrajectoryLabels[0][2], "End-Effector Length");
  EXPECT_EQ(TrajectoryLabels[0][3], "Goffs");
  // The type-10 row has only its title and three labels; every later column must be empty.
  for (std::size_t i = 4; i < kLabelColumns; ++i) EXPECT_TRUE(TrajectoryLabels[0][i].empty()) << i;
  EXPECT_EQ(TrajectoryLabels[1][0], "Traj. Type30");
  EXPECT_EQ(TrajectoryLabels[1][2], "1-st segment: Departure angle");
  EXPECT_EQ(TrajectoryLabels[1][3], "1-st segment: % of seg. 1with constant Gama and Z");
  EXPECT_EQ(TrajectoryLabels[1][10], "Goffs");
  // Type 30's row ends with Goffs in column 10; columns 11 onwards belong only to types 50 and 51.
  for (std::size_t i = 11; i < kLabelColumns; ++i) EXPECT_TRUE(TrajectoryLabels[1][i].empty()) << i;
  EXPECT_EQ(TrajectoryLabels[2][0], "Traj. Type50");
  EXPECT_EQ(TrajectoryLabels[2][2], "1-st segment: Leparture angle");
  EXPECT_EQ(TrajectoryLabels[2][11], "3-rd segment: Init X");
  EXPECT_EQ(TrajectoryLabels[2][14], "4-rd segment: Init Y");
  EXPECT_EQ(TrajectoryLabels[3][0], "Traj. Type51");
  EXPECT_EQ(TrajectoryLabels[3][2], "1-st segment: Departure angle");
  EXPECT_EQ(TrajectoryLabels[3][11], "3-rd segment: Iinit T");
  EXPECT_EQ(TrajectoryLabels[3][13], "4-rd segment: Init T");
  EXPECT_EQ(TrajectoryLabels[3][16], "4-nd segment: End tangent length");
  // Rows 1 to 3 agree on everything but P2 (type 50) and P11 ... P14.
  for (std::size_t i = 1; i <= 10; ++i) {
    if (i != 2) {
      EXPECT_EQ(TrajectoryLabels[2][i], TrajectoryLabels[1][i]) << i;
    }
    EXPECT_EQ(TrajectoryLabels[3][i], TrajectoryLabels[1][i]) << i;
  }
  // The end tangent labels in columns 15 and 16 are the same for types 50 and 51, while columns 11
  // to 14 differ, since one type is Cartesian and the other polar.
  EXPECT_EQ(TrajectoryLabels[2][15], TrajectoryLabels[3][15]);
  EXPECT_EQ(TrajectoryLabels[2][16], TrajectoryLabels[3][16]);
}

TEST(PatternTest, GridSlotsKindsAndLabelsAgree) {
  using K = TParamKind;
  // Short names keep the case table below readable: length, angle and percent.
  constexpr K L = K::Length, A = K::Angle, C = K::Percent;
  struct Case {
    std::int32_t type;
    std::vector<int> slots;
    std::vector<K> kinds;  // per slot, in row order
  };
  // Type 10 shows only slots 9 and 10, and types 40 and 0 show none. Type 51 differs from type 50
  // only in slots 11 and 13, which are angles there.
  const Case cases[] = {
      {10, {9, 10}, {L, A}},
      {30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {L, A, C, L, L, L, A, C, L, A}},
      {50,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {L, A, C, L, L, L, A, C, L, A, L, L, L, L, L, L}},
      {51,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {L, A, C, L, L, L, A, C, L, A, A, L, A, L, L, L}},
      {40, {}, {}},
      {0, {}, {}},
  };
  for (const Case& c : cases) {
    // ASSERT stops the case before the loop below indexes c.kinds with positions from a wrong slot
    // list.
    ASSERT_EQ(PatternGridSlots(c.type), c.slots) << c.type;
    // Slots 0 to 20 are all checked, so P0 and every slot past 16 must report None.
    for (int i = 0; i <= 20; ++i) {
      const auto at = std::find(c.slots.begin(), c.slots.end(), i);
      // The kind is taken at the same position in the parallel kinds vector as the slot is in the
      // slots vector.
      const K expected = at == c.slots.end() ? K::None : c.kinds[at - c.slots.begin()];
      EXPECT_EQ(PatternParamKind(c.type, i), expected) << c.type << " P" << i;
      // A shown slot always has a label, a hidden one never.
      EXPECT_EQ(PatternParamLabel(c.type, i).empty(), expected == K::None) << c.type << " P" << i;
    }
  }
  // Type 10 shows the end-effector length and Goffs, as every other type
  // does in the same slots.
  EXPECT_EQ(PatternParamLabel(10, 9), "End-Effector Length");
  // Type 10's row holds these two labels in columns 2 and 3, yet they are asked for by slots 9 and
  // 10, so the lookup maps slots to columns per type.
  EXPECT_EQ(PatternParamLabel(10, 10), "Goffs");
  EXPECT_EQ(PatternParamLabel(30, 9), "End-Effector Length");
  EXPECT_EQ(PatternParamLabel(51, 11), "3-rd segment: Iinit T");
  EXPECT_EQ(TrajectoryLabelRow(51), 3);
  // A type with no row, such as 31, gives -1 instead of a row index.
  EXPECT_EQ(TrajectoryLabelRow(31), -1);
}

// The test expects the number's last two digits zero-padded: 123 shows as 23 and 0 as 00. A
// negative number such as -5 shows as -5 without padding.
TEST(PatternTest, ListTextIsTheLastTwoDigitsAndTheType) {
  struct Case {
    std::int32_t number, type;
    const char* text;
  };
  for (const Case& c :
       {Case{5, 51, "05 type 51"}, Case{7, 30, "07 type 30"}, Case{123, 50, "23 type 50"},
        Case{0, 10, "00 type 10"}, Case{49, 30, "49 type 30"}, Case{-5, 30, "-5 type 30"}}) {
    // The two-argument constructor takes the type and the number.
    EXPECT_EQ(TTrajectoryPattern(c.type, c.number).ListText(), c.text);
  }
}

// --- Units ---

TEST(PatternTest, UnitConversionTouchesOnlyTheTypesLengthsAndAngles) {
  // AnDim 100, LnDim 4000: a length becomes a quarter in world units, an
  // angle a hundredth.
  struct Case {
    std::int32_t type;
    std::vector<int> lengths, angles;
  };
  // P3 and P8, the percentages, and P9 and P10 are never converted. Type 51 treats P11 and P13 as
  // angles where type 50 treats them as lengths.
  const Case cases[] = {
      {10, {}, {}},
      {30, {1, 4, 5, 6}, {2, 7}},
      {50, {1, 4, 5, 6, 11, 12, 13, 14, 15, 16}, {2, 7}},
      {51, {1, 4, 5, 6, 12, 14, 15, 16}, {2, 7, 11, 13}},
  };
  for (const Case& c : cases) {
    TTrajectoryPattern pattern(c.type);
    // The values 1000 + i make every slot distinct, so a conversion applied to the wrong slot
    // shows up. P0 keeps the type.
    for (int i = 1; i < TTrajectoryPattern::kParamCount; ++i) pattern.P[i] = 1000 + i;
    // The arguments are AnDim 100 and LnDim 4000. A length is divided by LnDim/1000 = 4, so P1
    // goes from 1001 to 250.25, and an angle by 100, so P2 goes from 1002 to 10.02.
    pattern.ToWorldUnits(100, 4000);
    for (int i = 1; i < TTrajectoryPattern::kParamCount; ++i) {
      double expected = 1000 + i;
      if (std::find(c.lengths.begin(), c.lengths.end(), i) != c.lengths.end()) expected /= 4;
      if (std::find(c.angles.begin(), c.angles.end(), i) != c.angles.end()) expected /= 100;
      EXPECT_DOUBLE_EQ(pattern.P[i], expected) << "type " << c.type << " P" << i;
    }
    // The type in P0 is never scaled.
    EXPECT_EQ(pattern.P[0], c.type);
  }
}

TEST(PatternTest, UnitConversionThereAndBackKeepsIntegers) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> value(-500000, 500000);
  // Each pair is AnDim and LnDim. Pairs such as 3 and 7 give quotients that binary floating point
  // cannot hold exactly, which is what the round trip must survive.
  const double dims[][2] = {{100, 1000}, {4, 9}, {1000, 25400}, {3, 7}};
  for (std::int32_t type : {30, 50, 51}) {
    for (const auto& dim : dims) {
      TTrajectoryPattern pattern(type);
      // Every slot past P0 gets a random integer, including slots the type never converts, which
      // must come back unchanged.
      for (int i = 1; i < TTrajectoryPattern::kParamCount; ++i) pattern.P[i] = value(random);
      const Params before = pattern.P;
      pattern.ToWorldUnits(dim[0], dim[1]);
      pattern.ToControllerUnits(dim[0], dim[1]);
      for (int i = 0; i < TTrajectoryPattern::kParamCount; ++i) {
        EXPECT_NEAR(pattern.P[i], before[i], 1e-9) << "type " << type << " P" << i;
        // Rounding must give back the exact integer, so the controller values survive a load, edit
        // and save cycle.
        EXPECT_EQ(std::round(pattern.P[i]), before[i]);
      }
    }
  }
}

TEST(PatternTest, ZeroDivisorConvertsNothingOfItsKind) {
  // A profile without AnDim or LnDim reads them as 0: their parameters stay
  // as they are both ways instead of turning infinite or zero.
  TTrajectoryPattern pattern(51);
  pattern.P[1] = 8000;
  pattern.P[2] = 4500;
  // AnDim 0 leaves angles alone, while LnDim 2000 still halves lengths: P1 goes from 8000 to 4000.
  pattern.ToWorldUnits(0, 2000);
  EXPECT_EQ(pattern.P[1], 4000);
  EXPECT_EQ(pattern.P[2], 4500);
  pattern.ToControllerUnits(0, 2000);
  EXPECT_EQ(pattern.P[1], 8000);
  // Now LnDim is 0, so P1 keeps 8000 while P2, an angle, goes from 4500 down to 45.
  pattern.ToWorldUnits(100, 0);
  EXPECT_EQ(pattern.P[1], 8000);
  EXPECT_EQ(pattern.P[2], 45);
  pattern.ToControllerUnits(100, 0);
  EXPECT_EQ(pattern.P[1], 8000);
  EXPECT_EQ(pattern.P[2], 4500);
}

// --- Radialize and AdjustPolar ---

TEST(PatternTest, RadializeTurnsTheMiddleSegmentTowardsTheCentre) {
  struct Case {
    double x3, y3, x4, y4;
    double x, y;  // the new start
  };
  // Each expected start has x equal to the mean of x3 and y3·x4/y4, with y on the ray through the
  // end. For (300, 100) towards (-200, -100) that gives (300 + 200)/2 = 250 and 250·0.5 = 125,
  // which is why an end on either axis cannot be handled.
  const Case cases[] = {
      {100, 100, -100, -100, 100, 100},  // already radial
      {100, 0, 100, 100, 50, 50},        // halfway towards y = x
      {300, 100, -200, -100, 250, 125},
      {-50, 400, 20, 80, 25, 100},
  };
  for (const Case& c : cases) {
    TTrajectoryPattern pattern(50);
    pattern.P[11] = c.x3;
    pattern.P[12] = c.y3;
    pattern.P[13] = c.x4;
    pattern.P[14] = c.y4;
    pattern.Radialize();
    EXPECT_DOUBLE_EQ(pattern.P[11], c.x) << c.x3 << "," << c.y3;
    EXPECT_DOUBLE_EQ(pattern.P[12], c.y) << c.x3 << "," << c.y3;
    // Only the start moves; the end P13 and P14 is kept exactly.
    EXPECT_EQ(pattern.P[13], c.x4);
    EXPECT_EQ(pattern.P[14], c.y4);
    // On the line through the origin and the end.
    EXPECT_NEAR(pattern.P[11] * c.y4 - pattern.P[12] * c.x4, 0, 1e-9);
  }
}

TEST(PatternTest, RadializeLeavesWhatItCannotOrMustNotTurn) {
  struct Case {
    std::int32_t type;
    double x4, y4;
  };
  // An end on either axis would divide by zero; other types are not radialised.
  for (const Case& c : {Case{50, 0, 100}, Case{50, 100, 0}, Case{50, 0, 0}, Case{51, 100, 100},
                        Case{30, 100, 100}}) {
    TTrajectoryPattern pattern(c.type);
    pattern.P[11] = 30;
    pattern.P[12] = 70;
    pattern.P[13] = c.x4;
    pattern.P[14] = c.y4;
    // The whole array is compared, so no slot may change, not just P11 and P12.
    const Params before = pattern.P;
    pattern.Radialize();
    EXPECT_EQ(pattern.P, before) << c.type << " " << c.x4 << "," << c.y4;
  }
}

TEST(PatternTest, AdjustPolarPicksTheAngleNearTheReference) {
  struct Case {
    double angle, radius, reference, sign;
    double expectedAngle, expectedRadius;
  };
  // The angle is moved by whole turns to lie within 180 degrees of the reference. With a negative
  // sign it is first turned by 180 and the radius made negative: 10 becomes 190 and then -170 near
  // reference 0. A radius that is already negative stays negative.
  const Case cases[] = {
      {10, 5, 0, 1, 10, 5},
      {350, 5, 0, 1, -10, 5},
      {190, 5, 0, 1, -170, 5},
      {10, 5, 720, 1, 730, 5},    // same turn as the reference
      {-170, 5, 170, 1, 190, 5},  // across the ±180 seam
      {200, 5, 180, 1, 200, 5},
      {180, 5, 0, 1, 180, 5},  // exactly opposite: kept on its side
      {-180, 5, 0, 1, -180, 5},
      {10, 5, 0, -1, -170, -5},   // arm reversed: 180° on, radius negative
      {10, -5, 0, -1, -170, -5},  // stays negative
      {45, 5000, -45, -1, -135, -5000},
      {45, 5000, 200, -1, 225, -5000},
      {0, 5, 0, 0, 0, 5},  // a zero sign is not reversed
  };
  for (const Case& c : cases) {
    double angle = c.angle;
    double radius = c.radius;
    AdjustPolar(angle, radius, c.reference, c.sign);
    EXPECT_NEAR(angle, c.expectedAngle, 1e-12) << c.angle << " ref " << c.reference;
    // The radius is compared exactly because it is only ever negated, never rescaled.
    EXPECT_EQ(radius, c.expectedRadius) << c.angle << " ref " << c.reference;
    // The distance to the reference may reach 180 itself, as the cases at ±180 show.
    EXPECT_LE(std::fabs(angle - c.reference), 180.0);
  }
}

// --- Stream form ---

TEST(PatternTest, StreamFormIsNumberThenTwentyOneReals) {
  // Four different bytes in the number make their order in the stream visible; the expected text
  // puts the low byte first.
  TTrajectoryPattern pattern(30, 0x01020304);
  // All slots are zeroed so that only P0, P1 and P20 carry values into the bytes checked below.
  for (int i = 0; i < TTrajectoryPattern::kParamCount; ++i) pattern.P[i] = 0;
  pattern.P[0] = 30;
  pattern.P[1] = 1.0;
  pattern.P[20] = -2.0;
  TByteWriter out;
  pattern.WriteToStream(out);
  // The last real starts at byte 4 + 20·8 = 164 and the check below reads 8 bytes from there, so
  // the whole form is 172 bytes.
  ASSERT_EQ(out.Data().size(), TTrajectoryPattern::kStreamSize);
  // The first 20 bytes are the number, then P0 and P1 as eight bytes each.
  EXPECT_EQ(Hex(out.Data().substr(0, 4 + 16)),
            "04030201"
            "0000000000003E40"
            "000000000000F03F");
  EXPECT_EQ(Hex(out.Data().substr(4 + 20 * 8)), "00000000000000C0");

  // The target starts with a different type and number, so each field can be seen being
  // overwritten.
  TTrajectoryPattern back(10, 9);
  TByteReader in(out.Data());
  back.ReadFromStream(in);
  // Reading must consume exactly the bytes written, no more and no fewer.
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(back.Number, 0x01020304);
  EXPECT_EQ(back.PatternType, 30);
  EXPECT_EQ(back.P, pattern.P);
}

TEST(PatternTest, ReadTypeIsP0TruncatedWhateverIsStored) {
  struct Case {
    double p0;
    std::int32_t type;
  };
  // The type is P0 truncated towards zero. NaN and infinity give 0, and finite values beyond the
  // int32 range are clamped to its limits.
  const Case cases[] = {
      {51.9, 51},
      {-30.7, -30},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {1e300, std::numeric_limits<std::int32_t>::max()},
      {-1e300, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    TTrajectoryPattern pattern(50, 1);
    pattern.P[0] = c.p0;
    TByteWriter out;
    pattern.WriteToStream(out);
    TTrajectoryPattern back;
    TByteReader in(out.Data());
    back.ReadFromStream(in);
    EXPECT_EQ(back.PatternType, c.type) << c.p0;
    // ListText follows the type read from P0 as well, and pads number 1 to 01.
    EXPECT_EQ(back.ListText(), "01 type " + std::to_string(c.type));
  }
}

TEST(PatternTest, ShortStreamThrowsAndChangesNothing) {
  TTrajectoryPattern source(51, 3, 1000, 100);
  TByteWriter out;
  source.WriteToStream(out);
  // Lengths 0 to 171 stop inside the number, right after it, or inside the reals; 171 is one byte
  // short of the 172-byte form.
  for (std::size_t size : {0u, 3u, 4u, 100u, 171u}) {
    TTrajectoryPattern pattern(30, 8);
    const Params before = pattern.P;
    TByteReader in(std::string_view(out.Data()).substr(0, size));
    EXPECT_THROW(pattern.ReadFromStream(in), EReadError) << size;
    // Nothing changes on a failed read, neither the number, the type nor any parameter, so a
    // caller can catch the error and go on with the old pattern.
    EXPECT_EQ(pattern.Number, 8);
    EXPECT_EQ(pattern.PatternType, 30);
    EXPECT_EQ(pattern.P, before);
  }
}

// --- Pattern and drawing ---

struct PlacedPoint {
  int segment;  // 1 ... 3
  bool end;     // false: StartPoint, true: EndPoint
  double x, y;
};

// Any value other than 1 or 2 selects Segment3.
const TPLine& SegmentOf(const TTrajectory& t, int n) {
  return n == 1 ? *t.Segment1 : n == 2 ? *t.Segment2 : *t.Segment3;
}

TEST(PatternTest, ApplyPlacesTheSegmentsFromTheStations) {
  // A point at radius 5000 on the diagonal has x and y both equal to this, about 3535.53.
  const double s45 = 5000 * std::sin(kPi / 4);
  struct Case {
    const char* what;
    std::int32_t type;
    std::vector<std::pair<int, double>> params;  // controller units
    std::vector<PlacedPoint> points;             // world units
  };
  // AnDim 100, LnDim 1000; start station at T 0, R 20000, W 0 (on +Y,
  // left along -Y); end station at T -9000, R 30000, W -9000 (on -X,
  // reached along -X).
  const Case cases[] = {
      {"type 30 first segment runs towards the centre",
       30,
       {{1, 10000}, {2, 0}, {6, 5000}, {7, 0}},
       {{1, false, 0, 20000}, {1, true, 0, 10000}, {2, false, -25000, 0}, {2, true, -30000, 0}}},
      {"a departure angle of 90 degrees turns the first segment",
       30,
       {{1, 10000}, {2, 9000}},
       {{1, false, 0, 20000}, {1, true, -10000, 20000}}},
      {"type 50 middle segment from Cartesian parameters",
       50,
       {{11, 1000}, {12, 2000}, {13, -3000}, {14, -4000}},
       {{2, false, 1000, 2000}, {2, true, -3000, -4000}, {3, true, -30000, 0}}},
      {"type 51 middle start at 45 degrees",
       51,
       {{11, 4500}, {12, 5000}, {13, 4500}, {14, -5000}},
       {{2, false, s45, s45}, {2, true, -s45, -s45}}},
      {"type 10 runs from station to station",
       10,
       {{1, 12345}, {2, 4500}},
       {{1, false, 0, 20000}, {1, true, -30000, 0}}},
  };
  const TFStation s1 = Station(0, 20000, 0, 100, 1000);
  const TFStation s2 = Station(-9000, 30000, -9000, 100, 1000);
  for (const Case& c : cases) {
    // Defaults come from L 1000 and A 100, and only the slots listed in the case are overridden.
    TTrajectoryPattern pattern(c.type, 0, 1000, 100);
    for (const auto& [index, value] : c.params) pattern.P[static_cast<std::size_t>(index)] = value;
    const Params before = pattern.P;
    auto trajectory = Trajectory(c.type);
    pattern.ApplyToTrajectory(s1, s2, 100, 1000, *trajectory);
    // Applying must never write into the pattern.
    EXPECT_EQ(pattern.P, before) << c.what;
    for (const PlacedPoint& p : c.points) {
      const TPLine& segment = SegmentOf(*trajectory, p.segment);
      const TFPoint& point = p.end ? *segment.EndPoint : *segment.StartPoint;
      EXPECT_NEAR(point.X, p.x, 1e-9) << c.what << ": segment " << p.segment << " " << p.end;
      EXPECT_NEAR(point.Y, p.y, 1e-9) << c.what << ": segment " << p.segment << " " << p.end;
    }
  }
}

TEST(PatternTest, ApplySetsTangentLengthsInWorldUnits) {
  // LnDim 2000 halves every controller length, so the tangent lengths 400, 500, 1500 and 1600
  // become 200, 250, 750 and 800. Halving is exact, so EXPECT_EQ is enough.
  TTrajectoryPattern pattern(50, 0, 1000, 100);
  pattern.P[4] = 400;
  pattern.P[5] = 500;
  pattern.P[15] = 1500;
  pattern.P[16] = 1600;
  auto trajectory = Trajectory(50);
  const TFStation s1 = Station(0, 20000, 0, 100, 2000);
  const TFStation s2 = Station(9000, 20000, 0, 100, 2000);
  pattern.ApplyToTrajectory(s1, s2, 100, 2000, *trajectory);
  EXPECT_EQ(trajectory->Segment1->LengthB, 200);
  EXPECT_EQ(trajectory->Segment2->LengthA, 250);
  EXPECT_EQ(trajectory->Segment2->LengthB, 750);
  EXPECT_EQ(trajectory->Segment3->LengthA, 800);
}

// The drawing has type 40 while the pattern says 30; the drawing's type rules, so its points keep
// the coordinates Segment() gave them and reading back writes nothing.
TEST(PatternTest, OtherTrajectoryTypesAreLeftAlone) {
  const TFStation s1 = Station(0, 20000, 0, 100, 1000);
  const TFStation s2 = Station(9000, 20000, 0, 100, 1000);
  auto trajectory = Trajectory(40);
  TTrajectoryPattern pattern(30, 0, 1000, 100);
  pattern.ApplyToTrajectory(s1, s2, 100, 1000, *trajectory);
  EXPECT_EQ(trajectory->Segment1->StartPoint->X, 3);
  EXPECT_EQ(trajectory->Segment1->EndPoint->Y, 6);
  const Params before = pattern.P;
  pattern.ReadFromTrajectory(s1, s2, 100, 1000, *trajectory);
  EXPECT_EQ(pattern.P, before);
}

TEST(PatternTest, TypeFiftyOneReadBackPutsTheMiddleEndAtItsStartAngle) {
  const TFStation s1 = Station(0, 20000, 0, 100, 1000);
  const TFStation s2 = Station(9000, 20000, 0, 100, 1000);
  TTrajectoryPattern pattern(51, 0, 1000, 100);
  pattern.P[11] = 4500;
  pattern.P[12] = 5000;
  pattern.P[13] = 1000;  // the end at 10 degrees, not on the start's ray
  pattern.P[14] = 8000;
  auto trajectory = Trajectory(51);
  Apply(pattern, s1, s2, 100, 1000, *trajectory);
  pattern.ReadFromTrajectory(s1, s2, 100, 1000, *trajectory);
  EXPECT_NEAR(pattern.P[11], 4500, 1e-7);
  EXPECT_NEAR(pattern.P[12], 5000, 1e-7);
  // Reading back sets the end's angle to the start's, so the 10 degrees in P13 are replaced by the
  // 45 in P11 while the end's radius of 8000 is kept.
  EXPECT_EQ(pattern.P[13], pattern.P[11]);
  EXPECT_NEAR(pattern.P[14], 8000, 1e-7);
}

TEST(PatternTest, ReversedStationTurnsTheMiddlePointAndNegatesItsRadius) {
  // Both stations at T 30 degrees; the start one with a negative radius,
  // so its middle point is reached with the arm reversed.
  const TFStation s1 = Station(3000, -20000, 0, 100, 1000);
  const TFStation s2 = Station(3000, 20000, 0, 100, 1000);
  TTrajectoryPattern pattern(51, 0, 1000, 100);
  pattern.P[11] = 4000;
  pattern.P[12] = 5000;
  pattern.P[13] = 3000;
  pattern.P[14] = 9000;
  auto trajectory = Trajectory(51);
  Apply(pattern, s1, s2, 100, 1000, *trajectory);
  pattern.ReadFromTrajectory(s1, s2, 100, 1000, *trajectory);
  // (40°, 5000) is the same point as (-140°, -5000), within 180° of the
  // station's 30°.
  EXPECT_NEAR(pattern.P[11], -14000, 1e-7);
  EXPECT_NEAR(pattern.P[12], -5000, 1e-7);
  EXPECT_EQ(pattern.P[13], pattern.P[11]);
  EXPECT_NEAR(pattern.P[14], 9000, 1e-7);
  // Applied again it lands where it was.
  const TRealPoint start = trajectory->Segment2->StartPoint->Position();
  pattern.ApplyToTrajectory(s1, s2, 100, 1000, *trajectory);
  EXPECT_NEAR(trajectory->Segment2->StartPoint->X, start.X, 1e-9);
  EXPECT_NEAR(trajectory->Segment2->StartPoint->Y, start.Y, 1e-9);
}

TEST(PatternTest, TypeTenReadBackKeepsItsOwnParameters) {
  const TFStation s1 = Station(0, 20000, 0, 100, 1000);
  const TFStation s2 = Station(9000, 20000, 0, 100, 1000);
  TTrajectoryPattern pattern(10, 0, 1000, 100);
  // Type 10 shows only P9 and P10, so reading back must leave them as set.
  pattern.P[9] = 250000;  // end-effector length
  pattern.P[10] = -1250;  // Goffs
  pattern.P[2] = 540;     // unused by type 10, normalised as it stands
  pattern.P[7] = -190;
  auto trajectory = Trajectory(10);
  Apply(pattern, s1, s2, 100, 1000, *trajectory);
  pattern.ReadFromTrajectory(s1, s2, 100, 1000, *trajectory);
  EXPECT_EQ(pattern.P[0], 10);
  EXPECT_EQ(pattern.P[9], 250000);
  EXPECT_EQ(pattern.P[10], -1250);
  // P2 at 540 comes down one turn to 180, and P7 at -190 goes up one turn to 170.
  EXPECT_EQ(pattern.P[2], 180);
  EXPECT_EQ(pattern.P[7], 170);
  // P1 is still the default 100·L with L 1000; type 10 does not read it from the drawing.
  EXPECT_EQ(pattern.P[1], 100000);
}

TEST(PatternTest, ReadBackTakesTheTrajectorysType) {
  // A drawing of type 30 from a pattern whose P0 says 50: the pattern
  // follows the drawing, and keeps its middle-segment values.
  const TFStation s1 = Station(0, 20000, 0, 100, 1000);
  const TFStation s2 = Station(9000, 20000, 0, 100, 1000);
  TTrajectoryPattern pattern(50, 0, 1000, 100);
  auto trajectory = Trajectory(30);
  Apply(pattern, s1, s2, 100, 1000, *trajectory);
  const Params before = pattern.P;
  pattern.ReadFromTrajectory(s1, s2, 100, 1000, *trajectory);
  EXPECT_EQ(pattern.P[0], 30);
  for (int i = 11; i <= 16; ++i) EXPECT_EQ(pattern.P[i], before[i]) << i;
  // P1 is compared with a tolerance because it is measured back from the drawn segment rather than
  // copied.
  EXPECT_NEAR(pattern.P[1], before[1], 1e-7);
}

// Applying a pattern, re-placing the handles and reading it back gives the
// same parameters: P2 and P7 normalised to [-180°, 180°], the type-51 angles
// chosen within 180° of their stations and P13 = P11. Lengths are kept
// positive: a zero-length segment has no direction to read back.
TEST(PatternTest, ApplyAndReadBackAreInverse) {
  std::mt19937 random(5151);
  std::uniform_real_distribution<double> unit(0, 1);
  // Uniform in [lo, hi).
  auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
  const double dims[][2] = {{100, 1000}, {1000, 10000}, {4, 2540}};
  const std::int32_t types[] = {30, 50, 51};

  for (int round = 0; round < 450; ++round) {
    // The type changes every round and the divisors every three rounds, so all nine type and
    // divisor pairs come up, fifty times each.
    const std::int32_t type = types[round % 3];
    const double anDim = dims[(round / 3) % 3][0];
    const double lnDim = dims[(round / 3) % 3][1];
    // Controller units per degree and per world length unit.
    const double deg = anDim;
    const double len = lnDim / 1000;
    // Values are rounded to whole controller units, as the controller stores them, so a read back
    // is compared with integers.
    auto length = [&](double lo, double hi) { return std::round(between(lo, hi) * len); };
    auto angle = [&](double lo, double hi) { return std::round(between(lo, hi) * deg); };

    // Stations lie 200000 to 600000 world units out at any angle, so segments vary in both
    // direction and length.
    const TFStation s1 =
        Station(angle(-360, 360), length(200000, 600000), angle(-180, 180), anDim, lnDim);
    const TFStation s2 =
        Station(angle(-360, 360), length(200000, 600000), angle(-180, 180), anDim, lnDim);

    // Giving the factors len and deg makes every slot left at its default sensible in this round's
    // units.
    TTrajectoryPattern pattern(type, round, len, deg);
    pattern.P[1] = length(1000, 300000);
    // Departure angles stay inside ±179 degrees, away from the ±180 seam where a normalised value
    // could come back as its other form.
    pattern.P[2] = angle(-179, 179);
    // Tangent lengths may be zero, unlike segment lengths, because they set no direction.
    pattern.P[4] = length(0, 300000);
    pattern.P[5] = length(0, 300000);
    pattern.P[6] = length(1000, 300000);
    pattern.P[7] = angle(-179, 179);
    if (type == 50) {
      for (int i = 11; i <= 14; ++i) pattern.P[i] = length(-400000, 400000);
    } else if (type == 51) {
      pattern.P[11] = angle(-360, 360);
      // Type 51 radii are positive, so reading back needs no arm reversal for the middle segment.
      pattern.P[12] = length(1000, 400000);
      pattern.P[13] = angle(-360, 360);
      pattern.P[14] = length(1000, 400000);
    }
    pattern.P[15] = length(0, 300000);
    pattern.P[16] = length(0, 300000);

    auto trajectory = Trajectory(type);
    Apply(pattern, s1, s2, anDim, lnDim, *trajectory);
    TTrajectoryPattern back = pattern;
    // Filling with -1 makes every slot that reading back does not write stand out in the checks
    // below.
    back.P.fill(-1);
    back.ReadFromTrajectory(s1, s2, anDim, lnDim, *trajectory);

    const std::string where = "round " + std::to_string(round) + " type " + std::to_string(type);
    constexpr double kLengthTolerance = 1e-6;  // controller units
    constexpr double kAngleTolerance = 1e-9;   // degrees
    EXPECT_EQ(back.P[0], type) << where;
    for (int i : {1, 4, 5, 6}) {
      EXPECT_NEAR(back.P[i], pattern.P[i], kLengthTolerance) << where << " P" << i;
    }
    for (int i : {2, 7}) {
      // Angles are compared in degrees, so one tolerance holds whatever AnDim is.
      EXPECT_NEAR(back.P[i] / deg, pattern.P[i] / deg, kAngleTolerance) << where << " P" << i;
    }
    // Not part of the drawing: untouched.
    for (int i : {3, 8, 9, 10, 17, 18, 19, 20}) EXPECT_EQ(back.P[i], -1) << where << " P" << i;
    if (type == 50) {
      for (int i = 11; i <= 16; ++i) {
        EXPECT_NEAR(back.P[i], pattern.P[i], kLengthTolerance) << where << " P" << i;
      }
    } else if (type == 51) {
      // The same angle on the circle, taken within 180° of the station's.
      EXPECT_NEAR(NormalizeAngle(back.P[11] / deg - pattern.P[11] / deg), 0, kAngleTolerance)
          << where;
      // Station stored Theta as the negated angle in radians, so it is negated and turned back
      // into degrees here.
      const double stationAngle = -s1.Theta * 180 / kPi;
      EXPECT_LE(std::fabs(back.P[11] / deg - stationAngle), 180 + kAngleTolerance) << where;
      EXPECT_EQ(back.P[13], back.P[11]) << where;
      for (int i : {12, 14, 15, 16}) {
        EXPECT_NEAR(back.P[i], pattern.P[i], kLengthTolerance) << where << " P" << i;
      }
    } else {
      for (int i = 11; i <= 16; ++i) EXPECT_EQ(back.P[i], -1) << where << " P" << i;
    }

    // The pattern read back draws the same path (type 51 only once its
    // middle end sits on its start's ray, which reading back enforces).
    if (type != 51) {
      auto again = Trajectory(type);
      Apply(back, s1, s2, anDim, lnDim, *again);
      for (int n = 1; n <= 3; ++n) {
        const TPLine& a = SegmentOf(*again, n);
        const TPLine& b = SegmentOf(*trajectory, n);
        for (auto point :
             {&TPLine::HandleA, &TPLine::StartPoint, &TPLine::EndPoint, &TPLine::HandleB}) {
          EXPECT_NEAR((a.*point)->X, (b.*point)->X, 1e-6) << where << " segment " << n;
          EXPECT_NEAR((a.*point)->Y, (b.*point)->Y, 1e-6) << where << " segment " << n;
        }
      }
    }
  }
}

// --- Station map ---

TEST(StationMapTest, EntryStreamFormCutsNamesToTen) {
  const TStationMAP entry("LONGSTATIONNAME", "B", -2);
  // Names are cut to ten characters when the entry is built.
  EXPECT_EQ(entry.StartStation, "LONGSTATIO");
  TByteWriter out;
  entry.WriteToStream(out);
  // Each name takes eleven bytes, a length byte and ten characters padded with zeros, and the
  // pattern number takes four more: 26 bytes, as the list test also counts.
  ASSERT_EQ(out.Data().size(), TStationMAP::kStreamSize);
  EXPECT_EQ(Hex(out.Data()),
            "0A4C4F4E4753544154494F"
            "0142000000000000000000"
            "FEFFFFFF");
  TStationMAP back;
  TByteReader in(out.Data());
  back.ReadFromStream(in);
  EXPECT_EQ(back, entry);

  // Text after the stated length is ignored; a length over ten is held to ten.
  std::string bytes = out.Data();
  // Byte 11 is the end name's length byte, here set to 12. Byte 13 is the character after the
  // stored "B".
  bytes[11] = 12;
  bytes[13] = 'X';
  TByteReader damaged(bytes);
  back.ReadFromStream(damaged);
  // A length over ten is read as ten, so the whole field comes back, the padding zeros included.
  EXPECT_EQ(back.EndStation, std::string("BX\0\0\0\0\0\0\0\0", 10));
}

TEST(StationMapTest, ListKeepsOrderAndSharedKeys) {
  TStationMAPList list;
  list.Add(TStationMAP("A", "B", 3));
  list.Add(TStationMAP("C", "A", 1));
  list.Add(TStationMAP("A", "C", 5));
  // An explicit key is stored whole, while the entry's own StartStation is still cut to ten
  // characters.
  list.Add("LONG NAME OF A STATION", TStationMAP("LONG NAME OF A STATION", "A", 2));
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Key(2), "A");
  EXPECT_EQ(list.Key(3), "LONG NAME OF A STATION");
  EXPECT_EQ(list.Get(3).StartStation, "LONG NAME ");
  // DeleteKey removes every entry under that key and returns how many went.
  EXPECT_EQ(list.DeleteKey("A"), 2);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), TStationMAP("C", "A", 1));
  // An index past the end is ignored by Delete, whereas Get throws std::out_of_range.
  list.Delete(7);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_THROW(list.Get(1), std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(StationMapTest, ListStreamReplacesAndKeysByStartStation) {
  TStationMAPList source;
  source.Add(TStationMAP("A", "B", 3));
  // This key is not written to the stream; read back, the entry is keyed by its StartStation "A".
  source.Add("other key", TStationMAP("A", "C", 5));
  TByteWriter out;
  source.WriteToStream(out);
  // The form is a four-byte count followed by one 26-byte form per entry.
  ASSERT_EQ(out.Data().size(), 4u + 2 * 26);
  EXPECT_EQ(Hex(out.Data().substr(0, 4)), "02000000");

  TStationMAPList list;
  list.Add(TStationMAP("OLD", "X", 9));
  TByteReader in(out.Data());
  // Reading replaces what the list held, so the OLD entry is gone.
  list.ReadFromStream(in);
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), TStationMAP("A", "B", 3));
  EXPECT_EQ(list.Get(1), TStationMAP("A", "C", 5));
  EXPECT_EQ(list.Key(1), "A");
}

TEST(StationMapTest, DamagedListStreamChangesNothing) {
  TStationMAPList source;
  source.Add(TStationMAP("A", "B", 3));
  source.Add(TStationMAP("B", "A", 4));
  TByteWriter out;
  source.WriteToStream(out);
  std::vector<std::string> damaged;
  for (std::size_t size = 0; size < out.Data().size(); ++size) {
    damaged.push_back(out.Data().substr(0, size));
  }
  // A count far larger than the bytes that follow, and a count of -1, must both be refused before
  // any entry is taken.
  damaged.push_back(std::string("\xFF\xFF\xFF\x7F", 4) + out.Data().substr(4));  // huge count
  damaged.push_back(std::string("\xFF\xFF\xFF\xFF", 4) + out.Data().substr(4));  // negative
  for (const std::string& bytes : damaged) {
    TStationMAPList list;
    list.Add(TStationMAP("KEEP", "ME", 1));
    TByteReader in(bytes);
    EXPECT_THROW(list.ReadFromStream(in), EReadError) << Hex(bytes);
    // The list keeps its one entry after every failure, so a damaged stream never leaves a partial
    // list.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), TStationMAP("KEEP", "ME", 1));
  }
}

}  // namespace
}  // namespace rr
