#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace rr {

class TStationsObject;

// A copy of the collection made for one operation: the same profile (rows,
// axes, map size, as the original has them now, without reading the
// configuration file again) and the same stations. A transfer walks such a
// copy, so that nothing done to the window meanwhile changes what it walks.
std::unique_ptr<TStationsObject> CloneStations(const TStationsObject& stations);

// What the cells of a station follow from: the profile's name, its axes,
// the map size and the rows. Two collections with the same shape read each
// other's stations cell for cell.
std::string StationShape(const TStationsObject& stations);

// The station clipboard that every stations window shares: a station copied
// in one window can be pasted in another of the same shape. A station of
// another shape is refused as a whole, never read out of step.
class TStationClipboard {
 public:
  TStationClipboard();
  ~TStationClipboard();
  TStationClipboard(const TStationClipboard&) = delete;
  TStationClipboard& operator=(const TStationClipboard&) = delete;

  bool Empty() const { return !copy_; }
  void Copy(const TStationsObject& stations, int index);
  // Whether the copy fits `stations`.
  bool Fits(const TStationsObject& stations) const;
  // Appends the copy to `stations` under `name`; false, and nothing added,
  // when the clipboard is empty or the copy does not fit.
  bool Paste(TStationsObject& stations, std::string_view name) const;
  // The profile the copy was made under.
  std::string ProfilePointer() const;

 private:
  std::unique_ptr<TStationsObject> copy_;  // one station
  std::string shape_;
};

}  // namespace rr
