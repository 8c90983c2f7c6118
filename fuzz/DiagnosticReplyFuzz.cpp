// Any bytes as what a controller tells the diagnostic window: the part
// before the first zero byte as an input/output description ("NAM" or a
// profile's InfoNAM entry), the rest as a status reply (".ASK"). A damaged
// description ends in an error; a parsed one never holds more than eight of
// anything, takes any status reply without harm, and a reply that is no
// status changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "common/Errors.h"
#include "diagnostic/InfoObject.h"

namespace {

using rr::fuzz::Check;

// Every state the display shows, in order.
std::string Shown(const rr::TInfoObject& info) {
  std::string shown;
  for (const rr::TInfoAxis& axis : info.Axes) {
    shown += axis.Position + '|' + axis.ErrorValue + '|' + axis.State + '|' + axis.HomeSwitch + '|';
  }
  for (const rr::TInfoIn& input : info.Inputs) shown += input.State + '|';
  for (const rr::TInfoInOut& output : info.Outputs) shown += output.State + '|';
  return shown + info.CcdText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::string_view description = bytes.substr(0, split);
  const std::string_view status =
      split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);

  try {
    rr::TInfoObject info(description);
    const auto most = static_cast<std::size_t>(rr::TInfoObject::kMaxEntries);
    Check(info.Axes.size() <= most && info.Inputs.size() <= most && info.Outputs.size() <= most);
    const std::string before = Shown(info);
    if (!info.ApplyStatus(status)) Check(Shown(info) == before);
    for (const rr::TInfoAxis& axis : info.Axes) {
      Check(axis.State == " -" || axis.State == " OFF" || axis.State == "MOVE" ||
            axis.State == "STOP" || axis.State.empty());
    }
    for (int i = 0; i < static_cast<int>(info.Outputs.size()); ++i) {
      const std::string command = info.OutputToggleCommand(i);
      Check(command.rfind(".OUT ", 0) == 0 && command.back() == '\r');
    }
  } catch (const rr::EError&) {
  }
  return 0;
}
