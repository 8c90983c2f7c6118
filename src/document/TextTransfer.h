#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rr {

class TTerminal;

// Moving text documents (macros, parameters) between the PC and a
// controller. The windows call these and keep only their own state.

enum class TUploadResult {
  Offline,  // nothing was tried
  Failed,   // the transfer failed and was reported; the window goes away
  Done,
};

// The controller's `controllerFile` as lines, through the scratch file
// (removed afterwards). `refreshFirst` lists the controller's files first
// (the macro window does).
TUploadResult UploadTextFile(TTerminal& terminal, const std::string& controllerFile,
                             bool refreshFirst, std::vector<std::string>& lines);

// The rest of a macro download once the window has written `scratchFile`:
// the transfer, then ".RMACRO 1" under "Loading...", warning "Error: %s"
// with the reply when the controller refuses. Nothing while offline.
void DownloadMacroFile(TTerminal& terminal, const std::string& scratchFile,
                       const std::string& controllerFile);

// The parameters file to upload: the fifth line of the controller's
// "System.cfg", or `controllerFile` when that line is missing or empty.
// Nothing when "System.cfg" could not be read: the failed read has been
// reported in the terminal view and the upload ends there. An offline
// terminal gives `controllerFile`, for the upload to refuse.
std::optional<std::string> ParametersFileName(TTerminal& terminal,
                                              const std::string& controllerFile);

// Sends the lines one by one as "." commands under the progress dialog,
// with "Error line: %s" (Abort, Ignore) for a refused one and the question
// "Save parameters?" at the end unless the user cancelled.
void DownloadParameters(TTerminal& terminal, const std::vector<std::string>& lines);

}  // namespace rr
