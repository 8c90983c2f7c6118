// Any bytes from a controller, through every protocol and dialogue that
// reads them: the XModem receiver, the SECS-I block exchange, the terminal's
// transaction and incoming-text display, the firmware version, the file
// listing, and the uploads of stations and trajectory patterns. Nothing may
// crash, hang or spin, and what an upload brings in must save and read back
// unchanged.
//
// The first byte selects the dialogue (Dialogues.h); the rest is a
// controller script (FuzzSupport.h): answers separated by kAnswerMark, each
// given once the program has written and then looks for input. Time runs on
// a virtual clock, so every time-out is reached at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Dialogues.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rr::fuzz::InstallScriptHost();
  static const rr::fuzz::TScratchFile scratch;
  if (size == 0) return 0;
  const std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
  rr::fuzz::RunDialogue(data[0], std::make_unique<rr::fuzz::TInputScriptLink>(script), scratch);
  return 0;
}
