/*
 * Copies one station into a private one-station collection that carries the source's profile
 * fields, and records a shape string built from the profile pointer, axes, map size and row texts.
 * Paste compares that shape with the target collection's current shape before it serializes the
 * stored station into a newly appended station and names it. CopyOf is shared with CloneStations,
 * which copies every station of a collection.
 */
#include "stations/StationClipboard.h"

#include "common/ByteStream.h"
#include "stations/Stations.h"

namespace rr {

namespace {

// `count` stations of `stations` from `first` on, on a collection of the
// same profile.
std::unique_ptr<TStationsObject> CopyOf(const TStationsObject& stations, int first, int count) {
  auto copy = std::make_unique<TStationsObject>(stations.Configuration(), stations.ProfilePointer);
  copy->ProfilePointer = stations.ProfilePointer;
  copy->Axes = stations.Axes;
  copy->AnDim = stations.AnDim;
  copy->LnDim = stations.LnDim;
  copy->Rows = stations.Rows;
  copy->StationsType = stations.StationsType;
  copy->MapSize = stations.MapSize;
  // Emptied before the loop, so the stations in the copy are the ones this loop adds, each under
  // its source's name.
  copy->Clear();
  for (int i = first; i < first + count; ++i) {
    const TStation& source = stations.Get(i);
    TByteWriter out;
    // Each station travels through a byte stream, saved from the source and loaded into the new
    // station, so its cells come from the serialized form.
    source.SaveToStream(out);
    TByteReader in(out.Data());
    copy->AddStation(source.Name()).LoadFromStream(in);
  }
  return copy;
}

}  // namespace

std::unique_ptr<TStationsObject> CloneStations(const TStationsObject& stations) {
  return CopyOf(stations, 0, stations.Count());
}

std::string StationShape(const TStationsObject& stations) {
  std::string shape = stations.ProfilePointer + "\n" + stations.Axes + "\n" +
                      std::to_string(stations.MapSize);
  for (const TProfileRow& row : stations.Rows) shape += "\n" + row.Text;
  return shape;
}

TStationClipboard::TStationClipboard() = default;
TStationClipboard::~TStationClipboard() = default;

void TStationClipboard::Copy(const TStationsObject& stations, int index) {
  // An index out of range leaves the previous copy and shape in place.
  if (index < 0 || index >= stations.Count()) return;
  copy_ = CopyOf(stations, index, 1);
  shape_ = StationShape(stations);
}

bool TStationClipboard::Fits(const TStationsObject& stations) const {
  // For example, a target whose MapSize differs gives a different shape string, so the copy is
  // refused as a whole.
  return copy_ && shape_ == StationShape(stations);
}

bool TStationClipboard::Paste(TStationsObject& stations, std::string_view name) const {
  if (!Fits(stations)) return false;
  TByteWriter out;
  copy_->Get(0).SaveToStream(out);
  TByteReader in(out.Data());
  TStation& station = stations.AddStation(name);
  station.LoadFromStream(in);
  // Set after loading, so the station ends up under `name` whatever the stream restores.
  station.SetName(name);
  return true;
}

std::string TStationClipboard::ProfilePointer() const {
  // Empty text when nothing has been copied yet.
  return copy_ ? copy_->ProfilePointer : std::string();
}

}  // namespace rr
