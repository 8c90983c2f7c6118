#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rr {

class TTerminal;

// What the automation server may do in the program around it.
struct TDdeHooks {
  // The current terminal, or null.
  std::function<TTerminal*()> CurrentTerminal;
  std::function<void()> NewMacro;
  std::function<void()> NewParameters;
  // A new macro window filled from the controller's macro file; true when
  // the file arrived.
  std::function<bool(TTerminal&)> UploadMacro;
};

// `value` when it fits in `limit` bytes; else its start and the marker
// "[cut: N more bytes]", `limit` bytes in all.
std::string BoundedItem(std::string value, std::size_t limit);

// The automation server's commands, without any transport: another program
// sends a request of lines (the command word, then its arguments) and reads
// the outcome from two items, the status and the result. Commands talk to
// the current terminal; while they wait for the controller, window events
// keep running through the Host.
class TDdeServer {
 public:
  static constexpr const char* kStatusItem = "DDEStatus";
  static constexpr const char* kResultItem = "DDEResult";
  // The only terminal name a request may give: the current terminal.
  static constexpr const char* kDefaultTerminal = "DEFF";
  // Statuses of a failed exchange or transfer.
  static constexpr const char* kNoReply = "ERROR: No reply from the controller.";
  static constexpr const char* kTerminalOffline = "ERROR: The terminal is offline.";
  static constexpr const char* kUploadFailed = "ERROR: Upload failed.";
  static constexpr int kMotionLimitMs = 60000;
  static constexpr int kFeReplyTimeoutMs = 60000;
  // The most an item holds. A longer value is cut and marked, so no reply
  // of a controller can make a message the bus refuses (it would take the
  // server's name with it).
  static constexpr std::size_t kMaxItemBytes = std::size_t{1} << 20;

  explicit TDdeServer(TDdeHooks hooks);

  // Runs one request; lines are separated by "\n" or "\r\n". A request that
  // fits no command changes nothing. An error that ends a command sets the
  // status to "ERROR: " and its text, so a caller never reads it as done,
  // and is raised on to the caller.
  void Execute(std::string_view request);

  const std::string& Status() const { return status_; }
  const std::string& Result() const { return result_; }
  // An item by name; empty for an unknown name.
  std::string Request(std::string_view item) const;

  // Called after an item took a new value.
  std::function<void(const std::string& item, const std::string& value)> OnChange;

  // How long a motion is waited for; only tests that run in real time
  // shorten it.
  int MotionLimitMs = kMotionLimitMs;

 private:
  void Run(std::string_view request);
  // The common start of the commands that talk to the controller: the
  // terminal for `name`, or null with the status set.
  TTerminal* TerminalFor(const std::string& name);
  void Send(const std::string& name, std::string command, int timeoutMs);
  void SendMoveCommand(const std::string& name, std::string command);
  void SendMoveBreak(const std::string& name, std::string command);
  // The status and result of a command the terminal refused to send, as
  // too long for its link; false when it went out.
  bool Refused(TTerminal& terminal);
  // The status and result of an exchange the controller did not answer.
  void NoReply(TTerminal& terminal);
  void SetStatus(const std::string& value);
  void SetResult(const std::string& value);

  TDdeHooks hooks_;
  std::string status_;
  std::string result_;
};

}  // namespace rr
