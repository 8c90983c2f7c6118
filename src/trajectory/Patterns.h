#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteStream.h"

// Trajectory patterns as the controller stores them (a type and numbered
// parameters), their conversion to and from the trajectory drawing, and the
// station map that names the pattern used between two stations.
namespace rr {

class TFStation;
class TTrajectory;

// What a pattern parameter holds, which decides its unit column and whether
// it is converted between controller and world units.
enum class TParamKind { None, Length, Angle, Percent };

// One numbered trajectory pattern. The parameters are kept in controller
// units: lengths in the controller's linear units, angles in 1/AnDim degree,
// percentages as they are. They may carry fractions after a conversion from
// the drawing; they are rounded only when sent to the controller.
//
// Type 10 (a straight line between the two stations) has no geometric
// parameters. It uses the slots P9 (end-effector length) and P10 (Goffs),
// with the same meaning, index and unit as in every other type; the
// parameter grid shows and reads back exactly those two slots (see
// PatternGridSlots).
class TTrajectoryPattern {
 public:
  static constexpr int kParamCount = 21;        // P0 ... P20
  static constexpr int kTransferredCount = 17;  // P0 ... P16 go to the controller
  static constexpr std::size_t kStreamSize = 172;

  // Every parameter at its default for `type`; P0 = type. `lengthFactor` and
  // `angleFactor` scale the default lengths and angles.
  explicit TTrajectoryPattern(std::int32_t type = 0, std::int32_t number = 0,
                              double lengthFactor = 1.0, double angleFactor = 1.0);

  std::int32_t PatternType = 0;         // P0 truncated, set by construction and reading
  std::int32_t Number = 0;              // the pattern's number in the controller
  std::array<double, kParamCount> P{};  // P[0] is the type as a real

  // The type the parameters currently describe: P0 truncated towards zero
  // (0 when P0 is not a finite number, clamped to the 32-bit range).
  std::int32_t TypeFromP0() const;

  // Convert the parameters of the type in P0 in place. A zero divisor leaves
  // the parameters of its kind as they are, in both directions, so the two
  // stay inverse to each other and nothing becomes infinite.
  void ToWorldUnits(double anDim, double lnDim);
  void ToControllerUnits(double anDim, double lnDim);

  // Places the start and end points of the trajectory's segments and their
  // tangent lengths from the pattern; the trajectory's own type selects the
  // steps (a type other than 10, 30, 50, 51 is left alone). The pattern is
  // not changed. The caller re-places handles and midpoints afterwards with
  // a drag pass without selection.
  void ApplyToTrajectory(const TFStation& start, const TFStation& end, double anDim, double lnDim,
                         TTrajectory& trajectory) const;

  // Computes the pattern from the trajectory's points; P0 becomes the
  // trajectory's type. Nothing happens unless that type is 10, 30, 50 or 51.
  void ReadFromTrajectory(const TFStation& start, const TFStation& end, double anDim, double lnDim,
                          const TTrajectory& trajectory);

  // Type 50 only: moves the start of the middle segment halfway towards the
  // line from the origin through its end. Left unchanged when the end lies
  // on an axis (the construction would divide by zero).
  void Radialize();

  // "NN type T": the last two characters of "0" + Number, " type ",
  // PatternType ("07 type 30"; number 123 gives "23").
  std::string ListText() const;

  // Number, then P0 ... P20: 172 bytes. Reading sets PatternType from P0; a
  // short read throws EReadError and leaves the pattern as it was.
  void WriteToStream(TByteWriter& out) const;
  void ReadFromStream(TByteReader& in);
};

// Angle `angle` (degrees) and radius `radius` of a polar point turned into
// the equivalent angle within 180 degrees of `reference`, in the same turn.
// A negative `sign` (a station reached with the arm reversed) first adds
// 180 degrees and makes the radius negative.
void AdjustPolar(double& angle, double& radius, double reference, double sign);

// The parameter labels, one row per type in the order 10, 30, 50, 51: entry
// 0 the row's title, entry i the label of Pi (empty where the type has none).
// Type 10's row holds the labels of its grid rows in their own order.
inline constexpr std::size_t kLabelRows = 4;
inline constexpr std::size_t kLabelColumns = 17;
extern const std::array<std::array<std::string_view, kLabelColumns>, kLabelRows> TrajectoryLabels;

// The row of TrajectoryLabels for a type (10, 30, 50, 51), or -1.
int TrajectoryLabelRow(std::int32_t type);

// The parameter slots a pattern of `type` shows as grid rows, in row order;
// the grid reads its rows back into the same slots. Type 10: {9, 10};
// type 30: 1 ... 10; types 50 and 51: 1 ... 16; other types none.
std::vector<int> PatternGridSlots(std::int32_t type);

// The kind of parameter `index` of a pattern of `type`; None for a slot the
// type does not show.
TParamKind PatternParamKind(std::int32_t type, int index);

// The label of parameter `index` of a pattern of `type` from
// TrajectoryLabels; empty for a slot the type does not show.
std::string_view PatternParamLabel(std::int32_t type, int index);

// One station-map entry: moving from StartStation to EndStation the robot
// uses pattern PatternNumber. The stream form holds at most 10 characters
// of each name.
class TStationMAP {
 public:
  static constexpr std::size_t kMaxName = 10;
  static constexpr std::size_t kStreamSize = 26;

  TStationMAP() = default;
  // Both names are cut to 10 characters.
  TStationMAP(std::string_view startStation, std::string_view endStation,
              std::int32_t patternNumber);
  // An entry that keeps both names whole, as the trajectory sheet holds its
  // map in memory: a station name may be longer than the stream form keeps,
  // and a cut name may match another station. Only the stream form cuts.
  static TStationMAP WithFullNames(std::string_view startStation, std::string_view endStation,
                                   std::int32_t patternNumber);

  std::string StartStation;
  std::string EndStation;
  std::int32_t PatternNumber = 0;

  // Two 11-byte name fields and the number: 26 bytes. A short read throws
  // EReadError and leaves the entry as it was.
  void WriteToStream(TByteWriter& out) const;
  void ReadFromStream(TByteReader& in);

  bool operator==(const TStationMAP&) const = default;
};

// The station map: entries in insertion order, each under a key (its start
// station unless added otherwise); several entries may share a key. Keys
// compare exactly.
class TStationMAPList {
 public:
  // Appends `entry` under its StartStation, or under `key`; returns its index.
  int Add(TStationMAP entry);
  int Add(std::string_view key, TStationMAP entry);

  int Count() const { return static_cast<int>(entries_.size()); }
  // Index checked; throws std::out_of_range outside 0 ... Count() - 1.
  TStationMAP& Get(int index);
  const TStationMAP& Get(int index) const;
  const std::string& Key(int index) const;

  // Ignored outside 0 ... Count() - 1.
  void Delete(int index);
  // Deletes every entry under `key`; returns how many went.
  int DeleteKey(std::string_view key);
  void Clear() { entries_.clear(); }

  // Count N, then N entries. Reading replaces the list, each entry under its
  // StartStation; a damaged or short stream throws EReadError and leaves the
  // list as it was.
  void WriteToStream(TByteWriter& out) const;
  void ReadFromStream(TByteReader& in);

 private:
  struct TEntry {
    std::string Key;
    TStationMAP Map;
  };
  std::vector<TEntry> entries_;
};

}  // namespace rr
