// Any bytes as a station file, read against the default profiles: a damaged
// file ends in a read or conversion error and leaves the open collection as
// it was; what loads saves and loads again to the same bytes, and a station
// copied and pasted holds what the original holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "stations/Stations.h"

namespace {

using rr::fuzz::Check;

std::string Saved(const rr::TStationsObject& stations) {
  rr::TByteWriter out;
  stations.SaveToStream(out);
  return out.Take();
}

// The collection open in the window when the file is loaded, with something
// in it, so that a failed load that touched it shows. Its profile is the
// default configuration's smallest: every load first binds a scratch
// collection to the open one's profile, at a cost per row, before it reads
// the file's.
std::unique_ptr<rr::TStationsObject> OpenCollection() {
  auto stations = std::make_unique<rr::TStationsObject>(rr::fuzz::DefaultConfiguration(),
                                                        "Ver_QX3;QX3P;QX6;QX6P");
  stations->AddStation("KEEP");
  stations->SetDefaults(0);
  return stations;
}

bool SameCells(const rr::TStation& a, const rr::TStation& b) {
  if (a.ParamCount() != b.ParamCount()) return false;
  for (int i = 0; i < a.ParamCount(); ++i) {
    if (a.Param(i).Kind != b.Param(i).Kind || a.Param(i).Cells() != b.Param(i).Cells()) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Made once: only a load that succeeds changes them, and then they are
  // made again.
  static std::unique_ptr<rr::TStationsObject> open = OpenCollection();
  static const std::string before = Saved(*open);
  static rr::TStationsObject again(rr::fuzz::DefaultConfiguration(), "");

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rr::TByteReader in(bytes);
  try {
    open->LoadFromStream(in);
  } catch (const rr::EError&) {
    // Read and conversion errors alike leave the collection untouched.
    Check(Saved(*open) == before);
    return 0;
  }
  const std::string saved = Saved(*open);
  open = OpenCollection();

  rr::TByteReader back(saved);
  again.LoadFromStream(back);
  Check(back.AtEnd());
  Check(Saved(again) == saved);

  if (again.Count() > 0) {
    again.CopyStation(0);
    again.PasteStation("PASTED");
    const rr::TStation& pasted = again.Get(again.Count() - 1);
    Check(pasted.Name() == "PASTED" && SameCells(pasted, again.Get(0)));
  }
  return 0;
}
