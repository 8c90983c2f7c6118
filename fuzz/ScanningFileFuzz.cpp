// Any bytes as a scanning-data file (and as the scanning window's desktop
// record, which is the same form): a damaged file ends in a read error and
// leaves the open picture as it was; what loads draws a bounded number of
// bars, writes back, and that form reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "scanning/ScanningData.h"

namespace {

using rr::fuzz::Check;

std::string Bytes(const rr::TScanningData& data) {
  rr::TByteWriter out;
  rr::WriteScanningFile(out, data);
  return out.Take();
}

// A picture with something in every field, so a failed load that touched
// any of it shows.
rr::TScanningData OpenPicture() {
  rr::TScanningData data;
  data.StationLetter = 'K';
  data.ScanPosition = 4242;
  data.Pitch = 17;
  data.SlotCount = 3;
  data.Samples = {{1, 5}, {2, -6}};
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string before = Bytes(OpenPicture());

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rr::TScanningData picture = OpenPicture();
  rr::TByteReader in(bytes);
  bool read = false;
  try {
    read = rr::ReadScanningFile(in, picture);
  } catch (const rr::EReadError&) {
    Check(Bytes(picture) == before);
    return 0;
  }
  Check(in.Position() <= bytes.size());
  Check(rr::ScanBars(picture).size() <= static_cast<std::size_t>(rr::kMaxDrawnSlots) * 3);
  (void)rr::ScanReport(picture);
  if (!read) {
    Check(in.Position() == rr::kScanningHeaderSize);
    return 0;
  }
  // Everything but the header's unused bytes is read as it was written.
  Check(Bytes(picture).substr(rr::kScanningHeaderSize) ==
        bytes.substr(rr::kScanningHeaderSize, in.Position() - rr::kScanningHeaderSize));
  const std::string saved = Bytes(picture);
  rr::TScanningData again;
  rr::TByteReader back(saved);
  Check(rr::ReadScanningFile(back, again));
  Check(back.AtEnd());
  Check(again == picture);
  return 0;
}
