// Text documents as they come from files and desktop records: any bytes must
// read into lines (or a read error for a damaged record), and what was read
// must survive being written and read again. The same lines as a
// controller's file listing give the rows and names the files dialog shows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "document/TextDocument.h"

namespace {

using rr::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The file form: lines hold no line ends, and writing them back reads
  // back the same lines.
  const std::vector<std::string> lines = rr::ReadTextLines(bytes);
  for (const std::string& line : lines) {
    Check(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
  }
  const std::vector<std::string> again = rr::ReadTextLines(rr::WriteTextLines(lines));
  // A last line that ends in the end-of-file mark loses it on the way.
  Check(again.size() <= lines.size() && again.size() + 1 >= lines.size());

  // The desktop form: a damaged record is a read error, never more.
  rr::TByteReader in(bytes);
  try {
    const std::vector<std::string> records = rr::ReadLineRecords(in);
    for (const std::string& line : records) Check(line.size() <= 255);
    rr::TByteWriter out;
    rr::WriteLineRecords(out, records);
    rr::TByteReader back(out.Data());
    Check(rr::ReadLineRecords(back) == records);
  } catch (const rr::EReadError&) {
  }

  for (const std::string& row : rr::ControllerFileRows(lines)) {
    Check(row.size() >= 14);
    (void)rr::ControllerFileName(row);
  }

  for (std::size_t position : {std::size_t{0}, size / 2, size}) rr::CaretStatus(bytes, position);
  return 0;
}
