#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The trajectory patterns a simulated controller keeps, and the "TRP"
// command that reads and writes them.
//
// The controller has the pattern numbers 0 to 49. Each pattern is a row of
// 17 integers, P0 to P16: P0 is the pattern's type, 0 for a number that
// holds no pattern. Deleting a pattern (writing type 0) clears the whole
// row, so a pattern defined afterwards starts from zeros.
//
//   TRP n,i       the value of Pi of pattern n; "0" for P0 of an undefined
//                 pattern, which is how a host tells that there is none
//   TRP n,i,v     writes v into Pi. P0 takes 0 (delete) or one of the
//                 types 10, 30, 50 and 51; the other parameters are written
//                 only into a defined pattern
//
// Which pattern a robot uses between two stations lives with the stations
// (their map row, TStationTable), not here.
namespace rr::sim {

class TPatternTable {
 public:
  static constexpr int kPatterns = 50;
  static constexpr int kParameters = 17;

  // Complaints sent before the refusal prompt.
  static constexpr const char* kInvalidArgument = "Invalid argument";
  static constexpr const char* kInvalidType = "Invalid pattern type";
  static constexpr const char* kUndefinedPattern = "Undefined pattern";

  using TValues = std::array<std::int32_t, kParameters>;

  // What a command gets: the reply text when accepted, a complaint
  // otherwise.
  struct TReply {
    bool accepted = true;
    std::string text;
  };

  // The types the command accepts for P0.
  static bool IsKnownType(std::int32_t type);

  // "TRP" with its argument (trimmed, as sent).
  TReply Handle(std::string_view argument);

  // The values of pattern `number`, zeros for an undefined one; nothing
  // for a number the controller does not have.
  std::optional<TValues> Get(int number) const;
  // Sets a whole pattern without the command's checks, so that a test can
  // also preset a type the command would refuse; a type of 0 deletes.
  // False for a number the controller does not have.
  bool Set(int number, const TValues& values);
  bool Defined(int number) const;
  int DefinedCount() const;
  void Clear();

  // Counters of the commands accepted: reads, writes of a type, writes of
  // the other parameters, and deletes (type 0 written).
  int Reads() const { return reads_; }
  int TypeWrites() const { return typeWrites_; }
  int ParameterWrites() const { return parameterWrites_; }
  int Deletes() const { return deletes_; }

 private:
  std::array<TValues, kPatterns> patterns_{};
  int reads_ = 0;
  int typeWrites_ = 0;
  int parameterWrites_ = 0;
  int deletes_ = 0;
};

}  // namespace rr::sim
