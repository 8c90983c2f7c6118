/*
 * Keeps a document's stations as tables of text cells shaped by a firmware profile, and reads and
 * writes the station file. LoadProfile binds the collection to a profile by setting Axes and the
 * parameter Rows. Each TStation builds one TParam per row, and each TParam derives its ItemCount ×
 * LineCount shape from its Kind, the axis names and MapSize. Copy, paste and file load all write a
 * station to a byte stream and read it into a station built on the target collection's rows, so
 * the cells take that collection's shape.
 */
#include "stations/Stations.h"

#include <algorithm>

#include "config/Configuration.h"
#include "common/Errors.h"
#include "common/Utils.h"

namespace rr {

namespace {

constexpr std::size_t kMaxRowName = 60;
constexpr std::size_t kMaxMnemonic = 3;
constexpr std::size_t kMaxPlace = 4;
constexpr std::size_t kHeaderTypeField = 2;
const char* const kHeaderWord = "Stations";

// Fields are comma-separated and numbered from 1.
std::string Field(std::string_view text, int index) { return ExtractField(text, ",", index); }

// Truncates to at most `length` characters; shorter text is returned unchanged.
std::string Cut(std::string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

}  // namespace

// --- Profile rows ---

TProfileRow TProfileRow::Parse(const std::string& text) {
  // Field order is name, kind, read, write, default, min, max, place. Texts are cut to their
  // limits and numbers go through StrToInt.
  TProfileRow row;
  row.Text = text;
  TLineParam& p = row.Param;
  p.Name = Cut(Field(text, 1), kMaxRowName);
  p.Kind = StrToInt(Field(text, 2));
  p.ReadCommand = Cut(Field(text, 3), kMaxMnemonic);
  p.WriteCommand = Cut(Field(text, 4), kMaxMnemonic);
  p.DefaultValue = StrToInt(Field(text, 5));
  p.MinValue = StrToInt(Field(text, 6));
  p.MaxValue = StrToInt(Field(text, 7));
  p.Place = Cut(Field(text, 8), kMaxPlace);
  return row;
}

// --- Parameters ---

TParam::TParam(std::int32_t kind, const TStation& station, std::string readCommand,
               std::string writeCommand)
    : Kind(kind),
      WriteCommand(std::move(writeCommand)),
      ReadCommand(std::move(readCommand)),
      station_(station) {
  // The axis names are copied when the parameter is built, so a later profile change does not
  // reshape it.
  AxisNames = station.Owner().AxisNames();
  AxisCount = static_cast<int>(AxisNames.size());
  YAxisCount = static_cast<int>(std::count_if(AxisNames.begin(), AxisNames.end(),
                                              [](const std::string& n) { return n[0] == 'Y'; }));
  Reshape();
}

void TParam::Reshape() {
  const int n = AxisCount;
  const int y = YAxisCount;
  switch (Kind) {
    case 1:
    case 7:
      ItemCount = 1;
      LineCount = 1;
      break;
    case 2:
      ItemCount = n;
      LineCount = 1;
      break;
    case 3:
      // Item 1, plus one item per non-Y axis, plus one shared item when any Y axis exists. For
      // axes "X Y Y1 Z", n=4 and y=2, giving 1+2+1=4 items on 3 lines.
      ItemCount = 1 + (n - y) + (y > 0 ? 1 : 0);
      LineCount = 3;
      break;
    case 4:
      ItemCount = 3;
      // One line per map entry, so 8, 16 or 32 lines depending on StationsType.
      LineCount = station_.Owner().MapSize;
      break;
    case 5:
      ItemCount = 3;
      LineCount = 1;
      break;
    case 6:
      // Three items, or 4 with a Y axis, plus 2 when the profile pointer contains "CV". A Y axis
      // together with "CV" gives 6.
      ItemCount = (y > 0 ? 4 : 3) +
                  (station_.Owner().ProfilePointer.find("CV") != std::string::npos ? 2 : 0);
      LineCount = 1;
      break;
    default:
      // An unknown code keeps the shape it had.
      break;
  }
  // Resizing keeps the old cells in flat order, so after a reshape the old values sit at their old
  // flat positions, not at their old (item, line). Added cells are empty.
  cells_.resize(static_cast<std::size_t>(ItemCount) * static_cast<std::size_t>(LineCount));
}

void TParam::SetKind(std::int32_t kind) {
  Kind = kind;
  Reshape();
}

// Line-major layout: cell (item, line) sits at (line-1)*ItemCount + item-1, so with ItemCount 3,
// cell (2,2) is index 4. There is no range check here.
std::string& TParam::Cell(int item, int line) {
  return cells_[static_cast<std::size_t>(line - 1) * static_cast<std::size_t>(ItemCount) +
                static_cast<std::size_t>(item - 1)];
}

std::string TParam::GetCell(int item, int line) const {
  if (item < 1 || item > ItemCount || line < 1 || line > LineCount) return "Err";
  return cells_[static_cast<std::size_t>(line - 1) * static_cast<std::size_t>(ItemCount) +
                static_cast<std::size_t>(item - 1)];
}

void TParam::SetCell(int item, int line, std::string_view text) {
  if (item < 1 || item > ItemCount || line < 1 || line > LineCount) return;
  // Text is cut to kMaxCell (12) characters.
  Cell(item, line) = std::string(text.substr(0, kMaxCell));
}

void TParam::ApplyDefault(const std::string& defaultText) {
  // Every cell becomes "0" and the default goes into (1,1). Kinds 3 and 4 then number their lines
  // in item 1, so a Kind 4 default is overwritten by "1".
  std::fill(cells_.begin(), cells_.end(), std::string("0"));
  if (!defaultText.empty()) SetCell(1, 1, defaultText);
  for (int line = 1; line <= LineCount; ++line) {
    if (Kind == 3 || Kind == 4) SetCell(1, line, std::to_string(line));
    if (Kind == 4) SetCell(2, line, "-");
  }
}

void TParam::SaveToStream(TByteWriter& out) const {
  // Writes the kind followed by the cells in flat order, with no cell count; the reader rebuilds
  // the shape from the kind.
  out.WriteI32(Kind);
  for (const std::string& cell : cells_) out.WriteShortStr(cell);
}

void TParam::LoadFromStream(TByteReader& in) {
  // SetKind reshapes from the stored kind and this parameter's own axes, so the number of cells
  // read follows the reading collection.
  SetKind(in.ReadI32());
  // Every cell takes at least its length byte.
  in.CheckCount(cells_.size(), 1);
  for (std::string& cell : cells_) cell = Cut(in.ReadShortStr(), kMaxCell);
}

// --- Stations ---

TStation::TStation(const std::vector<TProfileRow>& rows, std::string name,
                   const TStationsObject& owner)
    : owner_(owner) {
  // SetName keeps at most 100 characters.
  SetName(name);
  params_.reserve(rows.size());
  for (const TProfileRow& row : rows) {
    // The kind and both mnemonics are taken from the row text, not from the parsed Param.
    params_.push_back(std::make_unique<TParam>(StrToInt(Field(row.Text, 2)), *this,
                                               Field(row.Text, 3), Field(row.Text, 4)));
  }
}

TParam* TStation::ParamByReadCommand(std::string_view readCommand) {
  for (auto& param : params_) {
    // The first parameter with a matching read command wins.
    if (param->ReadCommand == readCommand) return param.get();
  }
  return nullptr;
}

void TStation::SaveToStream(TByteWriter& out) const {
  // Writes the name followed by each parameter, with no parameter count, so reading it back needs
  // the same rows.
  out.WriteShortStr(name_);
  for (const auto& param : params_) param->SaveToStream(out);
}

void TStation::LoadFromStream(TByteReader& in) {
  SetName(in.ReadShortStr());
  for (auto& param : params_) param->LoadFromStream(in);
}

// --- The collection ---

std::int32_t TStationsObject::MapSizeFor(std::int32_t stationsType) {
  // Type 2 gives 16 entries, type 3 gives 32, and any other type gives 8.
  switch (stationsType) {
    case 2:
      return 16;
    case 3:
      return 32;
    default:
      return 8;
  }
}

TStationsObject::TStationsObject(const TConfiguration& configuration,
                                 const std::string& versionPointer)
    : configuration_(configuration) {
  const std::string type = configuration_.ReadCommon("StationsType");
  // An empty entry falls back to type 1.
  StationsType = type.empty() ? 1 : StrToInt(type);
  MapSize = MapSizeFor(StationsType);
  LoadProfile(versionPointer);
}

TStationsObject::~TStationsObject() = default;

void TStationsObject::LoadProfile(const std::string& versionPointer) {
  // Skips the first four characters and stops at the first ';': "Ver_QX4;QX4P;..." gives "QX4". A
  // pointer of four characters or fewer gives an empty base.
  const std::string rest = versionPointer.size() > 4 ? versionPointer.substr(4) : std::string();
  const std::string base = rest.substr(0, rest.find(';'));
  const std::string pointer = configuration_.FindProfileKey(base);
  Axes = configuration_.ReadProfileKey(pointer, "Axis");
  AnDim = SafeStrToInt(configuration_.ReadProfileKey(pointer, "AnDim"));
  LnDim = SafeStrToInt(configuration_.ReadProfileKey(pointer, "LnDim"));
  ProfilePointer = pointer;
  // Only the rows are replaced; stations already here keep their parameters.
  Rows.clear();
  for (const std::string& text : configuration_.StationParameterRows(pointer)) {
    Rows.push_back(TProfileRow::Parse(text));  // a bad row stops here
  }
}

TParam& TStationsObject::GetParam(int stationIndex, int paramIndex) {
  return Get(stationIndex).Param(paramIndex);
}

std::string TStationsObject::GetValue(int stationIndex, int paramIndex, int line, int item) const {
  if (stationIndex < 0 || stationIndex >= Count()) return "Err";
  const TStation& station = Get(stationIndex);
  if (paramIndex < 0 || paramIndex >= station.ParamCount()) return "Err";
  return station.Param(paramIndex).GetCell(item, line);
}

void TStationsObject::SetValue(int stationIndex, int paramIndex, std::string_view text, int line,
                               int item) {
  if (stationIndex < 0 || stationIndex >= Count()) return;
  TStation& station = Get(stationIndex);
  if (paramIndex < 0 || paramIndex >= station.ParamCount()) return;
  station.Param(paramIndex).SetCell(item, line, text);
}

int TStationsObject::IndexOfStation(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (Get(i).Name() == name) return i;
  }
  return -1;
}

void TStationsObject::SetDefaults(int stationIndex) {
  TStation& station = Get(stationIndex);
  // Only parameters that also have a row get a default.
  const int count = std::min(station.ParamCount(), static_cast<int>(Rows.size()));
  for (int i = 0; i < count; ++i) {
    // Field 5 of the row text is the default, passed as written.
    station.Param(i).ApplyDefault(Field(Rows[static_cast<std::size_t>(i)].Text, 5));
  }
}

const std::vector<std::string>& TStationsObject::AxisNames() const {
  // Axes is split again only when it differs from the text last split; the mutable cache allows
  // this in a const method.
  if (axesSplit_ && splitAxes_ == Axes) return axisNames_;
  axisNames_.clear();
  // One pass over the text: names are separated by runs of blanks.
  std::size_t pos = 0;
  // At most kMaxAxes (14) names are kept, and later ones are dropped.
  while (axisNames_.size() < TParam::kMaxAxes) {
    pos = Axes.find_first_not_of(' ', pos);
    if (pos == std::string::npos) break;
    const std::size_t end = Axes.find(' ', pos);
    axisNames_.push_back(
        Cut(Axes.substr(pos, end == std::string::npos ? std::string::npos : end - pos), 2));
    pos = end;
  }
  splitAxes_ = Axes;
  axesSplit_ = true;
  return axisNames_;
}

std::string TStationsObject::Shape() const {
  // Joins pointer, axes, map size and every row text with newlines, so equal shapes build
  // identical cell layouts.
  std::string shape = ProfilePointer + "\n" + Axes + "\n" + std::to_string(MapSize);
  for (const TProfileRow& row : Rows) shape += "\n" + row.Text;
  return shape;
}

void TStationsObject::CopyStation(int stationIndex) {
  // A clipboard made under an earlier profile has its parameters and axes:
  // the station's cells would be read into it out of step. It is made on
  // the current profile each time instead.
  auto clipboard = std::make_unique<TStation>(Rows, "?", *this);
  TByteWriter out;
  Get(stationIndex).SaveToStream(out);
  TByteReader in(out.Data());
  clipboard->LoadFromStream(in);
  Clipboard = std::move(clipboard);
  // Records the shape so that PasteStation can refuse a clipboard made under another profile.
  clipboardShape_ = Shape();
}

void TStationsObject::PasteStation(std::string_view name) {
  // A station copied before the collection was bound to another profile
  // (a file opened or an upload in between) cannot become one of these.
  if (!Clipboard || clipboardShape_ != Shape()) return;
  TByteWriter out;
  Clipboard->SaveToStream(out);
  auto station = std::make_unique<TStation>(Rows, "?", *this);
  TByteReader in(out.Data());
  station->LoadFromStream(in);
  // LoadFromStream brought in the copied station's name, so the new name has to be set afterwards.
  station->SetName(name);
  stations_.push_back(std::move(station));
}

TStation& TStationsObject::AddStation(std::string_view name) {
  // Cells start empty until SetDefaults or SetValue fills them.
  stations_.push_back(std::make_unique<TStation>(Rows, std::string(name), *this));
  return *stations_.back();
}

void TStationsObject::RemoveStation(int index) {
  if (index < 0 || index >= Count()) return;
  stations_.erase(stations_.begin() + index);
}

void TStationsObject::Clear() { stations_.clear(); }

// --- The station file ---

void TStationsObject::SaveToStream(TByteWriter& out) const {
  // The header is "Stations,<type>,<pointer>" in a single short string, followed by the station
  // count and the stations.
  out.WriteShortStr(std::string(kHeaderWord) + "," + std::to_string(StationsType) + "," +
                    ProfilePointer);
  out.WriteI32(static_cast<std::int32_t>(stations_.size()));
  for (const auto& station : stations_) station->SaveToStream(out);
}

void TStationsObject::LoadFromStream(TByteReader& in) {
  // Read into a collection of its own: a damaged file changes nothing here.
  TStationsObject loaded(configuration_, ProfilePointer);
  loaded.Clear();
  const std::string header = in.ReadShortStr();
  std::string pointer = header;
  if (Field(header, 1) == kHeaderWord) {
    loaded.StationsType = StrToInt(Field(header, static_cast<int>(kHeaderTypeField)));
    pointer = Field(header, 3);
  } else {
    // The earlier form: the header is only the version pointer.
    loaded.StationsType = 1;
  }
  if (pointer.empty()) {
    // Written by a collection without a profile: read back the same way,
    // not with the first profile an empty name would find.
    loaded.ProfilePointer.clear();
    loaded.Axes.clear();
    loaded.AnDim = 0;
    loaded.LnDim = 0;
    loaded.Rows.clear();
  } else {
    loaded.LoadProfile(pointer);
  }
  loaded.MapSize = MapSizeFor(loaded.StationsType);
  const std::int32_t count = in.ReadI32();
  // A negative count is rejected before anything here changes.
  if (count < 0) throw EReadError();
  // A station takes at least its name's length byte and a type code per row.
  in.CheckCount(static_cast<std::uint64_t>(count), 1 + 4 * loaded.Rows.size());
  for (std::int32_t i = 0; i < count; ++i) {
    // Built on `loaded` so that their axes and map size come from the file's profile.
    auto station = std::make_unique<TStation>(loaded.Rows, "?", loaded);
    station->LoadFromStream(in);
    loaded.stations_.push_back(std::move(station));
  }
  // The stations belong to `loaded`; rebuild them on this collection.
  ProfilePointer = loaded.ProfilePointer;
  Axes = loaded.Axes;
  AnDim = loaded.AnDim;
  LnDim = loaded.LnDim;
  Rows = loaded.Rows;
  StationsType = loaded.StationsType;
  MapSize = loaded.MapSize;
  // Each TStation refers to its owner, and `loaded` is destroyed on return. The stations are
  // therefore copied through streams onto this collection.
  stations_.clear();
  for (const auto& source : loaded.stations_) {
    TByteWriter out;
    source->SaveToStream(out);
    auto station = std::make_unique<TStation>(Rows, "?", *this);
    TByteReader copy(out.Data());
    station->LoadFromStream(copy);
    stations_.push_back(std::move(station));
  }
}

}  // namespace rr
