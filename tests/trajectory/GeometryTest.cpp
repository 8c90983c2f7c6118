// The trajectory drawing model: view transform, curve, hit testing and
// dragging, what each object draws, and the stream forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/Errors.h"
#include "trajectory/Geometry.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;
// The value π, used to give view angles and station angles in radians.
constexpr double kPi = std::numbers::pi;
// Tolerance for screen coordinates, which should come out almost exactly. Conversions back to
// world units use a looser 1e-6 because the sine and cosine of the angle add rounding that the
// world scale then multiplies.
constexpr double kEps = 1e-9;

// Records every canvas call as one line of text.
class TRecordingCanvas : public TCanvas {
 public:
  // Each entry holds the method name followed by its arguments, separated by spaces, with colours
  // as six upper-case hex digits. The tests compare whole sequences, so both the order of calls
  // and their number matter.
  Strings Calls;

  void SetPenColor(TColor color) override { Calls.push_back("PenColor " + Hex(color)); }
  void SetPenStyle(TPenStyle style) override {
    // Any style that is neither Solid nor Dot is recorded as Dash.
    Calls.push_back(std::string("PenStyle ") + (style == TPenStyle::Solid ? "Solid"
                                                : style == TPenStyle::Dot ? "Dot"
                                                                          : "Dash"));
  }
  void SetPenWidth(int width) override { Calls.push_back("PenWidth " + std::to_string(width)); }
  // Any brush that is neither Solid nor Clear is recorded as Cross.
  void SetBrushStyle(TBrushStyle style) override {
    Calls.push_back(std::string("Brush ") + (style == TBrushStyle::Solid   ? "Solid"
                                             : style == TBrushStyle::Clear ? "Clear"
                                                                           : "Cross"));
  }
  void SetFontColor(TColor color) override { Calls.push_back("FontColor " + Hex(color)); }
  // The four corners are recorded exactly as passed, so a size-3 marker on pixel (100, 100) shows
  // as "Ellipse 98 98 103 103".
  void Ellipse(int x1, int y1, int x2, int y2) override {
    Calls.push_back("Ellipse " + Join({x1, y1, x2, y2}));
  }
  void MoveTo(int x, int y) override { Calls.push_back("MoveTo " + Join({x, y})); }
  void LineTo(int x, int y) override { Calls.push_back("LineTo " + Join({x, y})); }
  // The points are flattened into x y pairs in order, so three vertices give six numbers after
  // "Polygon".
  void Polygon(const std::vector<TPixel>& points) override {
    std::vector<int> xy;
    for (const TPixel& p : points) {
      xy.push_back(p.X);
      xy.push_back(p.Y);
    }
    Calls.push_back("Polygon " + Join(xy));
  }
  // The coordinates come first, then the text after one more space.
  void TextOut(int x, int y, std::string_view text) override {
    Calls.push_back("TextOut " + Join({x, y}) + " " + std::string(text));
  }

  // rfind(prefix, 0) == 0 is a starts-with test. "LineTo" counts every LineTo whatever its
  // coordinates, while "PenColor 000000" counts only black pens.
  int CountOf(const std::string& prefix) const {
    return static_cast<int>(std::count_if(
        Calls.begin(), Calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }

 private:
  // %06X gives zero-padded upper-case hex, so 0x00FF00 becomes "00FF00". Sixteen bytes hold the
  // eight digits of any 32-bit value plus the terminator.
  static std::string Hex(TColor color) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(color));
    return text;
  }
  // A space goes before every value except the first, so {3, 4} gives "3 4" and an empty vector
  // gives "".
  static std::string Join(const std::vector<int>& values) {
    std::string out;
    for (int v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
  }
};

// Short form for a heap-allocated named point, so segment constructions fit on one line.
std::unique_ptr<TFPoint> Pt(const char* name, double x, double y) {
  return std::make_unique<TFPoint>(name, x, y);
}

// A segment as the sheet builds one: "T1", "A1", "A2", "T2".
std::unique_ptr<TPLine> Segment(TRealPoint start, TRealPoint end) {
  // The start and end become the second and third points. The two outer points start at the
  // origin; the Drag pass that the callers run afterwards places them from the segment's lengths.
  return std::make_unique<TPLine>(Pt("T1", 0, 0), Pt("A1", start.X, start.Y),
                                  Pt("A2", end.X, end.Y), Pt("T2", 0, 0));
}

// A trajectory of `type` through four corners, its handles placed.
std::unique_ptr<TTrajectory> MakeTrajectory(int type) {
  // Segment1 runs straight down from (0, 1000) to (0, 500), Segment2 runs right from (300, 200) to
  // (600, 200), and Segment3 runs up from (900, 500) to (900, 1000). Several later tests use these
  // corners as screen targets.
  auto t = std::make_unique<TTrajectory>(type, Segment({0, 1000}, {0, 500}),
                                         Segment({300, 200}, {600, 200}),
                                         Segment({900, 500}, {900, 1000}));
  // Nothing is selected, so this Drag moves no point. It still runs the pass that sets each
  // segment's length, handles and midpoints, which the tests below rely on.
  t->Drag(TView{}, 0, 0);
  return t;
}

// Lower-case two-digit hex per byte, so stream layouts can be compared as text. This is a
// file-level helper, separate from the canvas's private Hex for colours.
std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// --- View transform ---

TEST(GeometryView, ScaleAndAngleMapWorldToScreenPixels) {
  // The angle is in radians; world and screen are the point before and after the view transform.
  struct Case {
    double angle;
    TRealPoint world;
    TRealPoint screen;
  };
  // Origin (400, 300), 0.01 pixels per world unit: +Y is up on the screen,
  // and a view angle turns the world counter-clockwise.
  const Case cases[] = {
      {0, {10000, 0}, {500, 300}},       {0, {0, 10000}, {400, 200}},
      {0, {-10000, -5000}, {300, 350}},  {kPi / 2, {10000, 0}, {400, 200}},
      {kPi / 2, {0, 10000}, {300, 300}}, {kPi, {10000, 0}, {300, 300}},
  };
  // Trace with origin (400, 300) and scale 0.01. World (10000, 0) moves 100 px right to (500,
  // 300). World (0, 10000) moves 100 px up to (400, 200). At angle π/2, world (10000, 0) turns
  // onto +Y and also lands on (400, 200).
  for (const Case& c : cases) {
    const TView view{400, 300, 0.01, c.angle};
    const TRealPoint s = WorldToScreen(view, c.world);
    EXPECT_NEAR(s.X, c.screen.X, kEps) << c.angle << " " << c.world.X << "," << c.world.Y;
    EXPECT_NEAR(s.Y, c.screen.Y, kEps) << c.angle << " " << c.world.X << "," << c.world.Y;
    // Each case also checks the inverse, starting from the expected screen pixel rather than the
    // computed one.
    const TRealPoint back = ScreenToWorld(view, c.screen);
    EXPECT_NEAR(back.X, c.world.X, 1e-6);
    EXPECT_NEAR(back.Y, c.world.Y, 1e-6);
  }
}

// The cases cover angles beyond ±π and negative ones, scales from 0.0025 to 3, and an origin and a
// point off whole pixels.
TEST(GeometryView, ScreenToWorldInvertsAnyView) {
  for (double angle : {0.0, 0.3, -2.0, 4.0}) {
    for (double scale : {0.0025, 0.01, 0.64, 3.0}) {
      const TRealPoint origin{123.5, -17.25};
      const TRealPoint world{-4321.5, 987.25};
      // This overload takes the origin, scale and angle separately instead of a TView; the round
      // trip must still return the world point.
      const TRealPoint back =
          ScreenToWorld(origin, WorldToScreen(origin, world, scale, angle), scale, angle);
      EXPECT_NEAR(back.X, world.X, 1e-6) << angle << " " << scale;
      EXPECT_NEAR(back.Y, world.Y, 1e-6) << angle << " " << scale;
    }
  }
}

// At scale 0 every world point maps to the origin, so there is no inverse: ScreenToWorld gives NaN
// in both coordinates, and a selected point dragged under such a view keeps its place.
TEST(GeometryView, AViewWithoutScaleMovesNothing) {
  const TView flat{100, 100, 0, 0};
  const TRealPoint w = ScreenToWorld(flat, {150, 50});
  EXPECT_TRUE(std::isnan(w.X));
  EXPECT_TRUE(std::isnan(w.Y));

  TFPoint p("P", 7, 8);
  // Selected is set directly, so Drag acts without a hit test first.
  p.Selected = true;
  p.Drag(flat, 150, 50);
  EXPECT_EQ(p.X, 7);
  EXPECT_EQ(p.Y, 8);
}

// Half-way values go to the even neighbour: 0.5 → 0, 1.5 → 2, 2.5 → 2, −2.5 → −2. NaN gives 0, and
// values beyond range are held at ±2^30 (1073741824).
TEST(GeometryRnd, RoundsHalvesToEvenAndClampsDamagedValues) {
  EXPECT_EQ(Rnd(0.5), 0);
  EXPECT_EQ(Rnd(1.5), 2);
  EXPECT_EQ(Rnd(2.5), 2);
  EXPECT_EQ(Rnd(-2.5), -2);
  EXPECT_EQ(Rnd(-2.6), -3);
  EXPECT_EQ(Rnd(2.4999), 2);
  EXPECT_EQ(Rnd(std::nan("")), 0);
  EXPECT_EQ(Rnd(1e300), 1 << 30);
  EXPECT_EQ(Rnd(-HUGE_VAL), -(1 << 30));
}

// --- Angles and the curve ---

TEST(GeometryNormalizeAngle, BringsDegreesIntoHalfTurns) {
  // in is any angle in degrees; out is the expected result.
  struct Case {
    double in;
    double out;
  };
  // Both 180 and −180 pass through unchanged, and 540 and −540 keep their sign, so both ends of
  // the range occur. Large input: 1e6 mod 360 is 280, and 280.75 wraps to −79.25.
  const Case cases[] = {
      {190, -170},     {-540, -180}, {180, 180}, {360.5, 0.5},   {-180, -180},         {540, 180},
      {-180.5, 179.5}, {-190, 170},  {720, 0},   {-0.25, -0.25}, {1e6 + 0.75, -79.25},
  };
  // EXPECT_DOUBLE_EQ allows a few ULPs, which the 1e6 case needs.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NormalizeAngle(c.in), c.out) << c.in;
}

// A parameter past 1 is held at 1, so t = 1.7 gives the last control point.
TEST(GeometryBezier, EndsOnTheOuterPointsAndClampsPastOne) {
  // Six control points make the curve quintic; only the first and last lie on it.
  const TRealPoint p[6] = {{1, 2}, {5, -3}, {8, 8}, {-4, 6}, {0, 0}, {9, 11}};
  const auto b = [&](double t) { return QuinticBezier(p[0], p[1], p[2], p[3], p[4], p[5], t); };
  EXPECT_DOUBLE_EQ(b(0).X, 1);
  EXPECT_DOUBLE_EQ(b(0).Y, 2);
  EXPECT_DOUBLE_EQ(b(1).X, 9);
  EXPECT_DOUBLE_EQ(b(1).Y, 11);
  EXPECT_DOUBLE_EQ(b(1.7).X, 9);
  EXPECT_DOUBLE_EQ(b(1.7).Y, 11);
}

TEST(GeometryBezier, EvenlySpacedControlPointsGiveAStraightUniformPath) {
  // Every Bernstein weight shows here: the curve over P_i = i * (3, -2) is
  // exactly t * (15, -10).
  TRealPoint p[6];
  // With P_i = i·(3, −2), the Bernstein weights times i sum to 5t, so t = 0.5 lands on (7.5, −5).
  for (int i = 0; i < 6; ++i) p[i] = {3.0 * i, -2.0 * i};
  for (double t : {0.1, 0.25, 0.5, 0.8}) {
    const TRealPoint q = QuinticBezier(p[0], p[1], p[2], p[3], p[4], p[5], t);
    EXPECT_NEAR(q.X, 15 * t, 1e-12) << t;
    EXPECT_NEAR(q.Y, -10 * t, 1e-12) << t;
  }
}

// Segment1 ends at (0, 500) and Segment2 starts at (300, 200), so the blend must begin and end on
// exactly those points.
TEST(GeometryBezier, BlendRunsFromOneSegmentsEndIntoTheNextsStart) {
  const auto t = MakeTrajectory(30);
  const TRealPoint b0 = BlendPoint(*t->Segment1, *t->Segment2, 0);
  const TRealPoint b1 = BlendPoint(*t->Segment1, *t->Segment2, 1);
  EXPECT_DOUBLE_EQ(b0.X, 0);
  EXPECT_DOUBLE_EQ(b0.Y, 500);
  EXPECT_DOUBLE_EQ(b1.X, 300);
  EXPECT_DOUBLE_EQ(b1.Y, 200);
  // It leaves along the first segment (straight down) and arrives along the
  // second (to the right): near the ends it hugs their lines.
  // Off the line it strays by t^3, along it it moves by t.
  const TRealPoint early = BlendPoint(*t->Segment1, *t->Segment2, 0.001);
  // At t = 0.001 the sideways drift is of order t³ times a few hundred, far below 1e-5, while the
  // movement along Y already exceeds 0.1.
  EXPECT_NEAR(early.X, 0, 1e-5);
  EXPECT_LT(early.Y, 500 - 0.1);
  const TRealPoint late = BlendPoint(*t->Segment1, *t->Segment2, 0.999);
  EXPECT_NEAR(late.Y, 200, 1e-5);
  EXPECT_LT(late.X, 300 - 0.1);
}

// --- Points and hit testing ---

TEST(GeometryPoint, ConstructionCutsTheNameToTenCharacters) {
  // Twelve letters go in and ten remain. A new point is also of kind 2, black, size 3, and neither
  // hidden, fixed nor selected.
  TFPoint p("ABCDEFGHIJKL", 1.5, -2.5);
  EXPECT_EQ(p.Name, "ABCDEFGHIJ");
  EXPECT_EQ(p.ObjectKind, 2);
  EXPECT_EQ(p.Color, 0);
  EXPECT_EQ(p.Size, 3);
  EXPECT_FALSE(p.Hidden || p.Fixed || p.Selected);
}

// The view has scale 1 with its origin on pixel (100, 200), so the world origin lands there.
TEST(GeometryHitTest, HitBoxFollowsTheMarkerSize) {
  // The point sits on pixel (100, 200).
  const TView view{100, 200, 1, 0};
  struct Case {
    int size;
    double dx;
    double dy;
    bool hit;
  };
  // At size 3 the box takes offsets from past −4 (−4.01 hits, −5 misses) up to below 6 (5.99 hits,
  // 6 misses) on each axis, so it reaches further on the positive side. Size 5 widens it to −8 and
  // 9.
  const Case cases[] = {
      {3, -4, 0, true}, {3, -5, 0, false},    {3, 5, 0, true},     {3, 6, 0, false},
      {3, 0, -4, true}, {3, 0, -5, false},    {3, 0, 5, true},     {3, 0, 6, false},
      {3, 5, 5, true},  {3, 4.5, -4.5, true}, {3, -4.01, 0, true}, {3, 5.99, 0, true},
      {5, -8, 0, true}, {5, -9, 0, false},    {5, 9, 0, true},     {5, 10, 0, false},
      {5, 0, -8, true}, {5, 0, 10, false},
  };
  for (const Case& c : cases) {
    TFPoint p("P", 0, 0);
    // The size is set afresh for each case because the HitTest call itself changes it.
    p.Size = c.size;
    // A hit sets Size to 5 and a miss sets it to 3, whatever it was before; a size-5 point that
    // misses shrinks to 3.
    EXPECT_EQ(p.HitTest(view, 100 + c.dx, 200 + c.dy), c.hit)
        << "size " << c.size << " at " << c.dx << "," << c.dy;
    // The marker grows under the mouse and shrinks when it leaves.
    EXPECT_EQ(p.Size, c.hit ? 5 : 3);
  }
}

// Hover reuses HitTest with the current size. At size 3, 7 px misses; after a hover at 4 px the
// point is size 5, whose box reaches 9, so 7 px now hits. Leaving at 10 px shrinks it again, and 7
// px misses once more.
TEST(GeometryHitTest, AHoveredPointKeepsTheMouseLonger) {
  const TView view{100, 200, 1, 0};
  TFPoint p("P", 0, 0);
  EXPECT_FALSE(p.Hover(view, 107, 200));
  EXPECT_TRUE(p.Hover(view, 104, 200));
  EXPECT_TRUE(p.Hover(view, 107, 200));  // the larger box still holds it
  EXPECT_FALSE(p.Hover(view, 110, 200));
  EXPECT_FALSE(p.Hover(view, 107, 200));
  EXPECT_FALSE(p.Selected);
}

// One pass uses a fixed point and the other a hidden one; neither may be hit.
TEST(GeometryHitTest, FixedAndHiddenPointsAreNeverHitAndKeepTheirSize) {
  const TView view{100, 200, 1, 0};
  for (bool fixed : {true, false}) {
    TFPoint p("P", 0, 0);
    p.Fixed = fixed;
    p.Hidden = !fixed;
    // Size 5 must survive, so these points skip the resizing that an ordinary miss performs.
    p.Size = 5;
    EXPECT_FALSE(p.HitTest(view, 100, 200));
    EXPECT_FALSE(p.Select(view, 100, 200));
    EXPECT_EQ(p.Size, 5);
  }
}

// Scale 0.5 with origin (100, 200). The press at (101, 199) falls inside the box, and the drag to
// (150, 100) gives world x = 50 / 0.5 = 100 and y = 100 / 0.5 = 200.
TEST(GeometryPoint, OnlyASelectedPointFollowsTheMouse) {
  const TView view{100, 200, 0.5, 0};
  TFPoint p("P", 0, 0);
  p.Drag(view, 150, 100);
  EXPECT_EQ(p.X, 0);
  ASSERT_TRUE(p.Select(view, 101, 199));
  p.Drag(view, 150, 100);
  EXPECT_DOUBLE_EQ(p.X, 100);
  EXPECT_DOUBLE_EQ(p.Y, 200);
  // After Deselect, Drag no longer moves the point.
  p.Deselect();
  p.Drag(view, 0, 0);
  EXPECT_DOUBLE_EQ(p.X, 100);
}

// The cases match X = −d·sin θ and Y = d·cos θ. A negative distance turns the marker blue; zero
// stays red.
TEST(GeometryStation, PlacesTheMarkerFromAngleAndRadius) {
  struct Case {
    double thetaDeg;
    double distance;
    double x;
    double y;
    TColor color;
  };
  // The sheet passes theta = -T: controller angle 90 lies on +X.
  const Case cases[] = {
      {0, 1000, 0, 1000, kColorRed}, {-90, 1000, 1000, 0, kColorRed},
      {90, 500, -500, 0, kColorRed}, {0, -1000, 0, -1000, kColorBlue},
      {0, 0, 0, 0, kColorRed},
  };
  for (const Case& c : cases) {
    // The third argument, 0.25 rad, appears in Direction with π/2 added.
    TFStation s("S", c.thetaDeg * kPi / 180, c.distance, 0.25);
    EXPECT_NEAR(s.X, c.x, 1e-9) << c.thetaDeg << " " << c.distance;
    EXPECT_NEAR(s.Y, c.y, 1e-9) << c.thetaDeg << " " << c.distance;
    EXPECT_EQ(s.Color, c.color);
    EXPECT_DOUBLE_EQ(s.Direction, 0.25 + kPi / 2);
    EXPECT_EQ(s.ObjectKind, 2);
  }
}

// --- Segments ---

TEST(GeometrySegment, DragPassPutsHandlesOnTheLineOutsideTheSegment) {
  // Each case gives the two ends, the two handle lengths, the expected handles and the segment
  // length.
  struct Case {
    TRealPoint start, end;
    double lengthA, lengthB;
    TRealPoint handleA, handleB;
    double segmentLength;
  };
  // Handle A lies LengthA before the start along the segment's direction, and handle B lies
  // LengthB past the end. Trace for (0, 0)→(30, 40): length 50, unit (0.6, 0.8), so handle A =
  // −100·(0.6, 0.8) = (−60, −80) and handle B = (30, 40) + 25·(0.6, 0.8) = (45, 60).
  const Case cases[] = {
      {{0, 0}, {100, 0}, 100, 100, {-100, 0}, {200, 0}, 100},
      {{0, 0}, {30, 40}, 100, 25, {-60, -80}, {45, 60}, 50},
      {{10, 10}, {10, -90}, 50, 0, {10, 60}, {10, -90}, 100},
      // No length: the handles stay on the points, nothing divides by 0.
      {{7, -3}, {7, -3}, 100, 100, {7, -3}, {7, -3}, 0},
  };
  for (const Case& c : cases) {
    auto s = Segment(c.start, c.end);
    s->LengthA = c.lengthA;
    s->LengthB = c.lengthB;
    // With nothing selected, Drag only recomputes the length, the handles and the midpoints.
    s->Drag(TView{}, 0, 0);
    EXPECT_DOUBLE_EQ(s->SegmentLength, c.segmentLength);
    EXPECT_NEAR(s->HandleA->X, c.handleA.X, 1e-12);
    EXPECT_NEAR(s->HandleA->Y, c.handleA.Y, 1e-12);
    EXPECT_NEAR(s->HandleB->X, c.handleB.X, 1e-12);
    EXPECT_NEAR(s->HandleB->Y, c.handleB.Y, 1e-12);
    EXPECT_NEAR(s->MidA->X, (c.handleA.X + c.start.X) / 2, 1e-12);
    EXPECT_NEAR(s->MidA->Y, (c.handleA.Y + c.start.Y) / 2, 1e-12);
    EXPECT_NEAR(s->MidB->X, (c.handleB.X + c.end.X) / 2, 1e-12);
    EXPECT_NEAR(s->MidB->Y, (c.handleB.Y + c.end.Y) / 2, 1e-12);
  }
}

// Squaring 1e-200 underflows to zero in double, yet the length stays positive and the direction
// comes out as exactly (1, 0), so the handles land ±100 away using the default lengths.
TEST(GeometrySegment, ATinySegmentStillGivesFiniteHandles) {
  auto s = Segment({0, 0}, {1e-200, 0});
  s->Drag(TView{}, 0, 0);
  EXPECT_GT(s->SegmentLength, 0);
  EXPECT_DOUBLE_EQ(s->HandleB->X, 100);
  EXPECT_DOUBLE_EQ(s->HandleA->X, -100);
}

TEST(GeometrySegment, DraggingAnEndMovesItAndReplacesTheHandles) {
  // With scale 1 and origin (0, 0), screen y is the negated world y.
  const TView view{0, 0, 1, 0};  // screen (x, y) is world (x, -y)
  auto s = Segment({0, 0}, {100, 0});
  s->Drag(view, 0, 0);
  // The press lands on the end point, which reports hit code 'b'.
  ASSERT_TRUE(s->Select(view, 100, 0));
  EXPECT_EQ(s->HitCode, 'b');
  // Screen (0, −50) is world (0, 50). The length becomes 50 along (0, 1), handle B moves to 50 +
  // 100 = 150, handle A moves to −100, and midpoint B sits half-way at 100.
  s->Drag(view, 0, -50);
  EXPECT_DOUBLE_EQ(s->EndPoint->X, 0);
  EXPECT_DOUBLE_EQ(s->EndPoint->Y, 50);
  EXPECT_DOUBLE_EQ(s->SegmentLength, 50);
  EXPECT_DOUBLE_EQ(s->HandleB->Y, 150);
  EXPECT_DOUBLE_EQ(s->HandleA->Y, -100);
  EXPECT_DOUBLE_EQ(s->MidB->Y, 100);
  // Deselect clears both the code and the point's flag, so the next Drag leaves the end point
  // where it is.
  s->Deselect();
  EXPECT_EQ(s->HitCode, 0);
  EXPECT_FALSE(s->EndPoint->Selected);
  s->Drag(view, 300, 300);
  EXPECT_DOUBLE_EQ(s->EndPoint->Y, 50);
}

// With handle B at (200, 0), a press there reports 'n'.
TEST(GeometrySegment, DraggingAHandleChangesOnlyItsLength) {
  const TView view{0, 0, 1, 0};
  auto s = Segment({0, 0}, {100, 0});
  s->Drag(view, 0, 0);  // HandleB at (200, 0)
  ASSERT_TRUE(s->Select(view, 200, 0));
  EXPECT_EQ(s->HitCode, 'n');
  // Off the line: 30 along, 40 across, 50 from the end point.
  s->Drag(view, 130, -40);
  EXPECT_DOUBLE_EQ(s->LengthB, 50);
  EXPECT_DOUBLE_EQ(s->HandleB->X, 150);
  EXPECT_DOUBLE_EQ(s->HandleB->Y, 0);
  EXPECT_DOUBLE_EQ(s->LengthA, 100);
  EXPECT_DOUBLE_EQ(s->EndPoint->X, 100);

  // Handle A sits at (−100, 0) and reports 'm'. Dragging it to −20 sets LengthA to 20 and moves
  // its midpoint to −10.
  ASSERT_TRUE(s->Select(view, -100, 0));
  EXPECT_EQ(s->HitCode, 'm');
  s->Drag(view, -20, 0);
  EXPECT_DOUBLE_EQ(s->LengthA, 20);
  EXPECT_DOUBLE_EQ(s->HandleA->X, -20);
  EXPECT_DOUBLE_EQ(s->MidA->X, -10);
}

// On a shared pixel the start point wins ('a'), then the end point ('b'), then handle A ('m'). A
// miss returns false, resets HitCode to 0, and leaves no handle selected.
TEST(GeometrySegment, PicksStartThenEndThenHandles) {
  const TView view{0, 0, 1, 0};
  // All four points on one pixel: the start point wins.
  auto s = std::make_unique<TPLine>(Pt("T1", 5, 5), Pt("A1", 5, 5), Pt("A2", 5, 5), Pt("T2", 5, 5));
  // World (5, 5) is screen (5, −5) in this view.
  EXPECT_TRUE(s->Select(view, 5, -5));
  EXPECT_EQ(s->HitCode, 'a');
  EXPECT_TRUE(s->StartPoint->Selected);
  EXPECT_FALSE(s->EndPoint->Selected || s->HandleA->Selected || s->HandleB->Selected);
  s->StartPoint->Fixed = true;
  EXPECT_TRUE(s->Select(view, 5, -5));
  EXPECT_EQ(s->HitCode, 'b');
  EXPECT_FALSE(s->StartPoint->Selected);
  s->EndPoint->Hidden = true;
  EXPECT_TRUE(s->Select(view, 5, -5));
  EXPECT_EQ(s->HitCode, 'm');
  EXPECT_FALSE(s->Select(view, 50, 50));
  EXPECT_EQ(s->HitCode, 0);
  EXPECT_FALSE(s->HandleA->Selected);
}

// A disabled segment ignores Select, Hover, Drag and Draw alike.
TEST(GeometrySegment, ADisabledSegmentIgnoresTheMouse) {
  const TView view{0, 0, 1, 0};
  auto s = Segment({0, 0}, {100, 0});
  s->Drag(view, 0, 0);
  s->Disabled = true;
  EXPECT_FALSE(s->Select(view, 100, 0));
  EXPECT_FALSE(s->Hover(view, 100, 0));
  // The flag and the position are set by hand, so the test can show that Drag neither moves the
  // point nor refreshes the length.
  s->EndPoint->Selected = true;
  s->EndPoint->X = 40;
  s->Drag(view, 10, 10);
  EXPECT_DOUBLE_EQ(s->EndPoint->X, 40);
  EXPECT_DOUBLE_EQ(s->SegmentLength, 100);  // not refreshed
  TRecordingCanvas canvas;
  s->Draw(canvas, view);
  EXPECT_TRUE(canvas.Calls.empty());
}

// --- Trajectories ---

TEST(GeometryTrajectory, TypeShapesWhatIsUsedShownAndPickable) {
  // For each type: which segments are disabled, whether the inner ends are fixed, and whether the
  // inner handles are hidden.
  struct Case {
    int type;
    bool seg2Disabled, seg3Disabled;
    bool seg1EndFixed, seg1HandleBHidden;
    bool seg2EndFixed, seg2HandleBHidden;
  };
  // Type 10 uses only Segment1, type 30 uses two segments, and types 50 and 51 use all three with
  // everything pickable.
  const Case cases[] = {
      {10, true, true, true, true, true, true},
      {30, false, true, false, false, true, true},
      {50, false, false, false, false, false, false},
      {51, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels every failure in the loop with the type.
    const auto t = MakeTrajectory(c.type);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(t->ObjectKind, 1);
    EXPECT_EQ(t->TrajType, c.type);
    EXPECT_EQ(t->Color, 0);
    // Always: the ends on the stations are fixed, the outer handles hidden.
    EXPECT_TRUE(t->Segment1->HandleA->Hidden);
    EXPECT_TRUE(t->Segment1->StartPoint->Fixed);
    EXPECT_TRUE(t->Segment3->HandleB->Hidden);
    EXPECT_TRUE(t->Segment3->EndPoint->Fixed);
    EXPECT_FALSE(t->Segment1->Disabled);
    EXPECT_EQ(t->Segment2->Disabled, c.seg2Disabled);
    EXPECT_EQ(t->Segment3->Disabled, c.seg3Disabled);
    EXPECT_EQ(t->Segment1->EndPoint->Fixed, c.seg1EndFixed);
    EXPECT_EQ(t->Segment1->HandleB->Hidden, c.seg1HandleBHidden);
    EXPECT_EQ(t->Segment2->EndPoint->Fixed, c.seg2EndFixed);
    EXPECT_EQ(t->Segment2->HandleB->Hidden, c.seg2HandleBHidden);
    EXPECT_FALSE(t->Segment2->StartPoint->Fixed);
  }
}

// In type 10 even the points of the first segment, whose own ends would otherwise be pickable,
// refuse both Select and Hover.
TEST(GeometryTrajectory, NothingOfATypeTenTrajectoryCanBePicked) {
  const TView view{0, 0, 1, 0};
  auto t = MakeTrajectory(10);
  for (TPLine* s : {t->Segment1.get(), t->Segment2.get(), t->Segment3.get()}) {
    for (TFPoint* p :
         {s->HandleA.get(), s->StartPoint.get(), s->EndPoint.get(), s->HandleB.get()}) {
      // Each point's own screen position under the same view becomes the press target.
      const TRealPoint at = WorldToScreen(view, p->Position());
      EXPECT_FALSE(t->Select(view, at.X, at.Y)) << p->Name;
      EXPECT_FALSE(t->Hover(view, at.X, at.Y)) << p->Name;
    }
  }
}

TEST(GeometryTrajectory, TypeThirtyFirstSegmentLeavesAStationOnPlusYTowardsTheCentre) {
  // A station at controller angle 0 with no wrist angle: Direction pi/2.
  // A first segment of 10000 leaving it straight (departure angle 0) runs
  // along -Y to the centre, and its handle continues past it.
  TFStation station("S", 0, 10000, 0);
  const double phi = station.Direction;
  auto t = std::make_unique<TTrajectory>(
      30,
      Segment(station.Position(),
              {station.X - 10000 * std::cos(phi), station.Y - 10000 * std::sin(phi)}),
      Segment({3000, -1000}, {3000, -5000}), Segment({0, 0}, {0, 0}));
  // Segment1's end lands on the centre because cos(π/2) is almost zero. The Drag pass puts handle
  // B 100 past it, along −Y, at (0, −100).
  t->Drag(TView{}, 0, 0);
  const TPLine& s1 = *t->Segment1;
  EXPECT_NEAR(s1.EndPoint->X, 0, 1e-9);
  EXPECT_NEAR(s1.EndPoint->Y, 0, 1e-9);
  EXPECT_NEAR(s1.SegmentLength, 10000, 1e-9);
  EXPECT_NEAR(s1.HandleB->X, 0, 1e-9);
  EXPECT_NEAR(s1.HandleB->Y, -100, 1e-9);

  // On screen the arrow points down, the way the segment runs.
  const TView view{500, 500, 0.01, 0};
  TRecordingCanvas canvas;
  // DrawArrowLine takes no view, so both ends are converted with ToScreen first.
  s1.StartPoint->ToScreen(view);
  s1.EndPoint->ToScreen(view);
  DrawArrowLine(canvas, *s1.StartPoint, *s1.EndPoint, false);
  EXPECT_EQ(canvas.Calls, (Strings{"Polygon 503 438 500 450 497 438", "MoveTo 500 400",
                                   "LineTo 500 500", "FontColor 0000FF"}));
}

// Segments are tried in order, and only the first hit is selected.
TEST(GeometryTrajectory, PickingTriesTheSegmentsInOrderAndDragMovesOnlyThePick) {
  const TView view{0, 0, 1, 0};
  auto t = MakeTrajectory(50);
  // Segment2's start point at world (300, 200).
  ASSERT_TRUE(t->Select(view, 300, -200));
  EXPECT_EQ(t->Segment1->HitCode, 0);
  EXPECT_EQ(t->Segment2->HitCode, 'a');
  // World (300, 300) to Segment2's end (600, 200) gives a length of hypot(300, 100), while
  // Segment1's end stays at y = 500.
  t->Drag(view, 300, -300);
  EXPECT_DOUBLE_EQ(t->Segment2->StartPoint->Y, 300);
  EXPECT_DOUBLE_EQ(t->Segment2->SegmentLength, std::hypot(300, 100));
  EXPECT_DOUBLE_EQ(t->Segment1->EndPoint->Y, 500);
  t->Deselect();
  EXPECT_EQ(t->Segment2->HitCode, 0);
  EXPECT_FALSE(t->Segment2->StartPoint->Selected);
}

TEST(GeometryTrajectory, DrawsTheBlendsOfItsType) {
  struct Case {
    int type;
    int lines;
  };
  // Segment lines and visible handle lines, then 101 chords per blend and
  // for three segments the middle segment between the blends.
  const Case cases[] = {{10, 1}, {30, 4 + 101}, {50, 7 + 1 + 101 + 101}, {51, 7 + 1 + 101 + 101}};
  const TView view{0, 0, 1, 0};
  for (const Case& c : cases) {
    auto t = MakeTrajectory(c.type);
    TRecordingCanvas canvas;
    t->Draw(canvas, view);
    EXPECT_EQ(canvas.CountOf("LineTo"), c.lines) << c.type;
    // Each Draw ends by returning the pen width to 1.
    EXPECT_EQ(canvas.Calls.back(), "PenWidth 1");
  }

  // The first blend of a type-30 trajectory starts at the first segment's
  // end and reaches the second's start. Everything but the handle lines
  // takes the trajectory's colour.
  auto t = MakeTrajectory(30);
  // With green set, no black pen may appear; the handle lines keep their own pen colour.
  t->Color = 0x00FF00;
  TRecordingCanvas canvas;
  t->Draw(canvas, view);
  EXPECT_EQ(canvas.CountOf("PenColor 000000"), 0);
  // Drawing also pushes the trajectory's colour into its segments' points.
  EXPECT_EQ(t->Segment2->EndPoint->Color, 0x00FF00);
  // The last move there: the first segment's handle line starts there too.
  const auto last = std::find(canvas.Calls.rbegin(), canvas.Calls.rend(), "MoveTo 0 -500");
  ASSERT_NE(last, canvas.Calls.rend());
  const auto it = std::prev(last.base());
  // The call at it + 101 must exist before it is dereferenced.
  ASSERT_GE(canvas.Calls.end() - it, 103);
  // The blend is preceded by its colour and a width-2 pen. After the MoveTo come 101 LineTo calls,
  // the last reaching Segment2's start at screen (300, −200).
  EXPECT_EQ(*(it - 3), "PenColor 00FF00");
  EXPECT_EQ(*(it - 1), "PenWidth 2");
  EXPECT_EQ(*(it + 1), "LineTo 0 -500");
  EXPECT_EQ(*(it + 101), "LineTo 300 -200");
}

// --- Drawing ---

TEST(GeometryDraw, ListDrawsATypeTenTrajectoryAndAStation) {
  // Type 10 uses only Segment1, from world (0, 0) to (0, −100), which lands on pixels (100, 100)
  // to (100, 200).
  TTrajectoryList list;
  auto t = std::make_unique<TTrajectory>(10, Segment({0, 0}, {0, -100}), Segment({0, 0}, {0, 0}),
                                         Segment({0, 0}, {0, 0}));
  t->Drag(TView{}, 0, 0);
  // An empty name is accepted for a list entry.
  list.Add("", std::move(t));
  // The station at angle 0 and distance 50 sits at world (0, 50), which is pixel (100, 50).
  list.Add("S1", std::make_unique<TFStation>("S1", 0, 50, 0));
  TRecordingCanvas canvas;
  list.Draw(canvas, TView{100, 100, 1, 0});
  EXPECT_EQ(
      canvas.Calls,
      (Strings{// The straight segment with its arrow, pointing down.
               "PenColor 000000", "PenStyle Solid", "PenWidth 2", "Polygon 103 138 100 150 97 138",
               "MoveTo 100 100", "LineTo 100 200", "FontColor 0000FF", "PenWidth 1",
               // Its two ends; the handles are hidden.
               "PenColor 000000", "PenStyle Solid", "PenColor 000000", "Ellipse 98 98 103 103",
               "PenColor 000000", "Ellipse 98 198 103 203",
               // No blend for type 10.
               "PenColor 000000", "PenStyle Solid", "PenWidth 2", "PenWidth 1",
               // The station: marker, direction line to the centre,
               // circle, name.
               "PenColor 0000FF", "Ellipse 98 48 103 53", "PenColor 0000FF", "Brush Cross",
               "MoveTo 100 50", "LineTo 100 86", "Ellipse 86 36 115 65", "Brush Solid",
               "TextOut 101 51 S1"}));
}

TEST(GeometryDraw, SegmentDrawsVisibleHandlesDottedInBlueAndColoursItsPoints) {
  // The view has origin (200, 50) and scale 0.5. The start lands on 200, the end on 250, handle A
  // (world −100) on 150 and handle B (world 200) on 300. Expected order: handle A's dotted line,
  // the segment with its arrow, handle B's line, then the markers.
  auto s = Segment({0, 0}, {100, 0});
  s->Drag(TView{}, 0, 0);
  s->Color = 0x00FF00;
  TRecordingCanvas canvas;
  s->Draw(canvas, TView{200, 50, 0.5, 0});
  EXPECT_EQ(canvas.Calls, (Strings{"PenColor FF0000",
                                   "PenStyle Dot",
                                   "MoveTo 150 50",
                                   "LineTo 200 50",
                                   "FontColor 0000FF",
                                   "PenColor 00FF00",
                                   "PenStyle Solid",
                                   "PenWidth 2",
                                   "Polygon 213 47 225 50 213 53",
                                   "MoveTo 200 50",
                                   "LineTo 250 50",
                                   "FontColor 0000FF",
                                   "PenWidth 1",
                                   "PenColor FF0000",
                                   "PenStyle Dot",
                                   "MoveTo 250 50",
                                   "LineTo 300 50",
                                   "FontColor 0000FF",
                                   "PenColor 00FF00",
                                   "PenStyle Solid",
                                   "PenColor 00FF00",
                                   "Ellipse 148 48 153 53",
                                   "PenColor 00FF00",
                                   "Ellipse 298 48 303 53",
                                   "PenColor 00FF00",
                                   "Ellipse 198 48 203 53",
                                   "PenColor 00FF00",
                                   "Ellipse 248 48 253 53"}));
  // Drawing recolours the handles to the segment's colour.
  EXPECT_EQ(s->HandleA->Color, 0x00FF00);
  EXPECT_EQ(s->MidA->Color, 0);  // the midpoints are not drawn
}

// The station at angle 0 and distance 50 sits at world (0, 50).
TEST(GeometryDraw, StationDirectionLineTurnsWithTheView) {
  // A station on +Y reached straight from the centre: its line points back
  // at the centre, below it on an upright view, to its right when the view
  // is turned a quarter.
  struct Case {
    double angle;
    Strings line;
  };
  const Case cases[] = {
      {0, {"MoveTo 100 50", "LineTo 100 86"}},
      {kPi / 2, {"MoveTo 50 100", "LineTo 86 100"}},
  };
  for (const Case& c : cases) {
    TFStation s("S", 0, 50, 0);
    TRecordingCanvas canvas;
    s.Draw(canvas, TView{100, 100, 1, c.angle});
    // The line is found by its MoveTo, and the very next call must be its LineTo.
    const auto move = std::find(canvas.Calls.begin(), canvas.Calls.end(), c.line[0]);
    ASSERT_NE(move, canvas.Calls.end()) << c.angle;
    EXPECT_EQ(*(move + 1), c.line[1]) << c.angle;
  }
}

// --- The list ---

TEST(GeometryList, AMouseGestureHoversPicksDragsAndReleases) {
  // The station at world (0, 5000) is far from the trajectory, so only the trajectory can be
  // hovered here.
  const TView view{0, 0, 1, 0};
  TTrajectoryList list;
  list.Add("S1", std::make_unique<TFStation>("S1", 0, 5000, 0));
  list.Add("", MakeTrajectory(30));
  auto& t = dynamic_cast<TTrajectory&>(list.Get(1));
  // The station starts blue, so the test can see DragOver turn it black.
  list.Get(0).Color = kColorBlue;

  // Segment1's end point at world (0, 500).
  EXPECT_TRUE(list.DragOver(view, 1, -501));
  EXPECT_EQ(list.Get(0).Color, kColorBlack);
  EXPECT_EQ(t.Color, kColorRed);
  // StartMove records the index of the picked entry in Selected.
  EXPECT_TRUE(list.StartMove(view, 1, -501));
  EXPECT_EQ(list.Selected, 1);
  // World (50, 400), so the new length from (0, 1000) is hypot(50, 600).
  list.TrMove(view, 50, -400);
  EXPECT_DOUBLE_EQ(t.Segment1->EndPoint->X, 50);
  EXPECT_DOUBLE_EQ(t.Segment1->EndPoint->Y, 400);
  EXPECT_DOUBLE_EQ(t.Segment1->SegmentLength, std::hypot(50, 600));
  // After EndMove, TrMove moves nothing.
  list.EndMove();
  list.TrMove(view, 0, 0);
  EXPECT_DOUBLE_EQ(t.Segment1->EndPoint->X, 50);

  // Nowhere: everything black, nothing selected.
  EXPECT_FALSE(list.DragOver(view, 9999, 9999));
  EXPECT_EQ(t.Color, kColorBlack);
  EXPECT_FALSE(list.StartMove(view, 9999, 9999));
  EXPECT_EQ(list.Selected, -1);
}

// Names are matched case-sensitively, so "b" is not found.
TEST(GeometryList, EntriesByNameAndSelectedFollowsDeletion) {
  TTrajectoryList list;
  EXPECT_EQ(list.Selected, -1);
  list.Add("A", std::make_unique<TFStation>("A", 0, 1, 0));
  list.Add("B", std::make_unique<TFStation>("B", 0, 2, 0));
  list.Add("C", std::make_unique<TFStation>("C", 0, 3, 0));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.IndexOf("B"), 1);
  EXPECT_EQ(list.IndexOf("b"), -1);
  EXPECT_EQ(list.NameAt(2), "C");
  list.Selected = 2;
  // Deleting an entry before the selected one shifts the selection down, from 2 to 1; deleting the
  // selected entry itself gives −1.
  list.Delete(0);
  EXPECT_EQ(list.Selected, 1);
  EXPECT_EQ(list.Get(1).Name, "C");
  list.Delete(1);
  EXPECT_EQ(list.Selected, -1);
  // A bad index throws std::out_of_range and a null object throws std::invalid_argument; Clear
  // also resets the selection.
  EXPECT_THROW(list.Delete(5), std::out_of_range);
  EXPECT_THROW(list.Add("X", nullptr), std::invalid_argument);
  list.Selected = 0;
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Selected, -1);
}

// --- Stream forms ---

TEST(GeometryStream, EachFormHasItsFixedSize) {
  // Writes one object into a fresh writer and returns the byte count.
  const auto size = [](auto write) {
    TByteWriter out;
    write(out);
    return out.Data().size();
  };
  TFObject object;
  TFPoint point("P", 1, 2);
  TFStation station("S", 1, 2, 3);
  auto segment = Segment({1, 2}, {3, 4});
  auto trajectory = MakeTrajectory(51);
  // Every form has a fixed size whatever its contents. The point's 41 bytes are traced field by
  // field in the next test.
  EXPECT_EQ(size([&](TByteWriter& o) { object.WriteToStream(o); }), 8u);
  EXPECT_EQ(size([&](TByteWriter& o) { point.WriteToStream(o); }), 41u);
  EXPECT_EQ(size([&](TByteWriter& o) { station.WriteToStream(o); }), 65u);
  EXPECT_EQ(size([&](TByteWriter& o) { segment->WriteToStream(o); }), 263u);
  EXPECT_EQ(size([&](TByteWriter& o) { trajectory->WriteToStream(o); }), 801u);
  // A station handed to a segment is still stored as a plain point.
  auto mixed = std::make_unique<TPLine>(std::make_unique<TFStation>("S", 0, 1, 0), Pt("A", 0, 0),
                                        Pt("B", 0, 0), Pt("T", 0, 0));
  EXPECT_EQ(size([&](TByteWriter& o) { mixed->WriteToStream(o); }), 263u);
}

TEST(GeometryStream, PointFormLaysOutItsFields) {
  TFPoint p("A1", 1.0, -2.0);
  p.Hidden = true;
  p.Color = 0x123456;
  TByteWriter out;
  p.WriteToStream(out);
  // Kind 2 and colour 0x123456 are little-endian 32-bit values, X and Y are little-endian doubles,
  // then a reserved byte, the hidden flag, the name as a length byte plus ten padded bytes, and
  // size 3 — 8 + 16 + 2 + 11 + 4 = 41 bytes.
  EXPECT_EQ(Hex(out.Data()),
            "02000000"          // kind
            "56341200"          // colour
            "000000000000f03f"  // X
            "00000000000000c0"  // Y
            "00"                // reserved
            "01"                // hidden
            "024131"
            "0000000000000000"  // name
            "03000000");        // size
}

TEST(GeometryStream, ListRoundTripsByteForByte) {
  TTrajectoryList list;
  // The name is longer than ten characters and the distance is negative; both matter after
  // reading.
  auto station = std::make_unique<TFStation>("Station12345", -0.5, -2500, 0.125);
  station->Hidden = true;
  station->Size = 5;
  list.Add("first", std::move(station));
  auto t = MakeTrajectory(50);
  t->Color = 0x00FF00;
  t->Segment2->LengthA = 33.5;
  list.Add("", std::move(t));
  list.Selected = 1;

  TByteWriter out;
  list.WriteToStream(out);
  // A count of 4 bytes, each entry as a 4-byte kind plus its body, then 4 bytes of selection: 4 +
  // 69 + 805 + 4 = 882.
  ASSERT_EQ(out.Data().size(), 4 + (4 + 65) + (4 + 801) + 4u);

  TTrajectoryList back;
  TByteReader in(out.Data());
  back.ReadFromStream(in);
  // Reading must consume exactly the written bytes.
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Selected, 1);
  // Added under the object's own name.
  EXPECT_EQ(back.NameAt(0), "Station123");
  const auto& s = dynamic_cast<const TFStation&>(back.Get(0));
  EXPECT_EQ(s.Size, 5);
  EXPECT_TRUE(s.Hidden);
  EXPECT_EQ(s.Distance, -2500);
  // The colour comes back blue from the negative distance, not from a stored choice.
  EXPECT_EQ(s.Color, kColorBlue);
  auto& r = dynamic_cast<TTrajectory&>(back.Get(1));
  EXPECT_EQ(r.TrajType, 50);
  EXPECT_EQ(r.Color, 0x00FF00);
  EXPECT_EQ(r.Segment2->LengthA, 33.5);
  EXPECT_FALSE(r.Segment2->Disabled);

  // Writing the read list again must give identical bytes.
  TByteWriter again;
  back.WriteToStream(again);
  EXPECT_EQ(again.Data(), out.Data());
}

// After reading, a type-30 trajectory has its type rules applied again: station ends fixed and
// Segment3 disabled.
TEST(GeometryStream, ReadTrajectoryKeepsItsStationEndsFixed) {
  const TView view{0, 0, 1, 0};
  TByteWriter out;
  MakeTrajectory(30)->WriteToStream(out);
  TByteReader in(out.Data());
  TTrajectory t(in);
  EXPECT_TRUE(t.Segment1->StartPoint->Fixed);
  EXPECT_TRUE(t.Segment2->EndPoint->Fixed);
  EXPECT_FALSE(t.Segment1->EndPoint->Fixed);
  EXPECT_TRUE(t.Segment3->Disabled);
  // Screen (0, −1000) is Segment1's fixed start, which cannot be picked; (0, −500) is its free
  // end.
  EXPECT_FALSE(t.Select(view, 0, -1000));  // Segment1's start
  EXPECT_TRUE(t.Select(view, 0, -500));    // Segment1's end
}

TEST(GeometryStream, KindsWithoutAFormHaveNoBodyAndMakeNoEntry) {
  TByteWriter out;
  // Three entries: kind 7 and kind 0 have no body, and only the kind-2 station carries one. The
  // final 0 is the selection.
  out.WriteI32(3);
  out.WriteI32(7);
  out.WriteI32(2);
  TFStation("S", 0, 1, 0).WriteToStream(out);
  out.WriteI32(0);
  out.WriteI32(0);
  TTrajectoryList list;
  TByteReader in(out.Data());
  list.ReadFromStream(in);
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.NameAt(0), "S");
  // Selection 0 refers to the station, the only entry that was made.
  EXPECT_EQ(list.Selected, 0);

  // A plain point has no list form: it goes out as an entry without a body
  // rather than as a form the reader would misread.
  TTrajectoryList points;
  points.Add("P", Pt("P", 1, 2));
  TByteWriter written;
  points.WriteToStream(written);
  // A count of 1, kind 0 with no body, then selection −1.
  EXPECT_EQ(Hex(written.Data()),
            "01000000"
            "00000000"
            "ffffffff");
}

TEST(GeometryStream, DamagedListBytesFailAndLeaveTheListAsItWas) {
  TTrajectoryList source;
  source.Add("S", std::make_unique<TFStation>("S", 0, 1, 0));
  source.Add("", MakeTrajectory(51));
  source.Selected = 1;
  TByteWriter written;
  source.WriteToStream(written);
  const std::string& good = written.Data();

  // A failed read must leave the one entry and the selection that were there before.
  const auto expectUnchanged = [](const TTrajectoryList& list) {
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.NameAt(0), "Keep");
    EXPECT_EQ(list.Selected, 0);
  };
  // Each read must throw EReadError with exactly this message; reading without an error counts as
  // a failure.
  const auto readFails = [&](const std::string& bytes) {
    TTrajectoryList list;
    list.Add("Keep", std::make_unique<TFStation>("Keep", 0, 1, 0));
    list.Selected = 0;
    TByteReader in(bytes);
    try {
      list.ReadFromStream(in);
      ADD_FAILURE() << "read " << bytes.size() << " bytes";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
    expectUnchanged(list);
  };

  // Every truncation.
  for (std::size_t n = 0; n < good.size(); ++n) readFails(good.substr(0, n));

  // Counts the bytes cannot hold, and a negative one.
  for (std::int32_t count : {0x7FFFFFFF, 4, -1}) {
    // Count, then kinds 0, 0 and −1. Neither 0x7FFFFFFF nor 4 entries fit in the bytes, and a
    // count of −1 is negative.
    TByteWriter out;
    out.WriteI32(count);
    out.WriteI32(0);
    out.WriteI32(0);
    out.WriteI32(-1);
    readFails(out.Data());
  }

  // The list says station, the form says trajectory.
  TByteWriter mismatch;
  // The entry claims kind 2, a station.
  mismatch.WriteI32(1);
  mismatch.WriteI32(2);
  TFStation s("S", 0, 1, 0);
  // Changing the kind after construction makes the form itself say 1, a trajectory.
  s.ObjectKind = 1;
  s.WriteToStream(mismatch);
  mismatch.WriteI32(-1);
  readFails(mismatch.Data());
}

// Selections past the one entry, and negative values other than −1, all read back as −1.
TEST(GeometryStream, AStoredSelectionBeyondTheEntriesSelectsNothing) {
  for (std::int32_t selected : {1, 5, -2}) {
    TByteWriter out;
    out.WriteI32(1);
    out.WriteI32(2);
    TFStation("S", 0, 1, 0).WriteToStream(out);
    out.WriteI32(selected);
    TTrajectoryList list;
    TByteReader in(out.Data());
    list.ReadFromStream(in);
    EXPECT_EQ(list.Selected, -1) << selected;
  }
}

}  // namespace
}  // namespace rr
