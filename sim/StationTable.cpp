/*
 * Holds a simulated controller's stations and answers the station commands, with each station's
 * data shaped by the firmware profile found in the default configuration. ProfileOf resolves a
 * model to its axes and parameter rows, and ShapeOf and Defaults turn each row into a table of
 * lines and items for every station. Handle sends a command line to the fixed commands, to a row's
 * read through ReplyOf, or to a row's write through Write and WriteValues. The table keeps a
 * current station set by "NTC", a backup kept by "CLP", and per-mnemonic write attempt counts that
 * RefuseWrite schedules refusals against. When the model or the station type changes, Reshape
 * moves the stored values onto the new shapes.
 */
#include "sim/StationTable.h"

#include <algorithm>
#include <utility>

#include "config/IniFile.h"
#include "common/Constants.h"
#include "common/Utils.h"

namespace rr::sim {

namespace {

constexpr std::size_t kMaxAxes = 14;
constexpr std::size_t kAxisNameLength = 2;
constexpr std::size_t kCommandLength = 3;
// Numbered keys end at the first absent one; this only bounds a loop over
// a text we carry ourselves.
constexpr int kMaxRows = 1000;

// Parsed once on first use and shared by every table, since ProfileOf is static and reads only
// this text.
const TIniText& DefaultConfiguration() {
  static const TIniText configuration(DefaultConfigText());
  return configuration;
}

std::string ProfileSection(std::string_view pointer) {
  return std::string(kProfileSectionPrefix) + std::string(pointer);
}

// The version pointer of the first firmware index entry that lists
// `model`: plain substring tests, the base model inside "Ver_<model>;",
// the last model of an entry through its ",".
std::string FindPointer(const TIniText& configuration, const std::string& model) {
  // Example: for entry "V1,AB,CD" and model "CD", the text "V1,AB,CD;" contains "CD;", so the
  // pointer "V1" (the text before the first comma) is returned; an entry with no comma is returned
  // whole.
  for (int n = 1; n <= kMaxRows; ++n) {
    const std::string entry =
        configuration.ReadString(kCommonSection, "FirmVer" + std::to_string(n));
    // The first empty key ends the index, so numbering must be contiguous from 1.
    if (entry.empty()) break;
    if ((entry + ";").find(model + ";") != std::string::npos ||
        (entry + ",").find(model + ",") != std::string::npos) {
      return entry.substr(0, entry.find(','));
    }
  }
  return {};
}

// The fields of a command argument at every ",": an empty field between
// two commas is a field (a second point's slot field may be empty).
std::vector<std::string> CommaFields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // When no comma is left, comma is npos and substr clamps the length, so the last field runs to
    // the end.
    fields.push_back(Trim(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

std::string Joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

// A value as the controller keeps it: an integer, printed back plainly.
std::optional<std::string> Integer(std::string_view text) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value)) return std::nullopt;
  return std::to_string(value);
}

// Bounds are inclusive; when high < low (for example "RNM" with no stations gives 1..0) every
// value is refused.
std::optional<int> IntegerIn(std::string_view text, int low, int high) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value) || value < low || value > high) return std::nullopt;
  return value;
}

TStationTable::TReply Accept(std::vector<std::string> lines = {}) {
  return {true, std::move(lines)};
}

TStationTable::TReply Refuse(const char* complaint) { return {false, {complaint}}; }

}  // namespace

TStationTable::TProfile TStationTable::ProfileOf(std::string_view model) {
  const TIniText& configuration = DefaultConfiguration();
  TProfile profile;
  const std::string pointer =
      FindPointer(configuration, UpperCase(model.substr(0, model.find('-'))));
  if (pointer.empty()) return profile;
  const std::string axes = configuration.ReadString(ProfileSection(pointer), "Axis");
  if (axes.empty()) return profile;

  profile.pointer = pointer;
  // At most kMaxAxes names are taken; each is cut to two characters before the "Y" test, and a
  // name is non-empty here, so front() is always valid.
  for (int i = 1; profile.axes.size() < kMaxAxes; ++i) {
    std::string name = ExtractField(axes, " ", i);
    if (name.empty()) break;
    if (name.size() > kAxisNameLength) name.resize(kAxisNameLength);
    if (name.front() == 'Y') ++profile.yAxes;
    profile.axes.push_back(std::move(name));
  }

  // A profile may take its rows from another one; one step of reference.
  const std::string reference = configuration.ReadString(ProfileSection(pointer), "StatComm");
  // The reference is followed once: the rows are read from the referenced section, while the axes
  // stay those of the model's own section.
  const std::string rowsSection = ProfileSection(reference.empty() ? pointer : reference);
  for (int n = 1; n <= kMaxRows; ++n) {
    const std::string text = configuration.ReadString(rowsSection, "StatComm" + std::to_string(n));
    if (text.empty()) break;
    std::int32_t kind = 0;
    std::int32_t number = 0;
    // A row whose numbers are not integers ends the list, as it ends the
    // host's.
    if (!TryStrToInt(ExtractField(text, ",", 2), kind) ||
        !TryStrToInt(ExtractField(text, ",", 5), number) ||
        !TryStrToInt(ExtractField(text, ",", 6), number) ||
        !TryStrToInt(ExtractField(text, ",", 7), number)) {
      break;
    }
    TRow row;
    row.kind = kind;
    row.readCommand = UpperCase(ExtractField(text, ",", 3).substr(0, kCommandLength));
    row.writeCommand = UpperCase(ExtractField(text, ",", 4).substr(0, kCommandLength));
    row.defaultValue = ExtractField(text, ",", 5);
    profile.rows.push_back(std::move(row));
  }
  return profile;
}

// The profile is resolved before any station exists, so Add can give each station one value set
// per row.
TStationTable::TStationTable(std::string_view model) : profile_(ProfileOf(model)) {}

void TStationTable::SetModel(std::string_view model) {
  // The previous profile is kept so that Reshape can find where each stored value used to be.
  const TProfile old = std::exchange(profile_, ProfileOf(model));
  Reshape(old);
}

void TStationTable::SetStationsType(int type) {
  // Any type other than 2 or 3 becomes 1; the profile is unchanged, so Reshape only resizes the
  // map lines and keeps every value that still fits.
  stationsType_ = type == 2 || type == 3 ? type : 1;
  Reshape(profile_);
}

int TStationTable::MapSize() const { return stationsType_ == 3 ? 32 : stationsType_ == 2 ? 16 : 8; }

// Example with axes {T, R, Z, Y} (one Y axis): kind 2 is 1×4, kind 3 is 3×(1+3+1)=3×5, kind 6 is
// 1×4 plus 2 when the pointer contains "CV"; unknown kinds give an empty table.
TStationTable::TShape TStationTable::ShapeOf(const TRow& row) const {
  const int axes = static_cast<int>(profile_.axes.size());
  const int y = profile_.yAxes;
  switch (row.kind) {
    case 1:
    case 7:
      return {1, 1};
    case 2:
      return {1, axes};
    case 3:
      return {3, 1 + (axes - y) + (y > 0 ? 1 : 0)};
    case 4:
      return {MapSize(), 3};
    case 5:
      return {1, 3};
    case 6: {
      const bool cv = profile_.pointer.find("CV") != std::string::npos;
      return {1, (y > 0 ? 4 : 3) + (cv ? 2 : 0)};
    }
    default:
      return {0, 0};
  }
}

TStationTable::TValues TStationTable::Defaults(const TRow& row) const {
  const TShape shape = ShapeOf(row);
  TValues values(static_cast<std::size_t>(shape.lines),
                 std::vector<std::string>(static_cast<std::size_t>(shape.items), "0"));
  // The guard keeps an empty shape from being indexed.
  if (shape.lines > 0 && shape.items > 0 && !row.defaultValue.empty()) {
    values[0][0] = row.defaultValue;
  }
  for (std::size_t line = 0; line < values.size(); ++line) {
    // For kinds 3 and 4 the line number replaces the default put in the first item just above;
    // kind 4 line numbers count from 1.
    if (row.kind == 3 && !values[line].empty()) values[line][0] = std::to_string(line + 1);
    if (row.kind == 4) {
      values[line][0] = std::to_string(line + 1);
      values[line][1] = "-";
    }
  }
  return values;
}

void TStationTable::Reshape(const TProfile& old) {
  // Where item `item` of a row of type `kind` was under the old profile:
  // coordinates follow their axis, everything else its place.
  const auto oldItem = [this, &old](int kind, std::size_t item) -> std::optional<std::size_t> {
    // Example: old axes {T, R, Z}, new {T, Z}: kind-2 item 1 (Z) is taken from old item 2, and in
    // kind 3 new item 2 is taken from old item 3 because item 0 holds the line number.
    if (kind != 2 && kind != 3) return item;
    if (kind == 3 && item == 0) return item;  // the line number
    const std::size_t axis = kind == 3 ? item - 1 : item;
    // Kind-3 items past the axis list (the extra item when there are Y axes) have no axis, so they
    // keep their defaults.
    if (axis >= profile_.axes.size()) return std::nullopt;
    const auto found = std::find(old.axes.begin(), old.axes.end(), profile_.axes[axis]);
    if (found == old.axes.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(found - old.axes.begin());
    return kind == 3 ? at + 1 : at;
  };
  const auto reshape = [this, &old, &oldItem](std::vector<TStation>& stations) {
    for (TStation& station : stations) {
      std::vector<TValues> values;
      for (const TRow& row : profile_.rows) {
        TValues fresh = Defaults(row);
        // A new row takes values from the first old row with the same read command and kind; rows
        // with no match keep their defaults, and old rows with no new match are dropped.
        for (std::size_t j = 0; j < old.rows.size() && j < station.values.size(); ++j) {
          if (old.rows[j].readCommand != row.readCommand || old.rows[j].kind != row.kind) continue;
          const TValues& kept = station.values[j];
          // Lines beyond what was kept keep their defaults, and extra kept lines are dropped,
          // which is how a map grows or shrinks with the stations type.
          for (std::size_t line = 0; line < fresh.size() && line < kept.size(); ++line) {
            for (std::size_t item = 0; item < fresh[line].size(); ++item) {
              const std::optional<std::size_t> from = oldItem(row.kind, item);
              if (from && *from < kept[line].size()) fresh[line][item] = kept[line][*from];
            }
          }
          break;
        }
        values.push_back(std::move(fresh));
      }
      station.values = std::move(values);
    }
  };
  reshape(stations_);
  // The backup is reshaped as well, so that "REP" restores value sets that fit the current rows.
  if (backup_) reshape(*backup_);
}

bool TStationTable::IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // A name travels inside comma-separated arguments and blank-separated
  // map lines.
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes up to and including blank, DEL and "," are refused; bytes above 0x7F are allowed.
    return byte <= ' ' || byte == 0x7F || c == ',';
  });
}

const TStationTable::TStation* TStationTable::Find(std::string_view name) const {
  for (const TStation& station : stations_) {
    if (station.name == name) return &station;
  }
  return nullptr;
}

TStationTable::TStation* TStationTable::FindMutable(std::string_view name) {
  // The const_cast only undoes the std::as_const added here, because `this` is non-const in this
  // method.
  return const_cast<TStation*>(std::as_const(*this).Find(name));
}

void TStationTable::Clear() {
  stations_.clear();
  backup_.reset();
  current_.clear();
}

bool TStationTable::Add(const std::string& name) {
  // The three checks keep names valid and unique and the table at most kMaxStations long; Find is
  // a linear scan.
  if (!IsValidName(name) || Find(name) != nullptr || stations_.size() >= kMaxStations) return false;
  TStation station{name, {}};
  for (const TRow& row : profile_.rows) station.values.push_back(Defaults(row));
  stations_.push_back(std::move(station));
  return true;
}

std::optional<std::size_t> TStationTable::RowIndex(std::string_view readCommand) const {
  for (std::size_t i = 0; i < profile_.rows.size(); ++i) {
    // Rows without a read command are skipped, so an empty mnemonic never matches them.
    if (!profile_.rows[i].readCommand.empty() && profile_.rows[i].readCommand == readCommand) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> TStationTable::Read(std::string_view name,
                                                            std::string_view readCommand) const {
  const TStation* station = Find(name);
  const std::optional<std::size_t> row = RowIndex(UpperCase(readCommand));
  if (station == nullptr || !row) return std::nullopt;
  return ReplyOf(profile_.rows[*row], station->values[*row]);
}

std::vector<std::string> TStationTable::ReplyOf(const TRow& row, const TValues& values) const {
  std::vector<std::string> lines;
  // `items` is a copy per line, so inserting the extra field never touches the stored values.
  for (std::vector<std::string> items : values) {
    switch (row.kind) {
      case 2:
      case 3: {
        // Where such firmware puts its extra field: third in the pickup
        // coordinates, fourth in a scanning position line.
        const std::size_t at = row.kind == 2 ? 2 : 3;
        // Example: kind-2 values {1, 2, 3} with the extra field give "1,2,999,3"; std::min clamps
        // the insertion point when a line is shorter.
        if (extraField_) items.insert(items.begin() + std::min(at, items.size()), kExtraField);
        lines.push_back(Joined(items, ","));
        break;
      }
      case 4:
        // With axes the map line "3 - 0" is sent as "3 0", unless dashes for empty entries are on.
        if (items[1] == "-" && !dashForEmpty_) {
          lines.push_back(items[0] + " " + items[2]);
        } else {
          lines.push_back(Joined(items, " "));
        }
        break;
      case 7:
        lines.push_back(Joined(items, " "));
        break;
      default:
        lines.push_back(Joined(items, ","));
        break;
    }
  }
  return lines;
}

std::optional<std::vector<std::string>> TStationTable::MapEntries() const {
  const auto row = std::find_if(profile_.rows.begin(), profile_.rows.end(),
                                [](const TRow& candidate) { return candidate.kind == 4; });
  if (row == profile_.rows.end()) return std::nullopt;
  const auto rowIndex = static_cast<std::size_t>(row - profile_.rows.begin());
  std::vector<std::string> entries;
  for (const TStation& station : stations_) {
    const TValues& lines = station.values[rowIndex];
    for (std::size_t index = 0; index < lines.size(); ++index) {
      // Entries holding "-" are empty and skipped; the index is counted from 0 here, while the
      // stored line number counts from 1.
      if (lines[index][1] == "-") continue;
      entries.push_back(station.name + "," + std::to_string(index) + "," + lines[index][1] + "," +
                        lines[index][2]);
    }
  }
  return entries;
}

std::optional<std::int32_t> TStationTable::Position(std::string_view axis) const {
  const std::string wanted = UpperCase(axis);
  for (std::size_t i = 0; i < profile_.axes.size(); ++i) {
    const std::string name = UpperCase(profile_.axes[i]);
    // The pickup teach asks for the axis named "Y" as "G".
    if (name == wanted || (name == "Y" && wanted == "G")) {
      // Example: axes {T, R, Y} and axis "G" give 3000; unknown axes give nothing.
      return static_cast<std::int32_t>((i + 1) * 1000);
    }
  }
  return std::nullopt;
}

void TStationTable::RefuseWrite(std::string_view mnemonic, int nth) {
  const std::string key = UpperCase(mnemonic);
  // The key is the stored attempt count plus nth: after 4 attempts, nth=1 refuses attempt 5; nth
  // of 0 or less schedules nothing.
  if (nth > 0) refusedWrites_[key].insert(writeAttempts_[key] + nth);
}

TStationTable::TReply TStationTable::CreateOrSelect(const std::string& name) {
  if (!IsValidName(name)) return Refuse(kInvalidStationName);
  // The name is valid and not found at this point, so Add can only fail because the table is full;
  // an existing station is just selected.
  if (Find(name) == nullptr && !Add(name)) return Refuse(kTooManyStations);
  current_ = name;
  return Accept();
}

std::optional<TStationTable::TReply> TStationTable::Handle(const std::string& mnemonic,
                                                           const std::string& argument,
                                                           bool trailingBlank, bool slotsReadable) {
  const bool bare = argument.empty();
  // The fixed mnemonics are tested before the profile rows, so a row using one of these names is
  // never reached through Handle.
  if (mnemonic == "RNS") {
    if (!bare) return Refuse(kInvalidArgument);
    return Accept({std::to_string(stations_.size())});
  }
  if (mnemonic == "RNM") {
    const std::optional<int> number = IntegerIn(argument, 1, static_cast<int>(stations_.size()));
    if (!number) return Refuse(kInvalidArgument);
    // "RNM" numbers stations from 1 in table order.
    return Accept({stations_[static_cast<std::size_t>(*number - 1)].name});
  }
  if (mnemonic == "CLP" || mnemonic == "REP" || mnemonic == "SAV") {
    if (!bare) return Refuse(kInvalidArgument);
    if (mnemonic == "CLP") {
      // "CLP" moves the stations into the backup, and a second "CLP" replaces that backup with an
      // empty list; "REP" copies the backup and keeps it for later restores, and does nothing to
      // the stations when there is none.
      backup_ = std::exchange(stations_, {});
      current_.clear();
      ++clears_;
    } else if (mnemonic == "REP") {
      if (backup_) stations_ = *backup_;
      current_.clear();
      ++restores_;
    } else {
      ++saves_;
    }
    return Accept();
  }
  if (mnemonic == "NTC") return CreateOrSelect(argument);
  if (mnemonic == "ENT1") {
    if (!bare) return Refuse(kInvalidArgument);
    // After "CLP", "REP" or a removal the current name no longer matches a station, so "ENT1"
    // needs a new "NTC" first.
    if (Find(current_) == nullptr) return Refuse(kNoCurrentStation);
    ++(trailingBlank ? blankEntries_ : entries_);
    return Accept();
  }
  if (mnemonic == "RCP") {
    const std::optional<std::int32_t> position = Position(argument);
    if (!position) return Refuse(kInvalidArgument);
    return Accept({std::to_string(*position)});
  }

  // A row's mnemonics. Some rows read and write with the same one; a write
  // carries commas, a read only the station name.
  std::optional<std::size_t> writeRow;
  for (std::size_t i = 0; i < profile_.rows.size() && !writeRow; ++i) {
    if (profile_.rows[i].writeCommand == mnemonic) writeRow = i;
  }
  const std::optional<std::size_t> readRow = RowIndex(mnemonic);
  // A comma marks a write, which lets a row that reads and writes with the same mnemonic use both;
  // a write-only mnemonic without a comma is refused below.
  if (writeRow && argument.find(',') != std::string::npos) {
    return Write(*writeRow, argument, slotsReadable);
  }
  if (readRow) {
    // A read's whole argument is the station name.
    const TStation* station = Find(argument);
    if (station == nullptr) return Refuse(kUnknownStation);
    return Accept(ReplyOf(profile_.rows[*readRow], station->values[*readRow]));
  }
  if (writeRow) return Refuse(kInvalidArgument);
  return std::nullopt;
}

TStationTable::TReply TStationTable::Write(std::size_t rowIndex, const std::string& argument,
                                           bool slotsReadable) {
  const TRow& row = profile_.rows[rowIndex];
  // Every write attempt is counted, including refused and invalid ones, before the refusal check,
  // so RefuseWrite numbers match what the host sent.
  const int attempt = ++writeAttempts_[row.writeCommand];
  if (auto refused = refusedWrites_.find(row.writeCommand);
      refused != refusedWrites_.end() && refused->second.erase(attempt) != 0) {
    ++refusedWriteCount_;
    return Refuse(kWriteRefused);
  }

  const std::vector<std::string> fields = CommaFields(argument);
  TStation* station = nullptr;
  if (row.kind == 2) {
    // Pickup coordinates go to the station "NTC" named, one axis a command.
    station = FindMutable(current_);
    if (station == nullptr) return Refuse(kNoCurrentStation);
  } else {
    // CommaFields always returns at least one field, so front() is valid; for the other kinds it
    // holds the station name.
    station = FindMutable(fields.front());
    if (station == nullptr) return Refuse(kUnknownStation);
  }
  TReply reply = WriteValues(row, *station, fields, slotsReadable);
  if (reply.accepted) ++writes_;
  return reply;
}

TStationTable::TReply TStationTable::WriteValues(const TRow& row, TStation& station,
                                                 const std::vector<std::string>& fields,
                                                 bool slotsReadable) {
  // This relies on `row` being an element of profile_.rows, as Write passes it.
  const std::size_t rowIndex = static_cast<std::size_t>(&row - profile_.rows.data());
  TValues& values = station.values[rowIndex];
  const TShape shape = ShapeOf(row);
  const auto axisIndex = [this](const std::string& sent, int count,
                                bool yAsG) -> std::optional<int> {
    const std::string wanted = UpperCase(sent);
    for (int i = 0; i < count && i < static_cast<int>(profile_.axes.size()); ++i) {
      std::string name = UpperCase(profile_.axes[static_cast<std::size_t>(i)]);
      // With yAsG the axis named "Y" is matched only as "G", so "Y" itself is refused for kind 2.
      if (yAsG && name == "Y") name = "G";
      if (name == wanted) return i;
    }
    return std::nullopt;
  };
  // A value that is not an integer is refused with no change to the station.
  const auto set = [&values](int line, int item, std::optional<std::string> value) {
    if (!value) return Refuse(kInvalidArgument);
    values[static_cast<std::size_t>(line)][static_cast<std::size_t>(item)] = std::move(*value);
    return Accept();
  };

  switch (row.kind) {
    case 1:
    case 7:  // S,value
      if (fields.size() != 2) return Refuse(kInvalidArgument);
      return set(0, 0, Integer(fields[1]));
    case 2: {  // axis,value; the axis named "Y" is called "G" here
      if (fields.size() != 2) return Refuse(kInvalidArgument);
      const std::optional<int> axis = axisIndex(fields[0], shape.items, true);
      if (!axis) return Refuse(kInvalidArgument);
      return set(0, *axis, Integer(fields[1]));
    }
    case 3: {  // S,line,axis,value
      if (fields.size() != 4) return Refuse(kInvalidArgument);
      const std::optional<int> line = IntegerIn(fields[1], 1, shape.lines);
      // Only the first items-1 axes can be written, and item 0 stays the line number, hence the
      // +1: with 5 items, axes 0 to 3 map to items 1 to 4.
      const std::optional<int> axis = axisIndex(fields[2], shape.items - 1, false);
      if (!line || !axis) return Refuse(kInvalidArgument);
      return set(*line - 1, *axis + 1, Integer(fields[3]));
    }
    case 4: {  // S,index from 0,station or "-",trajectory
      if (fields.size() != 4) return Refuse(kInvalidArgument);
      // Map indexes count from 0 here, so index i writes line i, whose stored number is i+1.
      const std::optional<int> index = IntegerIn(fields[1], 0, shape.lines - 1);
      const std::optional<std::string> trajectory = Integer(fields[3]);
      if (!index || !trajectory || (fields[2] != "-" && !IsValidName(fields[2]))) {
        return Refuse(kInvalidArgument);
      }
      values[static_cast<std::size_t>(*index)][1] = fields[2];
      values[static_cast<std::size_t>(*index)][2] = *trajectory;
      return Accept();
    }
    case 5: {  // S,1,Z|Z1|Z2,value
      // The second field must be the integer 1; any other value or spelling that does not parse is
      // refused.
      if (fields.size() != 4 || IntegerIn(fields[1], 1, 1) != 1) return Refuse(kInvalidArgument);
      const std::string axis = UpperCase(fields[2]);
      const int item = axis == "Z" ? 0 : axis == "Z1" ? 1 : axis == "Z2" ? 2 : -1;
      if (item < 0) return Refuse(kInvalidArgument);
      return set(0, item, Integer(fields[3]));
    }
    case 6: {  // S,K,T|R|Y|Z,value with K as "RMS S" answers it
      if (fields.size() != 4) return Refuse(kInvalidArgument);
      std::string slots;
      if (slotsReadable) {
        const std::optional<std::vector<std::string>> read = Read(station.name, "RMS");
        if (read && !read->empty()) slots = read->front();
      }
      // When "RMS" cannot be answered, slots stays empty, so the slot field must then be empty
      // too.
      if (fields[1] != slots) return Refuse(kInvalidArgument);
      const std::string axis = UpperCase(fields[2]);
      const bool y = profile_.yAxes > 0;
      // Y is accepted only when the profile has a Y axis, which also moves Z from item 2 to item
      // 3; the two "CV" extra items are never set.
      const int item = axis == "T"        ? 0
                       : axis == "R"      ? 1
                       : axis == "Y" && y ? 2
                       : axis == "Z"      ? (y ? 3 : 2)
                                          : -1;
      if (item < 0) return Refuse(kInvalidArgument);
      return set(0, item, Integer(fields[3]));
    }
    default:
      return Refuse(kInvalidArgument);
  }
}

}  // namespace rr::sim
