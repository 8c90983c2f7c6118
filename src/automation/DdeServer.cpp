/*
 * Carries out the automation requests on the current terminal and reports each outcome through two
 * items, a status and a result. Execute hands a request to Run, which splits it into lines and
 * dispatches on the first. Commands that talk to the controller resolve the terminal through
 * TerminalFor, exchange text through TTerminal::SendCommand and finish through SetStatus and
 * SetResult, which notify OnChange only when a value really changes. The motion commands poll the
 * controller's status word and keep window events running through the Host while they wait, up to
 * MotionLimitMs.
 */
#include "automation/DdeServer.h"

#include <algorithm>
#include <exception>
#include <string>

#include "common/Host.h"
#include "common/Utils.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

// Bits of the hexadecimal STA reply: polling goes on while kMovingBit is set, and any of
// kServoOffBits ends a break or aborts a move that is not homing.
constexpr unsigned kMovingBit = 0x80;
constexpr unsigned kServoOffBits = 0x410;
// The command is appended as sent, carriage return included.
const char* const kInvalidCommand = "ERROR: Invalid command. ";

// Recognised and left alone: they do what a word outside the table does.
constexpr std::string_view kReservedWords[] = {
    "NEWCONNECTION",  "NEWSTATIONS",   "NEWTRAJECTORIES",    "OPENCONNECTION",  "OPENMACRO",
    "OPENPARAMETERS", "OPENSTATIONS",  "OPENTRAJECTORIES",   "OPENCCD",         "UPLOADPARAMETERS",
    "UPLOADSTATIONS", "DOWNLOADMACRO", "DOWNLOADPARAMETERS", "DOWNLOADSTATIONS"};

// The text up to the first blank, or all of it when there is none.
std::string CutAtBlank(const std::string& text) { return text.substr(0, text.find(' ')); }

// The reply is read as hexadecimal so the polls below can test single bits of it.
unsigned StatusWord(const std::string& reply) { return static_cast<unsigned>(HexToInt(reply)); }

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Switches the terminal's display off for one scope, on again however the
// scope ends.
class TDisplayOff {
 public:
  explicit TDisplayOff(TTerminal& terminal) : terminal_(terminal) {
    terminal_.DisplayEnabled = false;
  }
  ~TDisplayOff() { terminal_.DisplayEnabled = true; }
  // Copying is deleted so that exactly one object switches the display back on.
  TDisplayOff(const TDisplayOff&) = delete;
  TDisplayOff& operator=(const TDisplayOff&) = delete;

 private:
  TTerminal& terminal_;
};

}  // namespace

TDdeServer::TDdeServer(TDdeHooks hooks) : hooks_(std::move(hooks)) {}

std::string TDdeServer::Request(std::string_view item) const {
  if (item == kStatusItem) return status_;
  if (item == kResultItem) return result_;
  return {};
}

std::string BoundedItem(std::string value, std::size_t limit) {
  // A value of at most `limit` bytes passes unchanged.
  if (value.size() <= limit) return value;
  // The marker counts the bytes left out of the whole value; it is at most
  // a few dozen bytes, and the limit is far larger.
  std::string marker = "[cut: " + std::to_string(value.size()) + " more bytes]";
  // The first marker is sized with the whole length, which has at least as many digits as the
  // count really cut, so the second marker is no longer. With limit 100 and 150 bytes: the first
  // marker is 21 bytes, 79 are kept, the new marker reads "[cut: 71 more bytes]" (20 bytes) and
  // the item is 99 bytes.
  const std::size_t kept = marker.size() < limit ? limit - marker.size() : 0;
  marker = "[cut: " + std::to_string(value.size() - kept) + " more bytes]";
  value.resize(kept);
  value += marker;
  // Only when the marker alone is longer than `limit` (kept is 0) is the marker itself cut.
  if (value.size() > limit) value.resize(limit);
  return value;
}

void TDdeServer::SetStatus(const std::string& raw) {
  // Bounding comes before the comparison, so the check and the OnChange notice both see what the
  // item really holds; an equal value notifies nobody.
  const std::string value = BoundedItem(raw, kMaxItemBytes);
  if (status_ == value) return;
  status_ = value;
  if (OnChange) OnChange(kStatusItem, status_);
}

void TDdeServer::SetResult(const std::string& raw) {
  const std::string value = BoundedItem(raw, kMaxItemBytes);
  if (result_ == value) return;
  result_ = value;
  if (OnChange) OnChange(kResultItem, result_);
}

// The status is set before the error goes on, so a caller reading the status sees the failure; an
// active TDisplayOff has already restored the display while the stack unwound.
void TDdeServer::Execute(std::string_view request) {
  try {
    Run(request);
  } catch (const std::exception& error) {
    SetStatus(std::string("ERROR: ") + error.what());
    throw;
  } catch (...) {
    SetStatus("ERROR: Unknown error.");
    throw;
  }
}

void TDdeServer::Run(std::string_view request) {
  const std::vector<std::string> lines = SplitLines(request);
  if (lines.empty()) return;
  const std::string& word = lines[0];
  const std::size_t count = lines.size();
  // Reserved words return before any SetStatus, so, like unknown words, they leave both items
  // untouched.
  if (std::find(std::begin(kReservedWords), std::end(kReservedWords), word) !=
      std::end(kReservedWords)) {
    return;
  }
  if (word == "NEWMACRO" || word == "NEWPARAMETERS") {
    // Clearing first makes the final "OK" a change even when the previous command also ended "OK",
    // so OnChange always announces completion.
    SetStatus("");
    const auto& create = word == "NEWMACRO" ? hooks_.NewMacro : hooks_.NewParameters;
    if (create) create();
    SetResult("");
    SetStatus("OK");
  } else if (word == "UPLOADMACRO" && count >= 2) {
    TTerminal* terminal = TerminalFor(lines[1]);
    if (terminal == nullptr) return;
    if (terminal->Offline) {
      SetStatus(kTerminalOffline);
      return;
    }
    // "OK" means the file is in the new window, nothing less.
    const bool uploaded = hooks_.UploadMacro && hooks_.UploadMacro(*terminal);
    SetResult("");
    SetStatus(uploaded ? "OK" : kUploadFailed);
  } else if (word == "SEND" && count >= 2 && count <= 4) {
    const std::string command = count >= 3 ? lines[2] : std::string();
    const int timeout = count == 4 ? SafeStrToInt(lines[3]) : 0;
    Send(lines[1], command, timeout);
  } else if (word == "SENDMOVECMD" && count == 3) {
    SendMoveCommand(lines[1], lines[2]);
  } else if (word == "SENDMOVEBREAK" && count == 3) {
    SendMoveBreak(lines[1], lines[2]);
  }
}

TTerminal* TDdeServer::TerminalFor(const std::string& name) {
  // The empty status makes whatever the command ends with a change, even if it repeats the last
  // outcome.
  SetStatus("");
  if (name != kDefaultTerminal) {
    SetStatus("ERROR: Unknown terminal name.");
    return nullptr;
  }
  TTerminal* terminal = hooks_.CurrentTerminal ? hooks_.CurrentTerminal() : nullptr;
  if (terminal == nullptr) SetStatus("ERROR: No default terminal.");
  return terminal;
}

void TDdeServer::Send(const std::string& name, std::string command, int timeoutMs) {
  TTerminal* terminal = TerminalFor(name);
  if (terminal == nullptr) return;
  // Every command goes out terminated by a carriage return.
  command += '\r';
  // An offline terminal sends nothing; saying so is not a reply.
  if (terminal->Offline) {
    SetStatus(kTerminalOffline);
    return;
  }
  const TDisplayOff quiet(*terminal);
  // Only commands starting "_FE" get "INF12" sent before them; that reply is not looked at.
  const bool fe = StartsWith(command, "_FE");
  if (fe) terminal->SendCommand("INF12\r", timeoutMs);
  const TReply reply = terminal->SendCommand(command, timeoutMs);
  // An empty prompt means the controller did not answer.
  if (reply.Prompt.empty()) {
    NoReply(*terminal);
    return;
  }
  // A "?" prompt is the controller rejecting the command.
  if (reply.Prompt == "?") {
    SetStatus(kInvalidCommand + command);
    return;
  }
  // Only the reply's first line is kept; without a CRLF the whole text is.
  SetResult(reply.Text.substr(0, reply.Text.find("\r\n")));
  // A plain command that got an answer ends with an empty status.
  if (!fe) {
    SetStatus("");
    return;
  }
  const TReply info = terminal->SendCommand("~", kFeReplyTimeoutMs);
  if (info.Prompt.empty()) {
    NoReply(*terminal);
    return;
  }
  if (info.Prompt == "?") {
    // "INF0" goes out even when the follow-up is rejected, as it does after a successful one.
    terminal->SendCommand("INF0\r", timeoutMs);
    SetStatus(kInvalidCommand + command);
    return;
  }
  // The fifth character of the command as sent; "_FE\r" has only four, so the letter is '\0' and
  // the status below becomes an empty string.
  const char letter = command.size() >= 5 ? command[4] : '\0';
  const bool values = letter == 'Z' || letter == 'L' || letter == 'B';
  std::string result;
  // For 'Z', 'L' or 'B' the result is fields 2 to 4 of the text split at '=', each cut at its
  // first blank and each followed by '@', as "a@b@c@".
  if (values) {
    for (int k = 2; k <= 4; ++k) result += CutAtBlank(ExtractField(info.Text, "=", k)) + "@";
  } else {
    result = CutAtBlank(ExtractField(info.Text, "(", 2));
  }
  SetResult(result);
  // A carriage return with no wait, then "INF0", after the result is stored.
  terminal->SendCommand("\r", 0);
  terminal->SendCommand("INF0\r", timeoutMs);
  // The status repeats the values, or holds the letter alone.
  SetStatus(values ? result : std::string(letter == '\0' ? 0 : 1, letter));
}

bool TDdeServer::Refused(TTerminal& terminal) {
  // An empty CommandRefusal means the command went out.
  if (terminal.CommandRefusal.empty()) return false;
  SetResult("");
  SetStatus("ERROR: " + terminal.CommandRefusal);
  return true;
}

void TDdeServer::NoReply(TTerminal& terminal) {
  // A command the link could not carry was never sent: that is the error,
  // not the controller's silence.
  if (Refused(terminal)) return;
  SetResult("");
  // A reply cut off by its bounds says which; silence says nothing.
  const TConnection* link = terminal.Link();
  if (link != nullptr && !link->ReadLimitNote.empty()) {
    SetStatus("ERROR: " + link->ReadLimitNote);
  } else {
    SetStatus(kNoReply);
  }
}

void TDdeServer::SendMoveCommand(const std::string& name, std::string command) {
  TTerminal* terminal = TerminalFor(name);
  if (terminal == nullptr) return;
  command += '\r';
  // The move command is sent without waiting; completion is found by polling below.
  const TReply reply = terminal->SendCommand(command, 0);
  // A motion that never started must not be waited for as if it ran.
  if (Refused(*terminal)) return;
  if (reply.Prompt == "?") {
    SetStatus(kInvalidCommand + command);
    return;
  }
  // Homing is never aborted by the servo-off bits.
  const bool homing = StartsWith(command, "HOM");
  const std::int64_t start = TickCount();
  for (;;) {
    // Each poll is followed by ProcessEvents, so windows and the bus stay served during the wait.
    const TReply status = terminal->SendCommand("STA\r", 0);
    Host().ProcessEvents();
    const unsigned word = StatusWord(status.Text);
    if (!homing && (word & kServoOffBits) != 0) {
      SetStatus("ERROR: Servo off.");
      return;
    }
    // The result is the last status text and the status its prompt, whether the motion stopped or
    // the limit ran out.
    if ((word & kMovingBit) == 0 || ElapsedTicks(start) > MotionLimitMs) {
      SetResult(status.Text);
      SetStatus(status.Prompt);
      return;
    }
  }
}

void TDdeServer::SendMoveBreak(const std::string& name, std::string command) {
  TTerminal* terminal = TerminalFor(name);
  if (terminal == nullptr) return;
  command += '\r';
  terminal->SendCommand(command, 0);
  if (Refused(*terminal)) return;
  // The status stays this error unless the servo-off bits are seen, which covers the limit running
  // out and an offline terminal.
  SetStatus("ERROR: Unknown error.");
  const std::int64_t start = TickCount();
  TReply status;
  for (;;) {
    status = terminal->SendCommand("STA\r", 0);
    Host().ProcessEvents();
    if ((StatusWord(status.Text) & kServoOffBits) != 0) break;
    if (ElapsedTicks(start) > MotionLimitMs) break;
    // An offline terminal sends nothing and answers at once: asking again
    // would only spin until the limit.
    if (terminal->Offline) break;
  }
  SetResult(status.Text);
  // Only a break that reached servo off sets the status to the prompt.
  if ((StatusWord(status.Text) & kServoOffBits) != 0) SetStatus(status.Prompt);
}

}  // namespace rr
