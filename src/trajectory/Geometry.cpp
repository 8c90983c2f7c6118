/*
 * Draws and edits robot trajectories on a scaled, rotated 2D view and stores them in a binary
 * stream. TFPoint markers are hit-tested, dragged and drawn at the screen position cached by
 * ToScreen; TFStation adds a direction line, a circle and its name. A TPLine owns a start point,
 * an end point and two handles, and each Drag puts the handles back on the segment's line and
 * recomputes the midpoints that BlendPoint uses as Bézier control points. TTrajectory chains three
 * segments, and its type decides how many are active and which ends are fixed. TTrajectoryList
 * keeps named objects and a Selected index, driven by StartMove, then TrMove per mouse move, then
 * EndMove.
 */
#include "trajectory/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "common/Errors.h"

namespace rr {

namespace {

constexpr double kPi = std::numbers::pi;
// Screen coordinates stay well inside int, with room for a few pixels more.
constexpr double kMaxPixel = 1 << 30;
// The station's direction line and its circle, in marker sizes.
constexpr double kDirectionLength = 12;
constexpr double kDirectionCircle = 5;
// The arrow head: two wings of 12 pixels at +-15 degrees.
constexpr double kArrowWing = 12;
constexpr double kArrowSpread = kPi / 12;
// Blends are drawn as 100 chords.
constexpr int kBlendSteps = 100;

// Names shorter than kMaxName pass unchanged; substr accepts a count beyond the end.
std::string CutName(std::string_view name) {
  return std::string(name.substr(0, TFObject::kMaxName));
}

double Distance(const TFPoint& a, const TFPoint& b) { return std::hypot(b.X - a.X, b.Y - a.Y); }

TPixel ScreenPixel(const TFPoint& p) { return {Rnd(p.ScreenX), Rnd(p.ScreenY)}; }

TPixel ToPixel(TRealPoint p) { return {Rnd(p.X), Rnd(p.Y)}; }

// The marker rectangle of half size k around the point's screen position.
void DrawMarker(TCanvas& canvas, const TFPoint& p, double k) {
  // The left and top edges get +1. For k = 3 around x = 100 the box runs from 98 to 103, which
  // matches the strict hit test in HitTest.
  canvas.Ellipse(Rnd(p.ScreenX - k) + 1, Rnd(p.ScreenY - k) + 1, Rnd(p.ScreenX + k),
                 Rnd(p.ScreenY + k));
}

// Draws 101 points, t = 0, 0.01, …, 1, with LineTo only. The first chord starts at the canvas's
// current position, so each caller sets that with MoveTo or LineTo first.
void DrawBlend(TCanvas& canvas, const TView& view, const TPLine& segment, const TPLine& next) {
  for (int k = 0; k <= kBlendSteps; ++k) {
    const double t = static_cast<double>(k) / kBlendSteps;
    const TPixel p = ToPixel(WorldToScreen(view, BlendPoint(segment, next, t)));
    canvas.LineTo(p.X, p.Y);
  }
}

// Used in the constructors only for its throw. A null part is reported before any method can
// dereference it.
template <class T>
T& NotNull(std::unique_ptr<T>& p) {
  if (!p) throw std::invalid_argument("null trajectory part");
  return *p;
}

}  // namespace

// --- View transform and curve mathematics ---

TRealPoint WorldToScreen(TRealPoint origin, TRealPoint point, double scale, double angle) {
  // Rotates counter-clockwise by angle, scales, then offsets, and subtracts the Y term. Origin
  // (100,100), point (1,0), scale 10, angle π/2: c = 0, s = 1, so the result is (100, 90).
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return {origin.X + scale * (point.X * c - point.Y * s),
          origin.Y - scale * (point.X * s + point.Y * c)};
}

TRealPoint WorldToScreen(const TView& view, TRealPoint point) {
  return WorldToScreen({view.OriginX, view.OriginY}, point, view.Scale, view.Angle);
}

TRealPoint ScreenToWorld(TRealPoint origin, TRealPoint screenPoint, double scale, double angle) {
  if (scale == 0) {
    // A view without extent maps no pixel back into the world.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  // u and v undo the offset, the scale and the Y negation, and the next lines rotate by −angle.
  // Screen (100,90) from the example above gives u = 0, v = 1, which maps back to (1,0).
  const double u = (screenPoint.X - origin.X) / scale;
  const double v = -(screenPoint.Y - origin.Y) / scale;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return {u * c + v * s, v * c - u * s};
}

TRealPoint ScreenToWorld(const TView& view, TRealPoint screenPoint) {
  return ScreenToWorld({view.OriginX, view.OriginY}, screenPoint, view.Scale, view.Angle);
}

// The result lies in [−180, 180]. 370.5 → whole 370, fmod 10, plus 0.5 gives 10.5. −190 stays −190
// after fmod and becomes 170. 180.5 becomes −179.5. 540 gives exactly 180, which is kept.
double NormalizeAngle(double degrees) {
  // Whole degrees wrap with the sign of the angle; the fraction rides along.
  const double whole = std::trunc(degrees);
  const double r = std::fmod(whole, 360.0) + (degrees - whole);
  if (r > 180) return r - 360;
  if (r < -180) return r + 360;
  return r;
}

TRealPoint QuinticBezier(TRealPoint p0, TRealPoint p1, TRealPoint p2, TRealPoint p3, TRealPoint p4,
                         TRealPoint p5, double t) {
  // A t above 1 acts as 1; nothing bounds t from below. The six Bernstein weights sum to 1 because
  // they expand (t+u)^5. At t = 0.5 they are 1, 5, 10, 10, 5, 1 over 32.
  t = std::min(t, 1.0);
  const double u = 1 - t;
  const double b0 = u * u * u * u * u;
  const double b1 = 5 * t * u * u * u * u;
  const double b2 = 10 * t * t * u * u * u;
  const double b3 = 10 * t * t * t * u * u;
  const double b4 = 5 * t * t * t * t * u;
  const double b5 = t * t * t * t * t;
  return {b0 * p0.X + b1 * p1.X + b2 * p2.X + b3 * p3.X + b4 * p4.X + b5 * p5.X,
          b0 * p0.Y + b1 * p1.Y + b2 * p2.Y + b3 * p3.Y + b4 * p4.Y + b5 * p5.Y};
}

// NaN, for example from ScreenToWorld with a zero scale, becomes pixel 0. Under
// round-half-to-even, 2.5 gives 2 and 3.5 gives 4.
int Rnd(double value) {
  if (std::isnan(value)) return 0;
  // The default rounding mode rounds halves to even.
  return static_cast<int>(std::nearbyint(std::clamp(value, -kMaxPixel, kMaxPixel)));
}

// The arrow head sits at the segment's midpoint and points along p→q. For a rightward line (alpha
// = 0) the wings end about 11.6 px behind the tip and 3.1 px above and below it. The line is
// stroked after the head, and the font colour is changed even when noArrow is set.
void DrawArrowLine(TCanvas& canvas, const TFPoint& p, const TFPoint& q, bool noArrow) {
  if (!noArrow) {
    const double alpha = std::atan2(q.ScreenY - p.ScreenY, q.ScreenX - p.ScreenX);
    const int mx = Rnd((p.ScreenX + q.ScreenX) / 2);
    const int my = Rnd((p.ScreenY + q.ScreenY) / 2);
    canvas.Polygon({
        {Rnd(mx - kArrowWing * std::cos(alpha + kArrowSpread)),
         Rnd(my - kArrowWing * std::sin(alpha + kArrowSpread))},
        {mx, my},
        {Rnd(mx - kArrowWing * std::cos(alpha - kArrowSpread)),
         Rnd(my - kArrowWing * std::sin(alpha - kArrowSpread))},
    });
  }
  const TPixel from = ScreenPixel(p);
  const TPixel to = ScreenPixel(q);
  canvas.MoveTo(from.X, from.Y);
  canvas.LineTo(to.X, to.Y);
  // Station names drawn after a segment come out red.
  canvas.SetFontColor(kColorRed);
}

// At t = 0 the result is segment.EndPoint and at t = 1 it is next.StartPoint, so a blend bridges
// the gap between two segments.
TRealPoint BlendPoint(const TPLine& segment, const TPLine& next, double t) {
  // End, midpoint and handle lie on one line with the midpoint halfway, so
  // the curve leaves the segment tangentially and without curvature; the
  // same holds where it arrives on the next one.
  return QuinticBezier(segment.EndPoint->Position(), segment.MidB->Position(),
                       segment.HandleB->Position(), next.HandleA->Position(), next.MidA->Position(),
                       next.StartPoint->Position(), t);
}

// --- TFObject ---

TFObject::TFObject(TByteReader& in) {
  // The field order matches WriteToStream below. CreateFromStream relies on the kind being read
  // here a second time.
  ObjectKind = in.ReadI32();
  Color = in.ReadI32();
}

TFObject::~TFObject() = default;

// The base object can't be hit, dragged or drawn, so a list may hold one without effect.
bool TFObject::Select(const TView&, double, double) { return false; }
void TFObject::Draw(TCanvas&, const TView&) {}
void TFObject::Drag(const TView&, double, double) {}
void TFObject::Deselect() {}
bool TFObject::Hover(const TView&, double, double) { return false; }

void TFObject::WriteToStream(TByteWriter& out) const {
  out.WriteI32(ObjectKind);
  out.WriteI32(Color);
}

// The caller has already read the first copy of the kind. An unknown kind returns nullptr and
// reads nothing more. A point kind builds a TFStation, never a plain TFPoint.
std::unique_ptr<TFObject> TFObject::CreateFromStream(TByteReader& in, std::int32_t kind) {
  std::unique_ptr<TFObject> object;
  if (kind == kTrajectoryKind) {
    object = std::make_unique<TTrajectory>(in);
  } else if (kind == kPointKind) {
    object = std::make_unique<TFStation>(in);
  } else {
    return nullptr;
  }
  // The kind is stored twice. Were the two to differ, writing the object
  // back would announce one form and carry the other.
  if (object->ObjectKind != kind) throw EReadError();
  return object;
}

// --- TFPoint ---

TFPoint::TFPoint(std::string_view name, double x, double y) : X(x), Y(y) {
  // A negative Size or colour is not checked here; the name is the only field cut.
  ObjectKind = kPointKind;
  Name = CutName(name);
}

// The order must match TFPoint::WriteToStream. Fixed, Selected and the screen position are not
// stored and keep their defaults.
TFPoint::TFPoint(TByteReader& in) : TFObject(in) {
  X = in.ReadDouble();
  Y = in.ReadDouble();
  Reserved = in.ReadU8();
  Hidden = in.ReadBool();
  Name = in.ReadFixedStr(kNameFieldSize);
  Size = in.ReadI32();
}

void TFPoint::ToScreen(const TView& view) {
  const TRealPoint s = WorldToScreen(view, {X, Y});
  ScreenX = s.X;
  ScreenY = s.Y;
}

bool TFPoint::HitTest(const TView& view, double mouseX, double mouseY) {
  // Fixed and hidden points keep their current Size, since the resize below is skipped.
  if (Fixed || Hidden) return false;
  ToScreen(view);
  // In doubles: a stored size may be any integer.
  const double reach = 2.0 * Size;
  // With Size 3 and ScreenX 100, reach is 6, and a hit needs 95 < mouseX < 106. The same holds for
  // y.
  const bool hit = ScreenX - reach + 1 < mouseX && mouseX < ScreenX + reach &&
                   ScreenY - reach + 1 < mouseY && mouseY < ScreenY + reach;
  // The hovered point grows, and so does its hit box, until the mouse leaves.
  Size = hit ? kHoverSize : kNormalSize;
  return hit;
}

bool TFPoint::Select(const TView& view, double mouseX, double mouseY) {
  // A miss clears Selected, so re-selecting elsewhere drops the previous selection of this point.
  Selected = HitTest(view, mouseX, mouseY);
  return Selected;
}

bool TFPoint::Hover(const TView& view, double mouseX, double mouseY) {
  return HitTest(view, mouseX, mouseY);
}

void TFPoint::Drag(const TView& view, double mouseX, double mouseY) {
  if (!Selected) return;
  const TRealPoint w = ScreenToWorld(view, {mouseX, mouseY});
  // A view that maps the mouse nowhere leaves the point where it was.
  if (!std::isfinite(w.X) || !std::isfinite(w.Y)) return;
  X = w.X;
  Y = w.Y;
}

void TFPoint::Deselect() { Selected = false; }

// ToScreen refreshes ScreenX and ScreenY. Later drawing of arrows and names reads these cached
// values.
void TFPoint::Draw(TCanvas& canvas, const TView& view) {
  if (Hidden) return;
  ToScreen(view);
  canvas.SetPenColor(Color);
  DrawMarker(canvas, *this, Size);
}

void TFPoint::WriteToStream(TByteWriter& out) const {
  TFObject::WriteToStream(out);
  out.WriteDouble(X);
  out.WriteDouble(Y);
  out.WriteU8(Reserved);
  out.WriteBool(Hidden);
  out.WriteFixedStr(Name, kNameFieldSize);
  out.WriteI32(Size);
}

// --- TFStation ---

TFStation::TFStation(std::string_view name, double theta, double distance, double angle)
    : TFPoint(name, distance * std::cos(theta + kPi / 2), distance * std::sin(theta + kPi / 2)),
      Theta(theta),
      Distance(distance),
      Direction(angle + kPi / 2) {
  // A negative radius is reached with the arm reversed; it shows in blue.
  Color = distance >= 0 ? kColorRed : kColorBlue;
}

// The TFPoint fields come first, then the three angles and the distance in the order
// TFStation::WriteToStream writes them.
TFStation::TFStation(TByteReader& in) : TFPoint(in) {
  Theta = in.ReadDouble();
  Distance = in.ReadDouble();
  Direction = in.ReadDouble();
}

void TFStation::Draw(TCanvas& canvas, const TView& view) {
  if (Hidden) return;
  TFPoint::Draw(canvas, view);
  const double k = Size;
  // The line is drawn 12·Size pixels long from the marker, with a circle of half size 5·Size. For
  // Size 3 that is 36 px and 15 px.
  const double phi = kPi - Direction - view.Angle;
  canvas.SetPenColor(Color);
  // The cross brush fills the direction circle. Solid is restored before the name, so later shapes
  // are not crossed.
  canvas.SetBrushStyle(TBrushStyle::Cross);
  const TPixel at = ScreenPixel(*this);
  canvas.MoveTo(at.X, at.Y);
  canvas.LineTo(Rnd(ScreenX + kDirectionLength * k * std::cos(phi)),
                Rnd(ScreenY + kDirectionLength * k * std::sin(phi)));
  DrawMarker(canvas, *this, kDirectionCircle * k);
  canvas.SetBrushStyle(TBrushStyle::Solid);
  canvas.TextOut(at.X + 1, at.Y + 1, Name);
}

void TFStation::WriteToStream(TByteWriter& out) const {
  TFPoint::WriteToStream(out);
  out.WriteDouble(Theta);
  out.WriteDouble(Distance);
  out.WriteDouble(Direction);
}

// --- TPLine ---

TPLine::TPLine(std::unique_ptr<TFPoint> handleA, std::unique_ptr<TFPoint> startPoint,
               std::unique_ptr<TFPoint> endPoint, std::unique_ptr<TFPoint> handleB)
    : HandleA(std::move(handleA)),
      StartPoint(std::move(startPoint)),
      EndPoint(std::move(endPoint)),
      HandleB(std::move(handleB)),
      MidA(std::make_unique<TFPoint>("M", 0, 0)),
      MidB(std::make_unique<TFPoint>("M", 0, 0)) {
  // MidA and MidB start at (0,0) and get their place only from the first Drag call.
  NotNull(HandleA);
  NotNull(StartPoint);
  NotNull(EndPoint);
  NotNull(HandleB);
}

// Six plain points, then Disabled and the two handle lengths. SegmentLength and HitCode are not
// stored.
TPLine::TPLine(TByteReader& in)
    : HandleA(std::make_unique<TFPoint>(in)),
      StartPoint(std::make_unique<TFPoint>(in)),
      EndPoint(std::make_unique<TFPoint>(in)),
      HandleB(std::make_unique<TFPoint>(in)),
      MidA(std::make_unique<TFPoint>(in)),
      MidB(std::make_unique<TFPoint>(in)) {
  Disabled = in.ReadBool();
  LengthA = in.ReadDouble();
  LengthB = in.ReadDouble();
}

// All four flags are cleared, then the points are tried start, end, A handle, B handle. The first
// hit wins and its letter goes to HitCode. The midpoints are never tried.
bool TPLine::Select(const TView& view, double mouseX, double mouseY) {
  if (Disabled) return false;
  StartPoint->Selected = false;
  EndPoint->Selected = false;
  HandleA->Selected = false;
  HandleB->Selected = false;
  const std::pair<TFPoint*, char> order[] = {
      {StartPoint.get(), 'a'}, {EndPoint.get(), 'b'}, {HandleA.get(), 'm'}, {HandleB.get(), 'n'}};
  for (const auto& [point, code] : order) {
    if (point->Select(view, mouseX, mouseY)) {
      HitCode = static_cast<std::uint8_t>(code);
      return true;
    }
  }
  HitCode = 0;
  return false;
}

bool TPLine::Hover(const TView& view, double mouseX, double mouseY) {
  if (Disabled) return false;
  // Short-circuited: the points after the first hit are not tested, so their Size stays as it was.
  return StartPoint->Hover(view, mouseX, mouseY) || EndPoint->Hover(view, mouseX, mouseY) ||
         HandleA->Hover(view, mouseX, mouseY) || HandleB->Hover(view, mouseX, mouseY);
}

// At most one point moves, chosen in the same order as in Select. Dragging a handle sets its
// length to the new distance from its end; the direction is then restored below.
void TPLine::Drag(const TView& view, double mouseX, double mouseY) {
  if (Disabled) return;
  if (StartPoint->Selected) {
    StartPoint->Drag(view, mouseX, mouseY);
  } else if (EndPoint->Selected) {
    EndPoint->Drag(view, mouseX, mouseY);
  } else if (HandleA->Selected) {
    HandleA->Drag(view, mouseX, mouseY);
    LengthA = Distance(*StartPoint, *HandleA);
  } else if (HandleB->Selected) {
    HandleB->Drag(view, mouseX, mouseY);
    LengthB = Distance(*EndPoint, *HandleB);
  }

  // The handles go back onto the segment's line, outside it. A coordinate
  // in which the segment does not extend is taken from its end, so a
  // segment of no length keeps its handles on its points. hypot is never 0
  // while a coordinate of d is not, and d/length stays within [-1, 1].
  const double dx = EndPoint->X - StartPoint->X;
  const double dy = EndPoint->Y - StartPoint->Y;
  SegmentLength = std::hypot(dx, dy);
  // Start (0,0), End (10,0), LengthB 5: dx = 10, dy = 0, length 10, so HandleB is (15,0) and MidB
  // is (12.5,0). With LengthA 5, HandleA is (−5,0).
  HandleB->X = dx == 0 ? EndPoint->X : EndPoint->X + dx / SegmentLength * LengthB;
  HandleB->Y = dy == 0 ? EndPoint->Y : EndPoint->Y + dy / SegmentLength * LengthB;
  HandleA->X = dx == 0 ? StartPoint->X : StartPoint->X - dx / SegmentLength * LengthA;
  HandleA->Y = dy == 0 ? StartPoint->Y : StartPoint->Y - dy / SegmentLength * LengthA;
  MidA->X = (HandleA->X + StartPoint->X) / 2;
  MidA->Y = (HandleA->Y + StartPoint->Y) / 2;
  MidB->X = (HandleB->X + EndPoint->X) / 2;
  MidB->Y = (HandleB->Y + EndPoint->Y) / 2;
}

void TPLine::Deselect() {
  HitCode = 0;
  StartPoint->Selected = false;
  EndPoint->Selected = false;
  HandleA->Selected = false;
  HandleB->Selected = false;
}

// All four screen positions are refreshed first, because DrawArrowLine reads the cached positions.
// The order is the A handle dotted without an arrow, then the segment 2 px wide with its arrow,
// then the B handle.
void TPLine::Draw(TCanvas& canvas, const TView& view) {
  if (Disabled) return;
  const TColor handleColor = kColorBlue;
  HandleA->ToScreen(view);
  StartPoint->ToScreen(view);
  EndPoint->ToScreen(view);
  HandleB->ToScreen(view);
  if (!HandleA->Hidden) {
    canvas.SetPenColor(handleColor);
    canvas.SetPenStyle(TPenStyle::Dot);
    DrawArrowLine(canvas, *HandleA, *StartPoint, true);
  }
  canvas.SetPenColor(Color);
  canvas.SetPenStyle(TPenStyle::Solid);
  canvas.SetPenWidth(2);
  DrawArrowLine(canvas, *StartPoint, *EndPoint, false);
  canvas.SetPenWidth(1);
  if (!HandleB->Hidden) {
    canvas.SetPenColor(handleColor);
    canvas.SetPenStyle(TPenStyle::Dot);
    DrawArrowLine(canvas, *EndPoint, *HandleB, true);
  }
  canvas.SetPenColor(Color);
  canvas.SetPenStyle(TPenStyle::Solid);
  // Each point takes the segment's colour on every draw. Hidden handles are passed too, and their
  // own Draw skips them.
  for (TFPoint* point : {HandleA.get(), HandleB.get(), StartPoint.get(), EndPoint.get()}) {
    point->Color = Color;
    point->Draw(canvas, view);
  }
}

void TPLine::WriteToStream(TByteWriter& out) const {
  // Always the plain point form, whatever kind of point was handed in.
  for (const TFPoint* point :
       {HandleA.get(), StartPoint.get(), EndPoint.get(), HandleB.get(), MidA.get(), MidB.get()}) {
    // The qualified call skips virtual dispatch, so a station's extra fields are not written, and
    // TPLine(TByteReader&) reads back exactly six point records.
    point->TFPoint::WriteToStream(out);
  }
  out.WriteBool(Disabled);
  out.WriteDouble(LengthA);
  out.WriteDouble(LengthB);
}

// --- TTrajectory ---

TTrajectory::TTrajectory(std::int32_t type, std::unique_ptr<TPLine> segment1,
                         std::unique_ptr<TPLine> segment2, std::unique_ptr<TPLine> segment3)
    : Segment1(std::move(segment1)),
      Segment2(std::move(segment2)),
      Segment3(std::move(segment3)),
      TrajType(type) {
  // ApplyTypeFlags(false) sets Hidden and Disabled as well as Fixed, unlike the reading
  // constructor.
  NotNull(Segment1);
  NotNull(Segment2);
  NotNull(Segment3);
  ObjectKind = kTrajectoryKind;
  Color = kColorBlack;
  ApplyTypeFlags(false);
}

TTrajectory::TTrajectory(TByteReader& in) : TFObject(in) {
  Segment1 = std::make_unique<TPLine>(in);
  Segment2 = std::make_unique<TPLine>(in);
  Segment3 = std::make_unique<TPLine>(in);
  TrajType = in.ReadI32();
  // Hidden and Disabled are stored; Fixed is not, and the ends that sit on
  // the stations must not become draggable by a round trip.
  ApplyTypeFlags(true);
}

// Below 30 only segment 1 is active; from 30 to 49 segments 1 and 2 are; from 50 all three are.
// For type 40, segment 3 is disabled, segment 2's end is fixed and its B handle is hidden. The
// outer ends are fixed at every type.
void TTrajectory::ApplyTypeFlags(bool fixedOnly) {
  const auto hide = [fixedOnly](TFPoint& p) {
    if (!fixedOnly) p.Hidden = true;
  };
  const auto disable = [fixedOnly](TPLine& s) {
    if (!fixedOnly) s.Disabled = true;
  };
  hide(*Segment1->HandleA);
  Segment1->StartPoint->Fixed = true;
  hide(*Segment3->HandleB);
  Segment3->EndPoint->Fixed = true;
  if (TrajType < 50) {
    disable(*Segment3);
    hide(*Segment2->HandleB);
    Segment2->EndPoint->Fixed = true;
  }
  if (TrajType < 30) {
    disable(*Segment2);
    hide(*Segment1->HandleB);
    Segment1->EndPoint->Fixed = true;
  }
}

// Short-circuited: segments after the first hit are not visited.
bool TTrajectory::Select(const TView& view, double mouseX, double mouseY) {
  return Segment1->Select(view, mouseX, mouseY) || Segment2->Select(view, mouseX, mouseY) ||
         Segment3->Select(view, mouseX, mouseY);
}

bool TTrajectory::Hover(const TView& view, double mouseX, double mouseY) {
  return Segment1->Hover(view, mouseX, mouseY) || Segment2->Hover(view, mouseX, mouseY) ||
         Segment3->Hover(view, mouseX, mouseY);
}

// Every enabled segment runs Drag. Only the one with a selected point moves it, but each one
// re-places its handles and midpoints.
void TTrajectory::Drag(const TView& view, double mouseX, double mouseY) {
  Segment1->Drag(view, mouseX, mouseY);
  Segment2->Drag(view, mouseX, mouseY);
  Segment3->Drag(view, mouseX, mouseY);
}

void TTrajectory::Deselect() {
  Segment1->Deselect();
  Segment2->Deselect();
  Segment3->Deselect();
}

// Segment colours are overwritten from the trajectory's colour each time. The blends are drawn
// last, 2 px wide.
void TTrajectory::Draw(TCanvas& canvas, const TView& view) {
  for (TPLine* segment : {Segment1.get(), Segment2.get(), Segment3.get()}) {
    segment->Color = Color;
    segment->Draw(canvas, view);
  }
  canvas.SetPenColor(Color);
  canvas.SetPenStyle(TPenStyle::Solid);
  canvas.SetPenWidth(2);
  if (TrajType >= 30) {
    const TPixel start = ToPixel(WorldToScreen(view, Segment1->EndPoint->Position()));
    canvas.MoveTo(start.X, start.Y);
    DrawBlend(canvas, view, *Segment1, *Segment2);
  }
  if (TrajType >= 50) {
    const TPixel middleEnd = ToPixel(WorldToScreen(view, Segment2->EndPoint->Position()));
    // Joins the end of the first blend, which is Segment2's start, to Segment2's end, so the path
    // flows into the second blend.
    canvas.LineTo(middleEnd.X, middleEnd.Y);
    DrawBlend(canvas, view, *Segment2, *Segment3);
  }
  canvas.SetPenWidth(1);
}

// The layout is the kind twice (once from the list), the colour, three segments, then the type,
// which TTrajectory(TByteReader&) reads in this order.
void TTrajectory::WriteToStream(TByteWriter& out) const {
  TFObject::WriteToStream(out);
  Segment1->WriteToStream(out);
  Segment2->WriteToStream(out);
  Segment3->WriteToStream(out);
  out.WriteI32(TrajType);
}

// --- TTrajectoryList ---

TTrajectoryList::TTrajectoryList() = default;
TTrajectoryList::~TTrajectoryList() = default;
TTrajectoryList::TTrajectoryList(TTrajectoryList&&) noexcept = default;
TTrajectoryList& TTrajectoryList::operator=(TTrajectoryList&&) noexcept = default;

// Duplicate names are accepted; IndexOf finds the earliest one. The result is the new entry's
// index.
int TTrajectoryList::Add(std::string_view name, std::unique_ptr<TFObject> object) {
  if (!object) throw std::invalid_argument("null trajectory list object");
  entries_.push_back({std::string(name), std::move(object)});
  return Count() - 1;
}

// at() throws out_of_range for any bad index. A negative index casts to a huge size_t and fails
// too.
TFObject& TTrajectoryList::Get(int index) {
  return *entries_.at(static_cast<std::size_t>(index)).Object;
}

const TFObject& TTrajectoryList::Get(int index) const {
  return *entries_.at(static_cast<std::size_t>(index)).Object;
}

const std::string& TTrajectoryList::NameAt(int index) const {
  return entries_.at(static_cast<std::size_t>(index)).Name;
}

int TTrajectoryList::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (entries_[static_cast<std::size_t>(i)].Name == name) return i;
  }
  return -1;
}

// Selected keeps pointing at the same object. With Selected 3, deleting 1 gives 2; deleting 3
// gives −1.
void TTrajectoryList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("trajectory list index");
  entries_.erase(entries_.begin() + index);
  if (Selected == index) {
    Selected = -1;
  } else if (Selected > index) {
    --Selected;
  }
}

void TTrajectoryList::Clear() {
  entries_.clear();
  Selected = -1;
}

// Entries are drawn in insertion order, so later ones paint over earlier ones.
void TTrajectoryList::Draw(TCanvas& canvas, const TView& view) {
  for (TEntry& entry : entries_) entry.Object->Draw(canvas, view);
}

// Entries are turned black until the first hovered one, which turns red and ends the scan. Entries
// after it keep their colour.
bool TTrajectoryList::DragOver(const TView& view, double mouseX, double mouseY) {
  for (TEntry& entry : entries_) {
    const bool hit = entry.Object->Hover(view, mouseX, mouseY);
    entry.Object->Color = kColorBlack;
    if (hit) {
      entry.Object->Color = kColorRed;
      return true;
    }
  }
  return false;
}

// Only the first entry that Select reports as hit is recorded; later entries are not asked.
bool TTrajectoryList::StartMove(const TView& view, double mouseX, double mouseY) {
  Selected = -1;
  for (int i = 0; i < Count(); ++i) {
    if (Get(i).Select(view, mouseX, mouseY)) {
      Selected = i;
      return true;
    }
  }
  return false;
}

// Every entry gets the move, but only points whose Selected flag is set change position.
void TTrajectoryList::TrMove(const TView& view, double mouseX, double mouseY) {
  for (TEntry& entry : entries_) entry.Object->Drag(view, mouseX, mouseY);
}

// Clears the point selections only; Selected keeps its index.
void TTrajectoryList::EndMove() {
  for (TEntry& entry : entries_) entry.Object->Deselect();
}

// The count includes entries written without a body. Each entry is its kind followed by the
// object's own record, which repeats the kind.
void TTrajectoryList::WriteToStream(TByteWriter& out) const {
  out.WriteI32(static_cast<std::int32_t>(entries_.size()));
  for (const TEntry& entry : entries_) {
    const TFObject* pointer = entry.Object.get();
    if (pointer == nullptr) {
      out.WriteI32(0);  // nothing to write: an entry without a body
      continue;
    }
    const TFObject& object = *pointer;
    const bool isTrajectory = dynamic_cast<const TTrajectory*>(&object) != nullptr;
    const bool isStation = dynamic_cast<const TFStation*>(&object) != nullptr;
    if ((object.ObjectKind == TFObject::kTrajectoryKind && isTrajectory) ||
        (object.ObjectKind == TFObject::kPointKind && isStation)) {
      out.WriteI32(object.ObjectKind);
      object.WriteToStream(out);
    } else if (object.ObjectKind == TFObject::kTrajectoryKind ||
               object.ObjectKind == TFObject::kPointKind) {
      // A kind whose form this object cannot give (a plain point, say):
      // written as an entry without a body, so the stream stays readable.
      out.WriteI32(0);
    } else {
      out.WriteI32(object.ObjectKind);
    }
  }
  out.WriteI32(Selected);
}

void TTrajectoryList::ReadFromStream(TByteReader& in) {
  // Read aside: damaged data leaves the list as it was.
  std::vector<TEntry> loaded;
  const std::int32_t count = in.ReadI32();
  if (count < 0) throw EReadError();
  // Every entry takes at least its kind.
  in.CheckCount(static_cast<std::uint64_t>(count), sizeof(std::int32_t));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t kind = in.ReadI32();
    std::unique_ptr<TFObject> object = TFObject::CreateFromStream(in, kind);
    // Other kinds have no body and make no entry.
    if (!object) continue;
    // Entry names are not in the stream, so each entry takes its object's Name, already cut to
    // kMaxName.
    std::string name = object->Name;
    loaded.push_back({std::move(name), std::move(object)});
  }
  std::int32_t selected = in.ReadI32();
  // An index beyond the entries read selects nothing.
  if (selected < -1 || selected >= static_cast<std::int32_t>(loaded.size())) selected = -1;
  // Nothing is swapped until every read has succeeded. The previous entries are destroyed with
  // `loaded` when the function returns.
  entries_.swap(loaded);
  Selected = selected;
}

}  // namespace rr
