#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteStream.h"

// The drawing model of trajectories: points, station markers, straight
// segments with tangent handles, trajectories of up to three segments joined
// by degree-5 Bezier blends, and the list that holds such objects. World
// coordinates are real lengths with +Y at controller angle 0 and positive
// angles turning towards +X; screen coordinates are pixels, x to the right,
// y downwards.
namespace rr {

// Colours are blue-green-red: 0x0000FF red, 0xFF0000 blue.
using TColor = std::int32_t;
inline constexpr TColor kColorBlack = 0x000000;
inline constexpr TColor kColorRed = 0x0000FF;
inline constexpr TColor kColorBlue = 0xFF0000;

struct TRealPoint {
  double X = 0;
  double Y = 0;
};

// A pixel position as the canvas takes it.
struct TPixel {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPixel&, const TPixel&) = default;
};

// Where the world sits on the screen: the origin in screen pixels, the scale
// in pixels per world unit and the view angle in radians.
struct TView {
  double OriginX = 0;
  double OriginY = 0;
  double Scale = 1;
  double Angle = 0;
};

enum class TPenStyle { Solid, Dot, Dash };
enum class TBrushStyle { Solid, Clear, Cross };

// The drawing surface. The ui implements it on a painter; the tests record
// the calls.
class TCanvas {
 public:
  virtual ~TCanvas() = default;
  virtual void SetPenColor(TColor color) = 0;
  virtual void SetPenStyle(TPenStyle style) = 0;
  virtual void SetPenWidth(int width) = 0;
  virtual void SetBrushStyle(TBrushStyle style) = 0;
  virtual void SetFontColor(TColor color) = 0;
  // Bounded by the rectangle; outlined with the pen, filled with the brush.
  virtual void Ellipse(int x1, int y1, int x2, int y2) = 0;
  virtual void MoveTo(int x, int y) = 0;
  // A line from the current position, which then moves to (x, y).
  virtual void LineTo(int x, int y) = 0;
  // A closed polygon, outlined with the pen, filled with the brush.
  virtual void Polygon(const std::vector<TPixel>& points) = 0;
  virtual void TextOut(int x, int y, std::string_view text) = 0;
};

// --- View transform and curve mathematics ---

TRealPoint WorldToScreen(TRealPoint origin, TRealPoint point, double scale, double angle);
TRealPoint WorldToScreen(const TView& view, TRealPoint point);
TRealPoint ScreenToWorld(TRealPoint origin, TRealPoint screenPoint, double scale, double angle);
TRealPoint ScreenToWorld(const TView& view, TRealPoint screenPoint);

// An angle in degrees brought into [-180, 180].
double NormalizeAngle(double degrees);

// B(t) of the degree-5 Bezier curve over P0..P5; t is clamped to at most 1.
TRealPoint QuinticBezier(TRealPoint p0, TRealPoint p1, TRealPoint p2, TRealPoint p3, TRealPoint p4,
                         TRealPoint p5, double t);

// Rounds to the nearest integer, halves to even. Values beyond +-2^30 are
// clamped to it and NaN gives 0, so damaged coordinates still draw and a
// pixel offset added to the result cannot overflow.
int Rnd(double value);

class TFPoint;
class TPLine;

// The line from P to Q between their last screen positions; unless `noArrow`,
// with an arrow head at its middle pointing from P to Q. Leaves the font
// colour red.
void DrawArrowLine(TCanvas& canvas, const TFPoint& p, const TFPoint& q, bool noArrow);

// The blend from `segment` into `next` at t: from segment's end point
// (t = 0) to next's start point (t = 1), in world units.
TRealPoint BlendPoint(const TPLine& segment, const TPLine& next, double t);

// --- Objects ---

// The root of the drawable objects. The base operations do nothing and
// report no hit.
class TFObject {
 public:
  static constexpr std::int32_t kTrajectoryKind = 1;
  static constexpr std::int32_t kPointKind = 2;
  static constexpr std::size_t kMaxName = 10;
  static constexpr std::size_t kNameFieldSize = 11;
  static constexpr std::size_t kStreamSize = 8;

  TFObject() = default;
  // Reads ObjectKind and Color.
  explicit TFObject(TByteReader& in);
  virtual ~TFObject();
  TFObject(const TFObject&) = delete;
  TFObject& operator=(const TFObject&) = delete;

  virtual bool Select(const TView& view, double mouseX, double mouseY);
  virtual void Draw(TCanvas& canvas, const TView& view);
  virtual void Drag(const TView& view, double mouseX, double mouseY);
  virtual void Deselect();
  virtual bool Hover(const TView& view, double mouseX, double mouseY);
  // The base writes ObjectKind and Color.
  virtual void WriteToStream(TByteWriter& out) const;

  // Reads one object of `kind` as a list stores it: a trajectory form for
  // kind 1, a station form for kind 2. Any other kind has no body: nothing
  // is read and the result is null. Throws EReadError on a short read or
  // when the object's own kind disagrees with `kind`.
  static std::unique_ptr<TFObject> CreateFromStream(TByteReader& in, std::int32_t kind);

  std::int32_t ObjectKind = 0;
  std::string Name;  // at most 10 characters
  TColor Color = kColorBlack;
};

// A named world position with a square-ish marker of half size `Size`.
class TFPoint : public TFObject {
 public:
  static constexpr std::size_t kStreamSize = 41;
  static constexpr std::int32_t kNormalSize = 3;
  static constexpr std::int32_t kHoverSize = 5;

  // ObjectKind 2, black, the name cut to 10 characters.
  TFPoint(std::string_view name, double x, double y);
  explicit TFPoint(TByteReader& in);

  // Stores the screen position of (X, Y) in ScreenX, ScreenY.
  void ToScreen(const TView& view);
  // A fixed or hidden point never hits and keeps its size; otherwise Size
  // becomes 5 on a hit and 3 on a miss.
  bool HitTest(const TView& view, double mouseX, double mouseY);

  bool Select(const TView& view, double mouseX, double mouseY) override;
  void Draw(TCanvas& canvas, const TView& view) override;
  void Drag(const TView& view, double mouseX, double mouseY) override;
  void Deselect() override;
  bool Hover(const TView& view, double mouseX, double mouseY) override;
  void WriteToStream(TByteWriter& out) const override;

  TRealPoint Position() const { return {X, Y}; }
  void SetPosition(TRealPoint position) {
    X = position.X;
    Y = position.Y;
  }

  double X = 0;
  double Y = 0;
  double ScreenX = 0;
  double ScreenY = 0;
  std::uint8_t Reserved = 0;
  bool Hidden = false;  // neither drawn nor hit
  std::int32_t Size = kNormalSize;
  bool Selected = false;  // being dragged; not stored
  bool Fixed = false;     // drawn but never hit; not stored
};

// A station marker: a point with the station's polar position and the
// direction in which the robot reaches it.
class TFStation : public TFPoint {
 public:
  static constexpr std::size_t kStreamSize = 65;

  // theta and angle in radians, distance in world units. Red for a distance
  // of 0 or more, blue for a negative one.
  TFStation(std::string_view name, double theta, double distance, double angle);
  explicit TFStation(TByteReader& in);

  void Draw(TCanvas& canvas, const TView& view) override;
  void WriteToStream(TByteWriter& out) const override;

  double Theta = 0;
  double Distance = 0;
  double Direction = 0;
};

// One straight segment from StartPoint to EndPoint, with a tangent handle
// on its line before the start (HandleA) and after the end (HandleB).
class TPLine {
 public:
  static constexpr std::size_t kStreamSize = 263;
  static constexpr double kDefaultLength = 100.0;

  // Takes the four points, which must not be null.
  TPLine(std::unique_ptr<TFPoint> handleA, std::unique_ptr<TFPoint> startPoint,
         std::unique_ptr<TFPoint> endPoint, std::unique_ptr<TFPoint> handleB);
  explicit TPLine(TByteReader& in);
  TPLine(const TPLine&) = delete;
  TPLine& operator=(const TPLine&) = delete;

  // Picks start, end, HandleA or HandleB, in that order; HitCode tells
  // which ('a', 'b', 'm', 'n', 0 for none).
  bool Select(const TView& view, double mouseX, double mouseY);
  bool Hover(const TView& view, double mouseX, double mouseY);
  // Moves the picked point, then re-places both handles on the segment's
  // line at LengthA and LengthB and the midpoints between them and the
  // segment's ends; with nothing picked it only re-places them.
  void Drag(const TView& view, double mouseX, double mouseY);
  void Deselect();
  void Draw(TCanvas& canvas, const TView& view);
  void WriteToStream(TByteWriter& out) const;

  std::unique_ptr<TFPoint> HandleA;
  std::unique_ptr<TFPoint> StartPoint;
  std::unique_ptr<TFPoint> EndPoint;
  std::unique_ptr<TFPoint> HandleB;
  std::unique_ptr<TFPoint> MidA;
  std::unique_ptr<TFPoint> MidB;
  double LengthA = kDefaultLength;
  double LengthB = kDefaultLength;
  double SegmentLength = 0;
  std::uint8_t HitCode = 0;
  bool Disabled = false;  // not part of the trajectory: not drawn, hit or dragged
  TColor Color = kColorBlack;
};

// A trajectory of type 10 (one segment), 30 (two segments, one blend) or
// 50 and 51 (three segments, two blends).
class TTrajectory : public TFObject {
 public:
  static constexpr std::size_t kStreamSize = 801;

  // ObjectKind 1, black; hides, fixes and disables what the type does not
  // use. The segments must not be null.
  TTrajectory(std::int32_t type, std::unique_ptr<TPLine> segment1, std::unique_ptr<TPLine> segment2,
              std::unique_ptr<TPLine> segment3);
  // The fixed ends follow from the type read, as after construction.
  explicit TTrajectory(TByteReader& in);

  bool Select(const TView& view, double mouseX, double mouseY) override;
  void Draw(TCanvas& canvas, const TView& view) override;
  void Drag(const TView& view, double mouseX, double mouseY) override;
  void Deselect() override;
  bool Hover(const TView& view, double mouseX, double mouseY) override;
  void WriteToStream(TByteWriter& out) const override;

  std::unique_ptr<TPLine> Segment1;
  std::unique_ptr<TPLine> Segment2;
  std::unique_ptr<TPLine> Segment3;
  std::int32_t TrajType = 0;

 private:
  void ApplyTypeFlags(bool fixedOnly);
};

// Named objects in order (trajectories and station markers), each owned.
class TTrajectoryList {
 public:
  TTrajectoryList();
  ~TTrajectoryList();
  TTrajectoryList(const TTrajectoryList&) = delete;
  TTrajectoryList& operator=(const TTrajectoryList&) = delete;
  TTrajectoryList(TTrajectoryList&&) noexcept;
  TTrajectoryList& operator=(TTrajectoryList&&) noexcept;

  // Appends the object (not null) under `name`; returns its index.
  int Add(std::string_view name, std::unique_ptr<TFObject> object);
  int Count() const { return static_cast<int>(entries_.size()); }
  TFObject& Get(int index);
  const TFObject& Get(int index) const;
  const std::string& NameAt(int index) const;
  // The first entry named exactly `name`, or -1.
  int IndexOf(std::string_view name) const;
  // Frees the entry's object; Selected follows the entries it indexes.
  void Delete(int index);
  // Frees every object; Selected becomes -1.
  void Clear();

  void Draw(TCanvas& canvas, const TView& view);
  // Hover marking: every object black up to the first one under the mouse,
  // which turns red. True when there was one.
  bool DragOver(const TView& view, double mouseX, double mouseY);
  // Selected = the first object that picks a point under the mouse, or -1.
  bool StartMove(const TView& view, double mouseX, double mouseY);
  void TrMove(const TView& view, double mouseX, double mouseY);
  void EndMove();

  // Count, then per entry its kind and, for kinds 1 and 2, the object's
  // form; then Selected.
  void WriteToStream(TByteWriter& out) const;
  // Replaces the list by the stored one. Throws EReadError on damaged or
  // short data and then leaves the list as it was.
  void ReadFromStream(TByteReader& in);

  std::int32_t Selected = -1;

 private:
  struct TEntry {
    std::string Name;
    std::unique_ptr<TFObject> Object;
  };
  std::vector<TEntry> entries_;
};

}  // namespace rr
