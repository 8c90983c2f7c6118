// Any bytes as a desktop file, read with the record readers of every kind
// the core knows: no crash, no allocation beyond what the bytes can hold;
// what is read (whole or up to a damage) writes back to a file that reads
// again to the same windows, head and settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/DesktopFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rr::fuzz::Check;
  static const rr::TRecordSkipper skip = rr::CoreRecordSkipper(rr::fuzz::DefaultConfiguration());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const rr::TDesktopRead read = rr::ReadDesktop(bytes, skip);
  if (read.Status == rr::TDesktopRead::TStatus::OtherVersion) return 0;
  Check(read.Desktop.Windows.size() <= size / 4);
  if (read.Status == rr::TDesktopRead::TStatus::Damaged) Check(!read.Error.empty());
  if (!read.HeadRead) return 0;
  const rr::TDesktopRead again = rr::ReadDesktop(rr::WriteDesktop(read.Desktop), skip);
  Check(again.Status == rr::TDesktopRead::TStatus::Whole);
  Check(again.Desktop.Head == read.Desktop.Head);
  Check(again.Desktop.Windows == read.Desktop.Windows);
  Check(again.Desktop.Bindings == read.Desktop.Bindings);
  return 0;
}
