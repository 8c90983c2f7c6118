#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The stations a simulated controller keeps, and the commands that list,
// create, read and write them.
//
// What a station holds follows the firmware profile of the controller's
// model in the default configuration: its axes and its station parameter
// rows ("name,type,read,write,default,min,max,place"). Each row gives every
// station one value set, a table of lines of items shaped by the row's type
// code:
//
//   1, 7  one value
//   2     one value per axis, in axis order
//   3     three lines: the line number, then one value for each of the first
//         V - 1 axes, V - 1 being the axes whose name does not begin with "Y"
//         plus one when there are such axes
//   4     map size lines: the line number, a station name or "-" (empty),
//         a trajectory number
//   5     Z, Z1, Z2
//   6     T, R, (Y when the profile has an axis beginning with "Y",) Z; two
//         more values on the "CV" series, kept but never written
//
// A new station takes each row's defaults: every value "0", the first one
// the row's default, line numbers where the shape has them and "-" in every
// map entry.
namespace rr::sim {

class TStationTable {
 public:
  // Complaints sent before the refusal prompt.
  static constexpr const char* kUnknownStation = "Unknown station";
  static constexpr const char* kInvalidStationName = "Invalid station name";
  static constexpr const char* kTooManyStations = "Too many stations";
  static constexpr const char* kNoCurrentStation = "No current station";
  static constexpr const char* kInvalidArgument = "Invalid argument";
  static constexpr const char* kWriteRefused = "Command refused";

  static constexpr std::size_t kMaxStations = 1000;
  static constexpr std::size_t kMaxNameLength = 100;
  // The field that "extra field" replies carry besides the values.
  static constexpr const char* kExtraField = "999";

  // One station parameter row of the profile.
  struct TRow {
    int kind = 0;
    std::string readCommand;   // upper case, at most 3 characters
    std::string writeCommand;  // upper case, at most 3 characters
    std::string defaultValue;  // as the row writes it
  };

  // What the controller's model stands for in the default configuration.
  struct TProfile {
    std::string pointer;            // the version pointer; empty when none was found
    std::vector<std::string> axes;  // in controller order, each cut to 2 characters
    std::vector<TRow> rows;
    int yAxes = 0;  // axes whose name begins with "Y"
  };

  // Lines of items.
  using TValues = std::vector<std::vector<std::string>>;

  struct TStation {
    std::string name;
    std::vector<TValues> values;  // one per profile row
  };

  // What a command gets: its reply lines when accepted, a complaint
  // otherwise.
  struct TReply {
    bool accepted = true;
    std::vector<std::string> lines;
  };

  // The profile of `model` as reported by "RFV" (the text before a "-" of
  // it counts, in upper case), resolved through the firmware index of the
  // default configuration: the first index entry that lists the model, and
  // its "StatComm" reference followed once for the rows. An empty profile
  // when no entry lists it or its section has no axes; the rows stop at the
  // first one whose numbers are not integers.
  static TProfile ProfileOf(std::string_view model);

  explicit TStationTable(std::string_view model);

  // Follows a change of the controller's model. Stations stay; their value
  // sets are reshaped to the new profile, keeping the values of rows with
  // the same read command and type that fit, coordinates by their axis.
  void SetModel(std::string_view model);
  const TProfile& Profile() const { return profile_; }

  // 1 (maps of 8 lines), 2 (16) or 3 (32); anything else counts as 1.
  void SetStationsType(int type);
  int StationsType() const { return stationsType_; }
  int MapSize() const;

  // Replies of pickup coordinates carry one more field as their third, and
  // lines of a calibrated scanning position one more as their fourth, as
  // some firmware sends them.
  void SetExtraField(bool on) { extraField_ = on; }
  bool ExtraField() const { return extraField_; }
  // An empty map entry replies as "n traj" (two fields) unless this is set,
  // then as "n - traj".
  void SetDashForEmptyMapEntries(bool on) { dashForEmpty_ = on; }

  // The command lines of the stations, in the robot interpreter: "RNS",
  // "RNM", "CLP", "REP", "SAV", "NTC", "ENT1", "RCP" and every read and
  // write mnemonic of the profile's rows. `mnemonic` in upper case,
  // `argument` as sent (trimmed), `trailingBlank` when the line ended in a
  // blank ("ENT1 "). `slotsReadable`: whether "RMS" is answered right now,
  // so the second point's slot field is checked against what the host could
  // have read. Nothing (and no change) for a command that is none of these.
  std::optional<TReply> Handle(const std::string& mnemonic, const std::string& argument,
                               bool trailingBlank, bool slotsReadable);

  const std::vector<TStation>& Stations() const { return stations_; }
  // Removes every station and forgets the backup of "CLP" and the current
  // station.
  void Clear();
  // Appends a station with the defaults; false when the name is not valid,
  // taken, or the table is full.
  bool Add(const std::string& name);
  static bool IsValidName(std::string_view name);
  const TStation* Find(std::string_view name) const;
  // The reply lines that reading `readCommand` of station `name` gives, or
  // nothing when there is no such station or read command.
  std::optional<std::vector<std::string>> Read(std::string_view name,
                                               std::string_view readCommand) const;
  // Every entry in use of every station's map, as the map row's write
  // command takes it: "station,index from 0,end station,trajectory";
  // stations in order, each one's entries by index. Nothing when the
  // profile has no map row.
  std::optional<std::vector<std::string>> MapEntries() const;
  // The current position "RCP" reports for an axis: 1000 times its place
  // in the axis list, counting from 1.
  std::optional<std::int32_t> Position(std::string_view axis) const;

  // Refuses the `nth` write command with `mnemonic` from now on (1: the
  // next one); each call counts from its own moment.
  void RefuseWrite(std::string_view mnemonic, int nth);
  void AcceptWrites() { refusedWrites_.clear(); }

  // Counters.
  int Saves() const { return saves_; }
  int Entries() const { return entries_; }            // "ENT1"
  int BlankEntries() const { return blankEntries_; }  // "ENT1 "
  int Restores() const { return restores_; }
  int Clears() const { return clears_; }
  int Writes() const { return writes_; }  // write commands accepted
  int RefusedWrites() const { return refusedWriteCount_; }

 private:
  struct TShape {
    int lines = 0;
    int items = 0;
  };
  TShape ShapeOf(const TRow& row) const;
  TValues Defaults(const TRow& row) const;
  std::vector<std::string> ReplyOf(const TRow& row, const TValues& values) const;
  TReply Write(std::size_t rowIndex, const std::string& argument, bool slotsReadable);
  TReply WriteValues(const TRow& row, TStation& station, const std::vector<std::string>& fields,
                     bool slotsReadable);
  TReply CreateOrSelect(const std::string& name);
  TStation* FindMutable(std::string_view name);
  std::optional<std::size_t> RowIndex(std::string_view readCommand) const;
  // Fits every station's values (and the backup's) to the current profile
  // and map size, from what they were under `old`.
  void Reshape(const TProfile& old);

  TProfile profile_;
  int stationsType_ = 1;
  bool extraField_ = false;
  bool dashForEmpty_ = false;

  std::vector<TStation> stations_;
  std::optional<std::vector<TStation>> backup_;  // as they were before the last "CLP"
  std::string current_;                          // named by the last "NTC"

  std::map<std::string, int> writeAttempts_;            // by write mnemonic
  std::map<std::string, std::set<int>> refusedWrites_;  // by mnemonic: attempt numbers
  int saves_ = 0;
  int entries_ = 0;
  int blankEntries_ = 0;
  int restores_ = 0;
  int clears_ = 0;
  int writes_ = 0;
  int refusedWriteCount_ = 0;
};

}  // namespace rr::sim
