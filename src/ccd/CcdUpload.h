#pragma once

#include <string>

#include "ccd/CcdData.h"

// Fetching the samples of the last prealignment from a controller.
namespace rr {

class TTerminal;

// The controller file the prealigner writes its samples to.
inline constexpr const char* kCcdControllerFile = "CCD.BIN";

// ".CCD" makes the controller write its samples into "CCD.BIN", which is
// transferred into the terminal's scratch file; ".PSPR" tells how many
// samples it holds, and "RWD", "RSR", "RWI" and "RAI" the wafer's diameter,
// the serial number, the wafer info and the result code, whose text in the
// configuration becomes the status. `date` is the date of the upload as the
// user reads dates. False when the file transfer failed: nothing more is
// asked of the controller and `data` is as it was. A scratch file that
// cannot be read throws EFileError; damaged samples throw EReadError
// (`data` as it was in both cases).
bool UploadCcdData(TTerminal& terminal, TCcdData& data, const std::string& date);

}  // namespace rr
