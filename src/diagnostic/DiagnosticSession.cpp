/*
 * Runs the diagnostic window's exchange with a terminal. Bind asks the controller for its
 * description, falling back to the profile's InfoNAM entry, and builds the TInfoObject that polls
 * then fill. Poll sends ".ASK" and records in liveness_ why the display is or is not current.
 * ToggleOutput sends one output command. Poll and ToggleOutput do nothing until a Bind has
 * succeeded, and both stand aside while OperationBusy is set or a transfer runs.
 */
#include "diagnostic/DiagnosticSession.h"

#include <exception>

#include "common/Errors.h"
#include "common/Host.h"
#include "config/Configuration.h"
#include "terminal/FirmwareVersion.h"

namespace rr {

namespace {

// Clears a flag however the scope is left.
class TFlagScope {
 public:
  // The flag is set on construction and cleared on destruction, so an exception thrown in between
  // still clears it.
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TDiagnosticSession::TBindResult TDiagnosticSession::Bind(TTerminal* terminal) {
  // Returning here leaves the info, terminal and liveness of any earlier bind untouched.
  if (terminal == nullptr || terminal->Offline) return TBindResult::NotBound;
  // The old info is dropped before anything is sent, so a failed bind leaves no stale description
  // behind.
  info_.reset();
  terminal_ = terminal;
  liveness_ = TDiagnosticLiveness::Waiting;
  try {
    const TReply reply = terminal->SendCommand("NAM\r", 0);
    std::string description;
    if (reply.Accepted()) {
      description = reply.Text;
    } else if (!terminal->Offline) {
      ReadFirmwareVersion(*terminal);
      const TConfiguration* config = Host().Configuration();
      if (config != nullptr) {
        description =
            config->ReadProfileKey(terminal->ProfileKey, "InfoNAM" + terminal->RobotModel);
      }
    }
    // Going offline during the exchange becomes an exception, so it takes the same Unsupported
    // path as a description that fails to parse.
    if (terminal->Offline) throw EError("The terminal went offline.");
    // The TInfoObject constructor throws EError on a malformed description, which also lands in
    // the catch below.
    info_ = std::make_unique<TInfoObject>(description);
  } catch (const std::exception&) {
    info_.reset();
    Host().Warning(kNoDiagnosticSupport);
    return TBindResult::Unsupported;
  }
  return TBindResult::Bound;
}

bool TDiagnosticSession::Poll() {
  TTerminal* terminal = terminal_.Get();
  if (info_ == nullptr || polling_) return false;
  if (terminal == nullptr || terminal->Offline) {
    liveness_ = TDiagnosticLiveness::NoReply;
    return false;
  }
  if (terminal->OperationBusy || terminal->TransferRunning()) {
    liveness_ = TDiagnosticLiveness::Paused;
    return false;
  }
  const TFlagScope polling(polling_);
  std::string reply;
  std::string prompt;
  terminal->TrySendCommand(".ASK\r", kPollTimeoutMs, reply, prompt);
  if (prompt.empty()) {
    // Nothing was sent while a transaction or a typed line held the link;
    // anything else that gives no prompt is silence.
    liveness_ = terminal->Offline ? TDiagnosticLiveness::NoReply : TDiagnosticLiveness::Paused;
    return false;
  }
  // A reply that is not a status returns false before any value is touched, so the display keeps
  // its previous values.
  if (!info_->ApplyStatus(reply)) {
    liveness_ = TDiagnosticLiveness::BadReply;
    return false;
  }
  liveness_ = TDiagnosticLiveness::Live;
  return true;
}

bool TDiagnosticSession::ToggleOutput(int index, std::string* sent) {
  TTerminal* terminal = terminal_.Get();
  if (info_ == nullptr || index < 0 || index >= static_cast<int>(info_->Outputs.size())) {
    return false;
  }
  if (terminal == nullptr || terminal->Offline || terminal->OperationBusy ||
      terminal->TransferRunning()) {
    return false;
  }
  // The command follows the state from the last poll: an output not shown as ON is switched on.
  const std::string command = info_->OutputToggleCommand(index);
  {
    // Keeps the poll out while the command is under way.
    const TFlagScope busy(terminal->OperationBusy);
    terminal->SendCommand(command, 0);
  }
  // If SendCommand throws, the busy flag is still cleared and `sent` is left as it was.
  if (sent != nullptr) *sent = command;
  return true;
}

std::string TDiagnosticSession::LivenessText() const {
  switch (liveness_) {
    case TDiagnosticLiveness::Live:
      return {};
    case TDiagnosticLiveness::Waiting:
      return "Waiting for the controller's status.";
    case TDiagnosticLiveness::Paused:
      return "Not live: paused while another operation uses the terminal.";
    case TDiagnosticLiveness::NoReply:
      return "Not live: the controller does not answer.";
    case TDiagnosticLiveness::BadReply:
      return "Not live: the controller's status reply was not understood.";
  }
  return {};
}

}  // namespace rr
