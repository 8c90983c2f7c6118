// Any bytes as a CCD data file, raw or saved, and as the CCD graph's desktop
// record: a damaged form ends in a read error and leaves the open graph as
// it was; what loads has no negative sample and never more samples than the
// bytes hold, fills the information lines, writes back, and that form reads
// again to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "ccd/CcdData.h"
#include "common/ByteStream.h"
#include "common/Errors.h"

namespace {

using rr::fuzz::Check;

std::string FileBytes(const rr::TCcdData& data) {
  rr::TByteWriter out;
  rr::WriteCcdFile(out, data);
  return out.Take();
}

std::string DesktopBytes(const rr::TCcdData& data) {
  rr::TByteWriter out;
  rr::WriteCcdDesktop(out, data);
  return out.Take();
}

// A graph with something in every field, so a failed load that touched any
// of it shows.
rr::TCcdData OpenGraph() {
  rr::TCcdData data;
  data.Samples = {1, 2, 3};
  data.WaferDiameter = "300";
  data.SerialNumber = "SN";
  data.Date = "today";
  data.WaferInfo = "1,2,3";
  data.Status = "fine";
  data.Notes = {"keep me"};
  return data;
}

void CheckLoaded(const rr::TCcdData& data, std::size_t size) {
  Check(data.Samples.size() <= size / 2);
  Check(
      std::none_of(data.Samples.begin(), data.Samples.end(), [](std::int16_t s) { return s < 0; }));
  Check(rr::CcdInfoLines(data).size() == 4);
  const rr::TValueRange x = rr::SampleXRange(data);
  const rr::TValueRange y = rr::SampleYRange(data);
  Check(x.Min < x.Max && y.Min < y.Max);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const rr::TCcdData open = OpenGraph();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The first byte, when there is one, picks a reported sample count for
  // the raw form, as an upload sets it.
  for (const std::int32_t reported : {-1, size > 0 ? static_cast<std::int32_t>(bytes[0]) : 0}) {
    rr::TCcdData before = open;
    before.SampleCountOverride = reported;
    rr::TCcdData graph = before;
    bool saved = false;
    try {
      saved = rr::ReadCcdFile(bytes, graph);
    } catch (const rr::EReadError&) {
      Check(graph == before);
      continue;
    }
    CheckLoaded(graph, size);
    // Raw samples: never more than the controller reported.
    if (!saved && reported >= 0) {
      Check(graph.Samples.size() <= static_cast<std::size_t>(reported));
    }
    const std::string written = FileBytes(graph);
    rr::TCcdData again;
    Check(rr::ReadCcdFile(written, again));
    Check(FileBytes(again) == written);
  }

  rr::TCcdData restored = open;
  rr::TByteReader in(bytes);
  try {
    rr::ReadCcdDesktop(in, restored);
  } catch (const rr::EReadError&) {
    Check(restored == open);
    return 0;
  }
  CheckLoaded(restored, size);
  const std::string record = DesktopBytes(restored);
  rr::TCcdData again;
  rr::TByteReader back(record);
  rr::ReadCcdDesktop(back, again);
  Check(back.AtEnd());
  Check(DesktopBytes(again) == record);
  return 0;
}
