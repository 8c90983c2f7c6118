#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A trajectory sheet's stations and station map: binding a sheet to a
// collection of stations, the "Map" and "Traj. Map" pages as text grids, and
// writing the sheet's map back into the stations' map parameters. The map
// lives in both places; binding copies stations to sheet, every map edit
// copies sheet to stations.
//
// Station names are kept whole in the sheet. Where a name was cut on the
// way (a map cell keeps 12 characters, a trajectory file 10), it is matched
// to the one station whose name begins with it, and never to one of several.
namespace rr {

class TSheet;
class TStationsObject;

// Results of FindStation besides an index.
inline constexpr int kStationNotFound = -1;
inline constexpr int kStationAmbiguous = -2;

// The station called `name`: the first of that exact name; else, when
// `name` is `cutLength` characters long (it may have been cut to that), the
// one station whose name is longer and begins with it. kStationNotFound
// when there is none, kStationAmbiguous when several begin with it.
int FindStation(const TStationsObject& stations, std::string_view name, std::size_t cutLength);

// The index of the station-map parameter (the one read by "MAP"), looked up
// on the first station; -1 without stations or without such a parameter.
int MapParamIndex(const TStationsObject& stations);

// Binds the sheet to `stations` (whose window has already taken its table
// into the collection): the boxes, markers, trajectory and map are
// replaced, the patterns kept. Units from the collection; a marker from the
// first parameter's T, R and third value (a profile without parameters
// puts every marker at the centre; a zero AnDim or LnDim takes the values
// as they are instead of dividing by zero). The map from each station's
// map parameter, lines 1 ... MapSize not "-". The map grid gets MapSize
// lines; the first station is chosen as start, the second as end.
void BindStations(TSheet& sheet, TStationsObject& stations);

// The "From" box changed: stations chosen, markers shown, the map grid's
// current row taken when the grid shows an end station, "Traj. Map" filled.
void StartStationChanged(TSheet& sheet);

// The map grid filled with the start station's entries, in list order
// (only when both stations are chosen).
void RefreshMapGrid(TSheet& sheet);

// The map grid into the map: the entries the grid shows are replaced by its
// rows that name an end station, in grid order, at the place of the first
// of them. Entries the grid did not show (another station's, or more than
// its lines) stay as they are; a grid never filled takes nothing back.
void ReadMapGrid(TSheet& sheet);

// "Traj. Map": the selected pattern's number in the caption and the map
// entries that use it (as many as the page's rows hold).
void RefreshTrajMap(TSheet& sheet);

// Selects the first pattern numbered `number`; false (selection kept) when
// there is none.
bool SelectPatternByNumber(TSheet& sheet, std::int32_t number);

// A map grid row was selected: its end station chosen in the "to" box, its
// pattern selected when there is one of that number (a pattern column that
// is no integer throws EConvertError), the grid taken back and the stations
// chosen again.
void MapRowSelected(TSheet& sheet, int row);

// "AddMap": an entry from the chosen start station to the chosen end
// station with the selected pattern, shown in the map grid. Nothing without
// a selected pattern or either station. Refused with a message when the
// start station's map already holds all its lines, and when the end
// station's name is longer than a map cell keeps and another station begins
// with the same characters. True when the entry was added.
bool AddMapEntry(TSheet& sheet);

// "DelMap": the map grid's current row emptied and the grid taken back.
void DeleteMapEntry(TSheet& sheet);

// Writes the sheet's map into the stations' map parameters: the maps of the
// stations the sheet has markers for are emptied and refilled from the
// sheet's entries in list order. Stations the sheet does not know (added
// or renamed since binding) keep their maps. Nothing happens without a map
// parameter. When a start station's name stands for several stations,
// nothing is written and the user is told; entries a station has no line
// for are reported too. True when every entry was written.
bool WriteMapToStations(const TSheet& sheet, TStationsObject& stations);

// The messages of the refusals above.
std::string MapFullText(const std::string& station, int lines);
std::string NamesClashInMapText(const std::string& first, const std::string& second);
std::string AmbiguousStationText(const std::string& name);
std::string MapNotWrittenText(const std::string& station, int lines);

}  // namespace rr
