/*
 * Free functions that move macros and parameter files between the PC and a controller through a
 * TTerminal, using a scratch file for uploads and the host's message boxes and progress dialog for
 * feedback. The caller keeps its own window state.
 */
#include "document/TextTransfer.h"

#include <cstdio>

#include "common/FileUtil.h"
#include "common/Host.h"
#include "document/TextDocument.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

constexpr int kDrainTimeoutMs = 1000;
// A controller that answers the drain forever is not drained forever.
constexpr int kMaxDrainReads = 100;
// Index 4 is the fifth line of System.cfg, the one naming the parameters file.
constexpr std::size_t kParametersFileLine = 4;

}  // namespace

TUploadResult UploadTextFile(TTerminal& terminal, const std::string& controllerFile,
                             bool refreshFirst, std::vector<std::string>& lines) {
  if (terminal.Offline) return TUploadResult::Offline;
  if (refreshFirst) terminal.RefreshDirectory();
  const std::string scratch = TTerminal::TempFile();
  if (!terminal.UploadFile(controllerFile, scratch, true, true)) return TUploadResult::Failed;
  std::string bytes;
  const bool read = ReadWholeFile(scratch, bytes);
  // The scratch file is removed before the read result is checked, so it never stays behind; the
  // message still names its path.
  std::remove(scratch.c_str());
  if (!read) {
    Host().MessageBox("Cannot read the received file " + scratch + ".", TMsgIcon::Error, mbOK);
    return TUploadResult::Failed;
  }
  lines = ReadTextLines(bytes);
  return TUploadResult::Done;
}

void DownloadMacroFile(TTerminal& terminal, const std::string& scratchFile,
                       const std::string& controllerFile) {
  if (terminal.Offline) return;
  if (terminal.DownloadFile(scratchFile, controllerFile, false)) {
    // Removed only after a successful transfer; a failed one leaves the scratch file on disk, with
    // no message here.
    std::remove(scratchFile.c_str());
    Host().ShowProgress(nullptr, 0, "Loading...", -1);
    const TReply reply = terminal.SendCommand(".RMACRO 1\r", 0);
    if (reply.Prompt == "?") {
      // Hidden before the warning so the message box is not left under the dialog; the final
      // HideProgress runs on every path.
      Host().HideProgress();
      Host().MessageBox("Error: " + reply.Text, TMsgIcon::Warning, mbOK);
    }
  }
  Host().HideProgress();
}

std::optional<std::string> ParametersFileName(TTerminal& terminal,
                                              const std::string& controllerFile) {
  if (terminal.Offline) return controllerFile;
  terminal.RefreshDirectory();
  terminal.ReadSystemConfig("");
  // Without a fallback file a "System.cfg" that could not be read ends the
  // upload: going on would ask the controller for whatever the caller
  // passed, usually no name at all. One that was read but is short names
  // no file, and the caller's name stands.
  if (!terminal.SystemConfigRead) return std::nullopt;
  if (terminal.SystemConfig.size() > kParametersFileLine &&
      !terminal.SystemConfig[kParametersFileLine].empty()) {
    return terminal.SystemConfig[kParametersFileLine];
  }
  return controllerFile;
}

void DownloadParameters(TTerminal& terminal, const std::vector<std::string>& lines) {
  Host().ShowProgress(&terminal, static_cast<int>(lines.size()), "Downloading ... ", 1);
  terminal.CancelRequested = false;
  // Stale replies are read and dropped until a read comes back empty, at most 100 times, so the
  // first reply seen belongs to the first line.
  for (int i = 0; i < kMaxDrainReads && !terminal.ReadReply(kDrainTimeoutMs).empty(); ++i) {
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Host().AddStepsDone(static_cast<int>(i) - Host().StepsDone());
    Host().ProcessEvents();
    if (terminal.CancelRequested) break;
    const TReply reply = terminal.SendCommand("." + lines[i] + "\r", 0);
    if (reply.Prompt != ">") {
      const TMsgButton answer =
          Host().MessageBox("Error line: " + lines[i], TMsgIcon::Warning, mbAbort | mbIgnore);
      // Any answer but Ignore sends RPR and stops the download; Ignore goes on to the next line.
      if (answer != mbIgnore) {
        terminal.SendCommand("RPR\r", 0);
        break;
      }
    }
  }
  Host().HideProgress();
  if (!terminal.CancelRequested &&
      Host().MessageBox("Save parameters?", TMsgIcon::Warning, mbYes | mbNo) == mbYes) {
    terminal.SendCommand("SVP1\r", 0);
  }
  terminal.CancelRequested = false;
}

}  // namespace rr
