#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteStream.h"

namespace rr {

class TConfiguration;
class TStation;
class TStationsObject;
class TTerminal;

// One station parameter row of a firmware profile ("StatComm<n>"):
// caption, type code, read and write mnemonics, default, limits, place.
struct TLineParam {
  int ValueControl = -1;  // the stations window's control for the value
  int LabelControl = -1;  // and its label
  std::string Name;       // at most 60 characters
  std::int32_t Kind = 0;
  std::string ReadCommand;   // at most 3 characters
  std::string WriteCommand;  // at most 3 characters
  std::int32_t DefaultValue = 0;
  std::int32_t MinValue = 0;  // kept, never consulted
  std::int32_t MaxValue = 0;  // kept, never consulted
  std::string Place;          // at most 4 characters
};

// A row as the profile gives it, and what it parses into. Throws
// EConvertError when the type, default or a limit is not an integer.
struct TProfileRow {
  std::string Text;
  TLineParam Param;
  static TProfileRow Parse(const std::string& text);
};

// One parameter of one station: a table of text cells whose shape follows
// from the type code and the profile's axes. Cells are addressed (item,
// line), both from 1.
class TParam {
 public:
  static constexpr std::size_t kMaxCell = 12;
  static constexpr std::size_t kMaxAxes = 14;

  TParam(std::int32_t kind, const TStation& station, std::string readCommand,
         std::string writeCommand);

  // "Err" outside the shape.
  std::string GetCell(int item, int line) const;
  // Ignored outside the shape; text over 12 characters is cut.
  void SetCell(int item, int line, std::string_view text);
  // A new type code and the shape that follows from it.
  void SetKind(std::int32_t kind);
  void ApplyDefault(const std::string& defaultText);

  void SaveToStream(TByteWriter& out) const;
  void LoadFromStream(TByteReader& in);

  // Fills the cells from the controller; the prompt is not examined.
  void Read(TTerminal& terminal);
  // Sends the cells; false only when the user aborts after a refusal.
  bool Write(TTerminal& terminal);

  std::vector<std::string> AxisNames;
  int AxisCount = 0;
  int YAxisCount = 0;
  std::int32_t Kind = 0;
  int ItemCount = 0;
  int LineCount = 0;
  std::string WriteCommand;
  std::string ReadCommand;

  const std::vector<std::string>& Cells() const { return cells_; }

 private:
  void Reshape();
  std::string& Cell(int item, int line);
  // The refusal question for the command that decides; false on Abort.
  static bool AskAfterRefusal(const std::string& command);

  const TStation& station_;
  std::vector<std::string> cells_;
};

// One station: a name and one parameter per profile row, in row order.
class TStation {
 public:
  static constexpr std::size_t kMaxName = 100;

  TStation(const std::vector<TProfileRow>& rows, std::string name, const TStationsObject& owner);
  TStation(const TStation&) = delete;
  TStation& operator=(const TStation&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = std::string(name.substr(0, kMaxName)); }
  const TStationsObject& Owner() const { return owner_; }

  int ParamCount() const { return static_cast<int>(params_.size()); }
  TParam& Param(int index) { return *params_.at(static_cast<std::size_t>(index)); }
  const TParam& Param(int index) const { return *params_.at(static_cast<std::size_t>(index)); }
  // The parameter read by `readCommand` ("MAP" for the station map), or null.
  TParam* ParamByReadCommand(std::string_view readCommand);

  void SaveToStream(TByteWriter& out) const;
  void LoadFromStream(TByteReader& in);

  void Upload(TTerminal& terminal);
  // False when the user aborted after a refused parameter.
  bool Download(TTerminal& terminal);

 private:
  std::string name_;
  const TStationsObject& owner_;
  std::vector<std::unique_ptr<TParam>> params_;
};

// The stations of one document, bound to one firmware profile.
class TStationsObject {
 public:
  // Reads StationsType from [Common] (empty gives 1, otherwise a strict
  // integer), then loads the profile.
  TStationsObject(const TConfiguration& configuration, const std::string& versionPointer);
  ~TStationsObject();
  TStationsObject(const TStationsObject&) = delete;
  TStationsObject& operator=(const TStationsObject&) = delete;

  // Binds the collection to the profile whose base model `versionPointer`
  // names ("Ver_QX4;QX4P;..." or any text of that form). Stations already
  // here keep their parameters.
  void LoadProfile(const std::string& versionPointer);

  int Count() const { return static_cast<int>(stations_.size()); }
  TStation& Get(int index) { return *stations_.at(static_cast<std::size_t>(index)); }
  const TStation& Get(int index) const { return *stations_.at(static_cast<std::size_t>(index)); }
  TParam& GetParam(int stationIndex, int paramIndex);
  // "Err" outside the shape (or for a station or parameter that is not there).
  std::string GetValue(int stationIndex, int paramIndex, int line, int item) const;
  void SetValue(int stationIndex, int paramIndex, std::string_view text, int line, int item);
  int IndexOfStation(std::string_view name) const;
  void SetDefaults(int stationIndex);
  // The clipboard is made afresh on the current profile for every copy.
  void CopyStation(int stationIndex);
  // Appends a copy of the clipboard under `name`; nothing when it is empty
  // or was filled while the collection had another profile, whose cells
  // have another shape.
  void PasteStation(std::string_view name);

  // A new station with one parameter per row, appended.
  TStation& AddStation(std::string_view name);
  void RemoveStation(int index);
  void Clear();

  // The station file. A load that fails leaves the collection as it was.
  void SaveToStream(TByteWriter& out) const;
  void LoadFromStream(TByteReader& in);

  // Replaces the collection by the controller's stations, and the
  // controller's by the collection's.
  void Upload(TTerminal& terminal);
  void Download(TTerminal& terminal);

  std::string ProfilePointer;
  std::string Axes;
  std::int32_t AnDim = 0;
  std::int32_t LnDim = 0;
  std::vector<TProfileRow> Rows;
  std::unique_ptr<TStation> Clipboard;
  std::int32_t StationsType = 1;
  std::int32_t MapSize = 8;

  const TConfiguration& Configuration() const { return configuration_; }
  static std::int32_t MapSizeFor(std::int32_t stationsType);
  // The names in Axes (at most TParam::kMaxAxes, each cut to two
  // characters), split once for every parameter of every station that is
  // made while Axes stays the same.
  const std::vector<std::string>& AxisNames() const;

 private:
  // What the cells of a station follow from: the rows, the axes, the map
  // size and the profile's name.
  std::string Shape() const;

  const TConfiguration& configuration_;
  std::vector<std::unique_ptr<TStation>> stations_;
  std::string clipboardShape_;  // Shape() when Clipboard was filled
  mutable std::string splitAxes_;  // the Axes that axisNames_ was split from
  mutable std::vector<std::string> axisNames_;
  mutable bool axesSplit_ = false;
};

}  // namespace rr
