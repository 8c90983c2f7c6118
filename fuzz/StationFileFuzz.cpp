// Any bytes as a station file, read against the default profiles: a damaged
// file ends in a read or conversion error and leaves the open collection as
// it was; what loads saves and loads again to the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "config/Configuration.h"
#include "common/ByteStream.h"
#include "common/Constants.h"
#include "common/Errors.h"
#include "stations/Stations.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The default configuration as a memory file, made once.
const rr::TConfiguration& Configuration() {
  static const std::unique_ptr<rr::TConfiguration> config = [] {
    const int fd = ::memfd_create("rezedad-stationfuzz", 0);
    const std::string text = rr::DefaultConfigText() + "\r\n";
    if (fd < 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      std::abort();
    }
    return std::make_unique<rr::TConfiguration>("/proc/self/fd/" + std::to_string(fd));
  }();
  return *config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rr::TStationsObject stations(Configuration(), "Ver_QX7;QX7P;QX7E;QX7PE");
  stations.AddStation("KEEP");
  stations.SetDefaults(0);
  rr::TByteWriter before;
  stations.SaveToStream(before);

  rr::TByteReader in(bytes);
  try {
    stations.LoadFromStream(in);
  } catch (const rr::EError&) {
    // Read and conversion errors alike leave the collection untouched.
    rr::TByteWriter after;
    stations.SaveToStream(after);
    Check(after.Data() == before.Data());
    return 0;
  }
  rr::TByteWriter saved;
  stations.SaveToStream(saved);
  rr::TStationsObject again(Configuration(), "");
  rr::TByteReader back(saved.Data());
  again.LoadFromStream(back);
  rr::TByteWriter resaved;
  again.SaveToStream(resaved);
  Check(resaved.Data() == saved.Data());
  return 0;
}
