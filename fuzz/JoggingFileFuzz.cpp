// Any bytes as a jogging settings file: a damaged file ends in a read error
// and leaves the open settings as they were; what loads has its joystick
// rows among the window's rows and its steps in range, builds a command for
// every row, and writes back to a form that reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "jogging/Jogging.h"

namespace {

using rr::fuzz::Check;

std::string Bytes(const rr::TJogSettings& settings) {
  rr::TByteWriter out;
  rr::WriteJogSettings(out, settings);
  return out.Take();
}

// Open settings with something in every field, so a failed load that
// touched any of it shows.
rr::TJogSettings OpenSettings() {
  rr::TJogSettings settings;
  settings.FileName = "keep.jst";
  settings.Rows[3].Position = 77;
  settings.Rows[3].MaxStep = "250";
  settings.UDRow = 4;
  settings.LRRow = 0;
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string before = Bytes(OpenSettings());

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rr::TJogSettings settings = OpenSettings();
  rr::TByteReader in(bytes);
  try {
    rr::ReadJogSettings(in, settings);
  } catch (const rr::EReadError&) {
    Check(Bytes(settings) == before);
    return 0;
  }
  Check(settings.UDRow >= 0 && settings.UDRow <= rr::kJogRowCount);
  Check(settings.LRRow >= 0 && settings.LRRow <= rr::kJogRowCount);

  rr::TJogging jogging;
  jogging.Settings = settings;
  for (int row = 1; row <= rr::kJogRowCount; ++row) {
    const std::int32_t position = settings.Rows[static_cast<std::size_t>(row - 1)].Position;
    Check(position >= 0 && position <= rr::kJogPositionMax);
    const std::string command = rr::JogCommand(row, jogging.StepText(row), true, true);
    Check(!command.empty() && command.back() == '\r');
  }
  for (char key = ' '; key < 127; ++key) {
    if (const auto match = rr::MatchJogKey(settings, key)) {
      Check(match->Row >= 1 && match->Row <= rr::kJogRowCount);
    }
  }

  const std::string saved = Bytes(settings);
  rr::TJogSettings again;
  rr::TByteReader back(saved);
  rr::ReadJogSettings(back, again);
  Check(back.AtEnd());
  Check(Bytes(again) == saved);
  return 0;
}
