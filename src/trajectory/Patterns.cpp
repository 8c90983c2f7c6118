/*
 * Builds the controller's numbered trajectory patterns, converts them to and from the trajectory
 * drawing, and keeps the station map. A pattern holds its parameters in controller units.
 * ApplyToTrajectory places the three segments of a drawn trajectory from a copy converted to world
 * units, and ReadFromTrajectory measures the segments back, normalises the angles and converts to
 * controller units, so the two form a pair around the user's edits. Which slots convert, which
 * show in the grid and which carry a label all follow PatternParamKind. Patterns and map entries
 * have fixed-size stream forms, and the map list keeps its entries in insertion order, each under
 * a key.
 */
#include "trajectory/Patterns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "common/Errors.h"
#include "trajectory/Geometry.h"

namespace rr {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegToRad = kPi / 180.0;
constexpr double kRadToDeg = 180.0 / kPi;

// Only these four types have a drawing; ApplyToTrajectory and ReadFromTrajectory return at once
// for any other type.
bool IsDrawnType(std::int32_t type) { return type == 10 || type == 30 || type == 50 || type == 51; }

// The kind of P1 ... P10, shared by every type that shows them.
TParamKind CommonKind(int index) {
  switch (index) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 9:
      return TParamKind::Length;
    case 2:
    case 7:
    case 10:
      return TParamKind::Angle;
    case 3:
    case 8:
      return TParamKind::Percent;
    // Slot 0 and slots 11 and up fall to None here; PatternParamKind gives types 50 and 51 their
    // kinds for 11 ... 16.
    default:
      return TParamKind::None;
  }
}

// The parameters that change with the units. P9 and P10 (end-effector
// length and Goffs) are shown with a unit but always stay in controller
// units, as do the percentages.
bool Converts(std::int32_t type, int index) {
  // Type 10 converts nothing, so its P9 and P10 stay as they are in both directions; type 30 shows
  // no slot past 10.
  if (type != 30 && type != 50 && type != 51) return false;
  if (index == 9 || index == 10) return false;
  if (index > 10 && type == 30) return false;
  // For types 50 and 51 the kind decides: P3 and P8 are percentages, and P11 ... P16 are lengths,
  // except P11 and P13 of type 51, which are angles.
  const TParamKind kind = PatternParamKind(type, index);
  return kind == TParamKind::Length || kind == TParamKind::Angle;
}

using TParams = std::array<double, TTrajectoryPattern::kParamCount>;

// Applies `length` to the converting lengths of `type` and `angle` to its
// converting angles.
template <typename LengthFn, typename AngleFn>
void Convert(TParams& p, std::int32_t type, LengthFn length, AngleFn angle) {
  // P0, the type, is skipped and never scaled.
  for (int i = 1; i < TTrajectoryPattern::kParamCount; ++i) {
    if (!Converts(type, i)) continue;
    double& value = p[static_cast<std::size_t>(i)];
    value = PatternParamKind(type, i) == TParamKind::Length ? length(value) : angle(value);
  }
}

// A zero divisor cannot convert: the parameters of its kind keep their
// values both ways.
void ConvertToWorld(TParams& p, std::int32_t type, double anDim, double lnDim) {
  // A world length is v * 1000 / lnDim and a world angle is v / anDim. With lnDim 10, a controller
  // length of 100 becomes 10000, and ConvertToController turns it back into 100.
  Convert(
      p, type, [lnDim](double v) { return lnDim != 0 ? v * 1000 / lnDim : v; },
      [anDim](double v) { return anDim != 0 ? v / anDim : v; });
}

// The inverse of ConvertToWorld: with anDim 10, 4.5 world degrees become 45 controller units.
void ConvertToController(TParams& p, std::int32_t type, double anDim, double lnDim) {
  Convert(
      p, type, [lnDim](double v) { return lnDim != 0 ? lnDim * v / 1000 : v; },
      [anDim](double v) { return anDim != 0 ? anDim * v : v; });
}

// Truncation towards zero that stays defined for any stored real.
std::int32_t TruncToInt32(double value) {
  // NaN and infinities give 0, so a damaged P0 gives type 0, which none of the switches here
  // knows.
  if (!std::isfinite(value)) return 0;
  const double t = std::trunc(value);
  // Values at or past either limit are clamped before the cast, since casting an out-of-range
  // double to an integer is undefined.
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(t);
}

TRealPoint Polar(double radius, double degrees) {
  // The angle is measured from +Y towards +X: 90 degrees at radius 2 gives (2, 0).
  return {radius * std::sin(degrees * kDegToRad), radius * std::cos(degrees * kDegToRad)};
}

// Radius and angle (degrees, 0 along +Y, positive towards +X) of a point.
void ToPolar(const TFPoint& point, double& angle, double& radius) {
  radius = std::sqrt(point.X * point.X + point.Y * point.Y);
  // The inverse of Polar. atan2 counts anticlockwise from +X, so 90 minus it counts from +Y
  // towards +X: (2, 0) gives angle 90 and radius 2.
  angle = 90.0 - std::atan2(point.Y, point.X) * kRadToDeg;
}

}  // namespace

// --- The pattern ---

TTrajectoryPattern::TTrajectoryPattern(std::int32_t type, std::int32_t number, double lengthFactor,
                                       double angleFactor)
    : PatternType(type), Number(number) {
  // l scales every default length and a every default angle. AddNewPattern passes LnDim / 10 and
  // AnDim, so the defaults are in controller units; a type-51 P11 of 45 * a reads back as 45 world
  // degrees.
  const double l = lengthFactor;
  const double a = angleFactor;
  // P0 carries the type as a real. PatternType is set from the same argument, so the two agree
  // from the start.
  P[0] = type;
  P[1] = 100 * l;
  P[2] = 0;
  P[3] = 100;
  P[4] = 100 * l;
  P[5] = 100 * l;
  P[6] = 100 * l;
  P[7] = 0;
  P[8] = 100;
  P[9] = 0;
  P[10] = 0;
  // The middle segment: polar for type 51, Cartesian otherwise. Types that
  // do not use P11 ... P14 get the Cartesian defaults, like P15 and P16
  // which every type carries.
  if (type == 51) {
    P[11] = 45 * a;
    P[12] = 50 * l;
    P[13] = 45 * a;
    P[14] = -50 * l;
  } else {
    P[11] = 100 * l;
    P[12] = 100 * l;
    P[13] = -100 * l;
    P[14] = -100 * l;
  }
  P[15] = 100 * l;
  P[16] = 100 * l;
  P[17] = 100 * l;
  P[18] = 0;
  P[19] = 0;
  P[20] = 0;
}

// Any fraction in P0 is dropped: 50.9 gives type 50.
std::int32_t TTrajectoryPattern::TypeFromP0() const { return TruncToInt32(P[0]); }

// The parameters follow the type in P0, which is what the grid shows and
// the drawing is built from; PatternType only catches up on reading.
void TTrajectoryPattern::ToWorldUnits(double anDim, double lnDim) {
  ConvertToWorld(P, TypeFromP0(), anDim, lnDim);
}

void TTrajectoryPattern::ToControllerUnits(double anDim, double lnDim) {
  ConvertToController(P, TypeFromP0(), anDim, lnDim);
}

void TTrajectoryPattern::ApplyToTrajectory(const TFStation& start, const TFStation& end,
                                           double anDim, double lnDim,
                                           TTrajectory& trajectory) const {
  // The trajectory's own type, not P0, picks the steps and the units conversion of the copy.
  const std::int32_t type = trajectory.TrajType;
  if (!IsDrawnType(type)) return;
  // Worked on a copy in world units: the pattern itself keeps its exact
  // controller values instead of going there and back.
  TParams w = P;
  ConvertToWorld(w, type, anDim, lnDim);

  TPLine& seg1 = *trajectory.Segment1;
  TPLine& seg2 = *trajectory.Segment2;
  TPLine& seg3 = *trajectory.Segment3;
  // Type 10 is one straight segment from station to station, and none of its parameters shapes it.
  if (type == 10) {
    seg1.StartPoint->SetPosition(start.Position());
    seg1.EndPoint->SetPosition(end.Position());
    return;
  }
  // Type 30 ends on its second segment; types 50 and 51 end on their third.
  TPLine& last = type == 30 ? seg2 : seg3;

  // The first segment leaves the start going backwards along the station's direction, turned by
  // P2. With direction 0 and P2 0, a P1 of 100 puts its end at (start.X - 100, start.Y).
  const double phi = start.Direction - w[2] * kDegToRad;
  seg1.StartPoint->SetPosition(start.Position());
  seg1.EndPoint->SetPosition({start.X - w[1] * std::cos(phi), start.Y - w[1] * std::sin(phi)});

  // The end station mirrors this: the last segment starts P6 back from the end, along the end
  // station's direction turned by P7.
  const double psi = end.Direction - w[7] * kDegToRad;
  last.EndPoint->SetPosition(end.Position());
  last.StartPoint->SetPosition({end.X - w[6] * std::cos(psi), end.Y - w[6] * std::sin(psi)});

  // P4 and P5 are the tangent lengths where segments one and two meet.
  seg1.LengthB = w[4];
  seg2.LengthA = w[5];

  if (type == 50) {
    // Type 50 takes P11 ... P14 as absolute Cartesian points, not as offsets from a station.
    seg2.StartPoint->SetPosition({w[11], w[12]});
    seg2.EndPoint->SetPosition({w[13], w[14]});
  } else if (type == 51) {
    // Type 51 takes them as (angle, radius) pairs: P11 and P13 are angles, P12 and P14 radii.
    seg2.StartPoint->SetPosition(Polar(w[12], w[11]));
    seg2.EndPoint->SetPosition(Polar(w[14], w[13]));
  }
  if (type == 50 || type == 51) {
    // P15 and P16 are the tangent lengths where the middle segment meets the third.
    seg2.LengthB = w[15];
    seg3.LengthA = w[16];
  }
}

void TTrajectoryPattern::ReadFromTrajectory(const TFStation& start, const TFStation& end,
                                            double anDim, double lnDim,
                                            const TTrajectory& trajectory) {
  const std::int32_t type = trajectory.TrajType;
  if (!IsDrawnType(type)) return;
  // P0 is taken from the drawing first; the conversion at the end runs for that type.
  P[0] = type;
  // Type 10 draws nothing the user can move: its own parameters (P9, P10)
  // are not in the drawing and are kept as they are.
  if (type != 10) {
    const TPLine& seg1 = *trajectory.Segment1;
    const TPLine& seg2 = *trajectory.Segment2;
    const TPLine& seg3 = *trajectory.Segment3;
    const TPLine& last = type == 30 ? seg2 : seg3;

    // This inverts the placement in ApplyToTrajectory. The segment's end lies at phi plus 180
    // degrees from its start, so 180 - (theta1 - direction) gives P2 back, before normalisation.
    const double theta1 =
        std::atan2(seg1.EndPoint->Y - seg1.StartPoint->Y, seg1.EndPoint->X - seg1.StartPoint->X);
    // SegmentLength and the tangent lengths are still in world units here; the final conversion
    // turns them into controller units.
    P[1] = seg1.SegmentLength;
    P[2] = 180.0 - (theta1 - start.Direction) * kRadToDeg;
    P[4] = seg1.LengthB;
    P[5] = seg2.LengthA;

    // Measured from the end station back to the start of the last segment, the same inversion
    // gives P7.
    const double theta2 =
        std::atan2(last.StartPoint->Y - last.EndPoint->Y, last.StartPoint->X - last.EndPoint->X);
    P[6] = last.SegmentLength;
    P[7] = 180.0 - (theta2 - end.Direction) * kRadToDeg;

    if (type == 50) {
      P[11] = seg2.StartPoint->X;
      P[12] = seg2.StartPoint->Y;
      P[13] = seg2.EndPoint->X;
      P[14] = seg2.EndPoint->Y;
    } else if (type == 51) {
      ToPolar(*seg2.StartPoint, P[11], P[12]);
      ToPolar(*seg2.EndPoint, P[13], P[14]);
      // Each angle is brought within 180 degrees of minus the station's Theta in degrees. A
      // station with a negative Distance first adds 180 degrees and makes the radius negative.
      AdjustPolar(P[11], P[12], -start.Theta * kRadToDeg, start.Distance);
      AdjustPolar(P[13], P[14], -end.Theta * kRadToDeg, end.Distance);
      // The middle segment of this type is radial: both of its ends lie at
      // the angle of its start.
      P[13] = P[11];
    }
    if (type == 50 || type == 51) {
      P[15] = seg2.LengthB;
      P[16] = seg3.LengthA;
    }
  }
  // Type 10 converts no units, so its P2 and P7 are normalised as they
  // stand; the type never uses them.
  P[2] = NormalizeAngle(P[2]);
  P[7] = NormalizeAngle(P[7]);
  // The conversion comes last, with the drawing's type, because every length above was measured in
  // world units.
  ConvertToController(P, type, anDim, lnDim);
}

void TTrajectoryPattern::Radialize() {
  // Only type 50 has a Cartesian middle segment for this to move.
  if (TypeFromP0() != 50) return;
  const double x3 = P[11];
  const double y3 = P[12];
  const double x4 = P[13];
  const double y4 = P[14];
  // Both divisions below need x4 and y4 to be nonzero.
  if (x4 == 0 || y4 == 0) return;
  // Each coordinate averages the start's own value with the value that the line through the origin
  // and the end has at the start's other coordinate. With end (100, 50) and start (40, 40), P11 =
  // (40*100/50 + 40)/2 = 60 and P12 = (40 + 50*40/100)/2 = 30, a point on that line.
  P[11] = (y3 * x4 / y4 + x3) / 2;
  P[12] = (y3 + y4 * x3 / x4) / 2;
}

std::string TTrajectoryPattern::ListText() const {
  // The "0" prefix pads a one-digit number, and substr keeps the last two characters: 7 gives
  // "07", 123 gives "23" and -5 gives "-5".
  const std::string number = "0" + std::to_string(Number);
  return number.substr(number.size() - 2) + " type " + std::to_string(PatternType);
}

void TTrajectoryPattern::WriteToStream(TByteWriter& out) const {
  out.WriteI32(Number);
  for (double value : P) out.WriteDouble(value);
}

void TTrajectoryPattern::ReadFromStream(TByteReader& in) {
  // The size check comes first and the fields go into locals, so a short stream throws before
  // anything in the pattern changes.
  in.CheckCount(1, kStreamSize);
  const std::int32_t number = in.ReadI32();
  TParams p{};
  for (double& value : p) value = in.ReadDouble();
  Number = number;
  P = p;
  PatternType = TypeFromP0();
}

void AdjustPolar(double& angle, double& radius, double reference, double sign) {
  // A reversed station turns the angle by half a circle and forces the radius negative, whatever
  // its sign was.
  if (sign < 0) {
    angle += 180;
    radius = -std::fabs(radius);
  }
  const double c = NormalizeAngle(reference);
  double t = NormalizeAngle(angle);
  // t moves by a whole turn when it lies more than 180 degrees from c. Adding t - c to the
  // unnormalised reference keeps the result in the reference's own turn.
  if (c + 180 < t) {
    t -= 360;
  } else if (c - 180 > t) {
    t += 360;
  }
  angle = reference + t - c;
}

// --- Labels and grid slots ---

const std::array<std::array<std::string_view, kLabelColumns>, kLabelRows> TrajectoryLabels = {{
    {"Traj. Type10", "1-st segment: Length", "End-Effector Length", "Goffs"},
    {"Traj. Type30", "1-st segment: Length", "1-st segment: Departure angle",
     "1-st segment: % of seg. 1with constant Gama and Z", "2-nd segment: Init tangent length",
     "2-nd segment: End tangent length", "Last segment: Length", "Last segment: Approach angle",
     "Last segment: % of seg. 1with constant Gama and Z", "End-Effector Length", "Goffs"},
    {"Traj. Type50", "1-st segment: Length", "1-st segment: Leparture angle",
     "1-st segment: % of seg. 1with constant Gama and Z", "2-nd segment: Init tangent length",
     "2-nd segment: End tangent length", "Last segment: Length", "Last segment: Approach angle",
     "Last segment: % of seg. 1with constant Gama and Z", "End-Effector Length", "Goffs",
     "3-rd segment: Init X", "3-rd segment: Init Y", "4-rd segment: Init X", "4-rd segment: Init Y",
     "4-nd segment: Init tangent length", "4-nd segment: End tangent length"},
    {"Traj. Type51", "1-st segment: Length", "1-st segment: Departure angle",
     "1-st segment: % of seg. 1with constant Gama and Z", "2-nd segment: Init tangent length",
     "2-nd segment: End tangent length", "Last segment: Length", "Last segment: Approach angle",
     "Last segment: % of seg. 1with constant Gama and Z", "End-Effector Length", "Goffs",
     "3-rd segment: Iinit T", "3-rd segment: Init R", "4-rd segment: Init T",
     "4-rd segment: Init R", "4-nd segment: Init tangent length",
     "4-nd segment: End tangent length"},
}};

int TrajectoryLabelRow(std::int32_t type) {
  switch (type) {
    case 10:
      return 0;
    case 30:
      return 1;
    case 50:
      return 2;
    case 51:
      return 3;
    default:
      return -1;
  }
}

std::vector<int> PatternGridSlots(std::int32_t type) {
  // first 1 and last 0 make an empty range for an unknown type.
  int first = 1;
  int last = 0;
  switch (type) {
    case 10:
      first = 9;
      last = 10;
      break;
    case 30:
      last = 10;
      break;
    case 50:
    case 51:
      last = 16;
      break;
    default:
      break;
  }
  std::vector<int> slots;
  for (int i = first; i <= last; ++i) slots.push_back(i);
  return slots;
}

TParamKind PatternParamKind(std::int32_t type, int index) {
  switch (type) {
    case 10:
      // Type 10 shows only its two slots; every other slot is None, so it gets no label and no
      // unit.
      return index == 9 || index == 10 ? CommonKind(index) : TParamKind::None;
    case 30:
      return CommonKind(index);
    case 50:
      // P11 ... P16 of type 50 are Cartesian coordinates and tangent lengths, all of them lengths.
      return index >= 11 && index <= 16 ? TParamKind::Length : CommonKind(index);
    case 51:
      if (index == 11 || index == 13) return TParamKind::Angle;
      return index >= 12 && index <= 16 ? TParamKind::Length : CommonKind(index);
    default:
      return TParamKind::None;
  }
}

std::string_view PatternParamLabel(std::int32_t type, int index) {
  // Every unknown type also gives None, so TrajectoryLabelRow never returns -1 past this point.
  if (PatternParamKind(type, index) == TParamKind::None) return {};
  const auto& row = TrajectoryLabels[static_cast<std::size_t>(TrajectoryLabelRow(type))];
  // Type 10's row lists its labels in grid order after the title; its slots
  // P9 and P10 are the end-effector length and Goffs there.
  if (type == 10) return row[index == 9 ? 2 : 3];
  // Other types keep label i at entry i. The kind is None past slot 16, so the index stays inside
  // the row's 17 entries.
  return row[static_cast<std::size_t>(index)];
}

// --- The station map ---

TStationMAP::TStationMAP(std::string_view startStation, std::string_view endStation,
                         std::int32_t patternNumber)
    : StartStation(startStation.substr(0, kMaxName)),
      EndStation(endStation.substr(0, kMaxName)),
      PatternNumber(patternNumber) {}

// Unlike the constructor, this cuts neither name.
TStationMAP TStationMAP::WithFullNames(std::string_view startStation, std::string_view endStation,
                                       std::int32_t patternNumber) {
  TStationMAP entry;
  entry.StartStation = std::string(startStation);
  entry.EndStation = std::string(endStation);
  entry.PatternNumber = patternNumber;
  return entry;
}

void TStationMAP::WriteToStream(TByteWriter& out) const {
  // Each name takes a fixed field of kMaxName + 1 bytes; the stream form is what cuts a longer
  // name.
  out.WriteFixedStr(StartStation, kMaxName + 1);
  out.WriteFixedStr(EndStation, kMaxName + 1);
  out.WriteI32(PatternNumber);
}

void TStationMAP::ReadFromStream(TByteReader& in) {
  // Room for one entry is checked before reading, and the names stay in locals until every field
  // is read, so a short stream leaves the entry as it was.
  in.CheckCount(1, kStreamSize);
  std::string start = in.ReadFixedStr(kMaxName + 1);
  std::string end = in.ReadFixedStr(kMaxName + 1);
  PatternNumber = in.ReadI32();
  StartStation = std::move(start);
  EndStation = std::move(end);
}

int TStationMAPList::Add(TStationMAP entry) {
  // The key is copied before the entry is moved from.
  std::string key = entry.StartStation;
  return Add(key, std::move(entry));
}

int TStationMAPList::Add(std::string_view key, TStationMAP entry) {
  entries_.push_back({std::string(key), std::move(entry)});
  return Count() - 1;
}

TStationMAP& TStationMAPList::Get(int index) {
  // .at throws std::out_of_range, and a negative index becomes a huge size_t, so it throws as
  // well.
  return entries_.at(static_cast<std::size_t>(index)).Map;
}

const TStationMAP& TStationMAPList::Get(int index) const {
  return entries_.at(static_cast<std::size_t>(index)).Map;
}

const std::string& TStationMAPList::Key(int index) const {
  return entries_.at(static_cast<std::size_t>(index)).Key;
}

void TStationMAPList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  entries_.erase(entries_.begin() + index);
}

int TStationMAPList::DeleteKey(std::string_view key) {
  // erase_if returns how many entries went, and the rest keep their order.
  return static_cast<int>(
      std::erase_if(entries_, [key](const TEntry& entry) { return entry.Key == key; }));
}

void TStationMAPList::WriteToStream(TByteWriter& out) const {
  // Keys are not written. Reading files each entry under its StartStation, so an entry added under
  // another key comes back under its start station.
  out.WriteI32(Count());
  for (const TEntry& entry : entries_) entry.Map.WriteToStream(out);
}

void TStationMAPList::ReadFromStream(TByteReader& in) {
  const std::int32_t count = in.ReadI32();
  // A negative count means a damaged stream.
  if (count < 0) throw EReadError();
  // The room for every entry is checked before anything is reserved or read.
  in.CheckCount(static_cast<std::uint64_t>(count), TStationMAP::kStreamSize);
  std::vector<TEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    TStationMAP map;
    map.ReadFromStream(in);
    entries.push_back({map.StartStation, std::move(map)});
  }
  // The list is replaced only after every entry has been read.
  entries_ = std::move(entries);
}

}  // namespace rr
