// The terminal's controller file operations: which interpreter the
// controller runs, its file listing, and whole files in both directions
// (XModem on serial and SECS-I links, FTP on TCP links).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "terminal/OperationGuards.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

// How long a TCP download waits for the answer to ".dad_save".
constexpr int kDadSaveReplyMs = 2000;

constexpr int kMaxAttempts = 5;
constexpr int kListingTimeoutMs = 60000;
constexpr int kMaxDiscardReads = 301;

// Restores a flag when the scope ends, however it ends: a listing inside an
// upload must not end the upload's busy state.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = saved_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// A controller's file name goes into commands and, on the way back, into a
// local folder: it must not be able to name another place.
bool IsSafeControllerName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The lines of the file at `path`; false when it could not be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::string bytes;
  if (path.empty() || !ReadWholeFile(path, bytes)) return false;
  lines = SplitLines(bytes);
  return true;
}

}  // namespace

std::string TTerminal::TempFile() { return WithTrailingSlash(Host().AppPath()) + "~temp.tmp"; }

void TTerminal::AddViewLine(const std::string& line) {
  if (view_ != nullptr) view_->AddLine(line);
}

void TTerminal::AppendToLastViewLine(const std::string& text) {
  if (view_ != nullptr) view_->SetLastLine(view_->LastLine() + text);
}

void TTerminal::DiscardPendingInput() {
  if (!link_) return;
  for (int i = 0; i < kMaxDiscardReads; ++i) {
    if (link_->Read(true).empty()) break;
  }
}

int TTerminal::DetectShell() {
  Offline = false;
  // Whatever the controller still had to say is not an answer to us.
  for (int i = 0; i < 5 && link_; ++i) link_->ReadUntil(10, false);
  if (!ShellVersion4) {
    const TReply ver = SendCommand(".ver\r", 0);
    const auto at = ver.Text.find("ersion ");
    if (at != std::string::npos) {
      const std::string digit = ver.Text.substr(at + 7, 1);
      if (StrToInt(digit) >= 4) ShellVersion4 = true;
    }
  }
  if (ShellVersion4) {
    ShellMode = 0;
  } else if (SendCommand("a\r", 0).Prompt == "?") {
    ShellMode = 0;  // only the robot interpreter refuses "a"
  } else {
    ShellMode = SendCommand("\r", 0).Text.find("DAD") != std::string::npos ? 2 : 1;
  }
  return ShellMode;
}

void TTerminal::SetShell(int target) {
  struct Step {
    int from;
    int to;
    const char* command;
    int timeoutMs;
  };
  static constexpr Step kSteps[] = {
      {1, 0, "run\r", 60000}, {2, 0, "exit\r", 0}, {0, 1, ".quit\r", 0}, {0, 2, ".dos\r", 0}};
  for (const Step& step : kSteps) {
    if (step.from == ShellMode && step.to == target) {
      SendCommand(step.command, step.timeoutMs);
      ShellMode = target;
      return;
    }
  }
}

void TTerminal::ListDirectory() {
  TFlagScope busy(OperationBusy);
  const int mode = DetectShell();
  TReply listing;
  if (ShellVersion4) {
    listing = SendCommand(".dir\r", kListingTimeoutMs);
  } else if (IsTCP()) {
    listing = SendCommand(mode != 0 ? "dir\r" : ".dir\r", kListingTimeoutMs);
  } else {
    if (mode == 0) SetShell(2);
    Delay(100);
    listing = SendCommand("dir\r", kListingTimeoutMs);
  }
  DirListing.clear();
  const std::string text = ReplaceAll(listing.Text, "\n\r", "\r\n");
  for (int n = 1;; ++n) {
    const std::string piece = ExtractField(text, "\n", n);
    if (piece.empty()) break;
    // Each piece still ends with its carriage return; the very last one
    // loses its last character all the same.
    if (piece.size() > 1) DirListing.push_back(piece.substr(0, piece.size() - 1));
  }
  if (!IsTCP()) SetShell(mode);
}

void TTerminal::RefreshDirectory() {
  if (Offline || ExtractField(Preset, ",", 1) == "TCP/IP/FTP") return;
  Host().ShowProgress(this, 40, "Uploading ... [File names]", 1);
  ListDirectory();
}

int TTerminal::FileSizeInListing(const std::string& name) const {
  const std::string wanted = ShellVersion4 ? name : UpperCase(name);
  for (std::size_t i = ShellVersion4 ? 0 : 1; i < DirListing.size(); ++i) {
    const std::string& line = DirListing[i];
    if (ExtractField(line, " ", 1) + "." + ExtractField(line, " ", 2) != wanted) continue;
    // "1,234" is 1234 and "1,234,567" is 1234567: every group counts, or a
    // file of a million bytes or more would show a size a thousand times
    // too small.
    std::string digits = ExtractField(line, " ", 3);
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    std::int32_t value = 0;
    if (!TryStrToInt(digits, value)) return -1;
    return value;
  }
  return -1;
}

std::string TTerminal::OfflineMessage() const {
  return "The terminal " + TerminalName + " is offline.";
}

int TTerminal::RunXModemTransfer(const char* shellCommand, const char* robotCommand,
                                 const std::string& controllerName,
                                 const std::function<int()>& transfer, std::string& message) {
  const int mode = DetectShell();
  int result = -1;
  BeginTransaction(0);
  try {
    if (Offline) {
      // The probe went unanswered (or a typed line never got its prompt):
      // a start command now would meet nobody, or a controller in the
      // middle of something else.
      message = OfflineMessage();
    } else if (link_) {
      // From its start command on, the line is the transfer's alone.
      TConnection::TTransferLock lock(*link_);
      // The controller starts its side of the transfer on this command; the
      // transfer itself carries no name.
      lock.Write((mode != 0 ? shellCommand : robotCommand) + controllerName + "\r");
      result = transfer();
      message = link_->LastMessage;
    }
  } catch (...) {
    EndTransaction();
    throw;
  }
  EndTransaction();
  SendCommand("\r", 0);
  DiscardPendingInput();
  return result;
}

int TTerminal::RunFtpTransfer(const std::function<int()>& transfer, std::string& message) {
  if (!link_) return -1;
  const TConnection::TTransferLock lock(*link_);
  const int result = transfer();
  message = link_->LastMessage;
  return result;
}

bool TTerminal::FinishTransfer(bool succeeded, int attempts) {
  if (succeeded) {
    AppendToLastViewLine("... Done.]");
  } else {
    if (attempts >= kMaxAttempts) {
      Host().MessageBox("Too many retries.", TMsgIcon::Error, mbOK);
      AddViewLine("[Too many retries.]");
    }
    AddViewLine("... Failed.]");
  }
  AddViewLine("");
  return succeeded;
}

bool TTerminal::UploadFile(const std::string& controllerName, const std::string& localFile,
                           bool hideProgress, bool interactive) {
  // The listing shows the dialog before any attempt, and a cancel or an
  // error may end the upload before the first one.
  const THideProgress hide(hideProgress);
  TFlagScope busy(OperationBusy);
  CancelRequested = false;
  if (!IsSafeControllerName(controllerName)) {
    const std::string message = "Invalid controller file name: " + controllerName;
    AddViewLine("[" + message + "]");
    if (interactive) Host().MessageBox(message, TMsgIcon::Error, mbOK);
    return false;
  }
  if (RefuseOffline(interactive)) return false;
  RefreshDirectory();
  bool succeeded = false;
  int attempts = 0;
  while (attempts < kMaxAttempts && !CancelRequested && !succeeded) {
    ++attempts;
    AddViewLine("[Uploading " + controllerName + " ...");
    const int size = FileSizeInListing(controllerName);
    if (size == -1) {
      Host().ShowProgress(this, -1, "Uploading ... [" + controllerName + "] Unknown length...", -2);
    } else {
      Host().ShowProgress(this, size, "Uploading ... [" + controllerName + "]", 0);
    }
    std::string message;
    const auto receive = [&] { return link_->ReceiveFile(controllerName, localFile); };
    const int result =
        IsTCP() ? RunFtpTransfer(receive, message)
                : RunXModemTransfer("lft s ", ".upload ", controllerName, receive, message);
    if (result < 0) {
      AddViewLine("[" + message + "]");
      CancelRequested = true;
      if (interactive) {
        const TMsgButton answer = Host().MessageBox(
            "Error receiving file " + controllerName + ".\r\nLast error: " + message,
            TMsgIcon::Error, mbAbort | mbRetry);
        CancelRequested = answer == mbAbort;
      }
    } else if (result == 0) {
      succeeded = true;
    }
    if (hideProgress) Host().HideProgress();
  }
  return FinishTransfer(succeeded, attempts);
}

bool TTerminal::DownloadFile(const std::string& localFile, const std::string& controllerName,
                             bool hideProgress) {
  const THideProgress hide(hideProgress);
  TFlagScope busy(OperationBusy);
  CancelRequested = false;
  if (RefuseOffline(true)) return false;
  bool succeeded = false;
  int attempts = 0;
  while (attempts < kMaxAttempts && !CancelRequested && !succeeded) {
    ++attempts;
    AddViewLine("[Downloading " + localFile + " ...");
    std::error_code error;
    const auto size = std::filesystem::file_size(localFile, error);
    if (!FileExists(localFile) || error) {
      Host().MessageBox("File " + localFile + " not exists.", TMsgIcon::Error, mbOK);
      continue;
    }
    const std::string caption = localFile == TempFile() ? "Downloading ... [Current file]"
                                                        : "Downloading ... [" + localFile + "]";
    Host().ShowProgress(this, static_cast<int>(std::min<std::uintmax_t>(size, INT32_MAX)), caption,
                        0);
    std::string message;
    const auto send = [&] { return link_->SendFile(localFile, controllerName); };
    int result = -1;
    if (IsTCP()) {
      result = RunFtpTransfer(send, message);
      if (result == 0 && !SkipDadSave && link_) {
        link_->Write(".dad_save\r");
        // Its answer is taken here and shown: left queued, it would pass
        // for the answer of whatever command comes next (a refused
        // ".RMACRO 1" would read as accepted).
        const std::string answer = link_->ReadUntil(kDadSaveReplyMs, true);
        WriteLog(answer);
        for (const std::string& line : SplitLines(answer)) {
          if (!line.empty()) AddViewLine(line);
        }
      }
    } else {
      result = RunXModemTransfer("lft r ", ".download ", controllerName, send, message);
    }
    if (result < 0) {
      AddViewLine("[" + message + "]");
      const TMsgButton answer =
          Host().MessageBox("Error sending file " + localFile + ".\r\nLast error: " + message,
                            TMsgIcon::Error, mbAbort | mbRetry);
      CancelRequested = answer == mbAbort;
    } else if (result == 0) {
      succeeded = true;
    }
    if (hideProgress) Host().HideProgress();
  }
  return FinishTransfer(succeeded, attempts);
}

bool TTerminal::RefuseOffline(bool interactive) {
  if (!Offline) return false;
  const std::string message = OfflineMessage();
  AddViewLine("[" + message + "]");
  if (interactive) Host().Warning(message);
  return true;
}

bool TTerminal::ReadSystemConfig(const std::string& fallbackFile) {
  // Called after a listing that showed the dialog; the upload hides it, and
  // so does every other way out.
  const THideProgress hide;
  SystemConfigRead = false;
  if (Offline) return false;
  SystemConfig.clear();
  const std::string temp = TempFile();
  if (UploadFile("System.cfg", temp, true, false)) {
    SystemConfigRead = ReadLines(temp, SystemConfig);
    std::remove(temp.c_str());
  } else {
    SystemConfigRead = ReadLines(fallbackFile, SystemConfig);
    CancelRequested = false;
  }
  return SendCommand("\r", 0).Prompt == ">";
}

void TTerminal::CancelOperation() {
  CancelRequested = true;
  Host().SetProgressCaption("Canceling...");
  if (link_) link_->CancelTransfer();
}

}  // namespace rr
