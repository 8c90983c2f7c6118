/*
 * Runs the CCD upload against the controller: the samples file is transferred to a scratch file
 * and parsed into a copy of `data`, the copy is completed from the controller's replies, and only
 * then is it moved into `data`.
 */
#include "ccd/CcdUpload.h"

#include <vector>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "terminal/Terminal.h"

namespace rr {

bool UploadCcdData(TTerminal& terminal, TCcdData& data, const std::string& date) {
  terminal.SendCommand(".CCD\r");
  const std::string scratch = TTerminal::TempFile();
  if (!terminal.UploadFile(kCcdControllerFile, scratch, true, true)) return false;

  std::string bytes;
  std::string reason;
  if (!ReadWholeFile(scratch, bytes, kMaxCcdFileBytes, &reason)) {
    throw EFileError("Cannot read " + scratch + ": " + reason);
  }
  // Work on a copy so that a throw from ReadCcdFile leaves the caller's `data` untouched.
  TCcdData read = data;
  const std::vector<std::string> count = SplitLines(terminal.SendCommand(".PSPR\r").Text);
  // An empty reply to .PSPR gives an empty string instead of reading the front of an empty list.
  read.SampleCountOverride = SafeStrToInt(count.empty() ? std::string() : count.front());
  ReadCcdFile(bytes, read);

  read.WaferDiameter = terminal.SendCommand("RWD\r").Text;
  read.SerialNumber = terminal.SendCommand("RSR\r").Text;
  read.WaferInfo = terminal.SendCommand("RWI\r").Text;
  const std::string code = terminal.SendCommand("RAI\r").Text;
  read.Status = CcdStatusText(Host().Configuration(), code);
  read.Date = date;
  data = std::move(read);
  return true;
}

}  // namespace rr
