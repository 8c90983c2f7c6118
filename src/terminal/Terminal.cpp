#include "terminal/Terminal.h"

#include <algorithm>
#include <exception>

#include "common/Host.h"
#include "common/Utils.h"
#include "config/Configuration.h"

namespace rr {

namespace {

constexpr int kDefaultTimeoutMs = 8000;
constexpr std::size_t kMaxNameLength = 100;
constexpr int kMaxBytesPerPoll = 100;
constexpr int kOfflineAfterMs = 15000;
constexpr int kMinViewLines = 25;
constexpr int kAutoBaudRates[] = {38400, 9600, 300, 600, 1200, 2400, 4800, 19200, 57600, 115200};

// The text before the first "/": "TCP" for both network presets, empty for
// a preset without "/".
std::string BeforeSlash(const std::string& preset) {
  const auto slash = preset.find('/');
  return slash == std::string::npos ? std::string() : preset.substr(0, slash);
}

// The reply is what precedes the prompt, less the line end before it.
std::string ReplyBefore(const std::string& received, std::size_t promptPos) {
  return promptPos >= 2 ? received.substr(0, promptPos - 2) : std::string();
}

// Runs `f` when the scope ends, however it ends.
template <typename F>
class TScopeExit {
 public:
  explicit TScopeExit(F f) : f_(std::move(f)) {}
  ~TScopeExit() { f_(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F f_;
};

}  // namespace

TTerminal::TTerminal()
    : linkFactory_(CreateConnection), portLister_([] {
        const TConfiguration* config = Host().Configuration();
        return EnumSerialPorts(config ? config->SerialPortNames() : std::vector<std::string>{});
      }) {}

TTerminal::~TTerminal() = default;

bool TTerminal::IsPromptChar(char c) { return c == '#' || c == ':' || c == '>' || c == '?'; }

bool TTerminal::IsTCP() const { return Preset.compare(0, 6, "TCP/IP") == 0; }

void TTerminal::WriteLog(const std::string& text) {
  if (logSink_ && !text.empty()) logSink_(text);
}

void TTerminal::AddTraceLine(const std::string& line) {
  if (Trace && view_ != nullptr) view_->AddLine(line);
}

TReply TTerminal::SendCommand(const std::string& command, int timeoutMs) {
  TReply reply;
  CommandRefusal.clear();
  // A command into a running transfer would end it (and take its bytes for
  // a reply); the caller sees nothing sent, as for an open transaction.
  if (Offline || BusyDepth > 0 || TransferRunning()) return reply;
  // Nothing of it goes out, so no reply is missing: the terminal stays as
  // it is.
  if (RefuseUnsendable(command)) return reply;
  try {
    BeginTransaction(timeoutMs);
  } catch (...) {
    // Nothing in the wait throws on purpose; whatever did, the count above
    // was taken and must be given back.
  }
  TScopeExit end([this] { EndTransaction(); });
  try {
    const int timeout = timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs;
    std::string received;
    if (!Offline && link_) {
      link_->Write(command);
      WriteLog(command + "\n");
      received = link_->ReadUntil(timeout, false);
      WriteLog(received);
      ShowReadLimit();
    }
    // Any answer means whatever timed out before is over.
    TimedOut = received.empty();
    if (received.empty()) {
      Offline = true;
    } else if (const auto gt = received.find('>'); gt != std::string::npos) {
      reply.Text = ReplyBefore(received, gt);
      reply.Prompt = ">";
    } else {
      auto refused = received.find('?');
      if (refused == std::string::npos) refused = received.find('#');
      reply.Text = refused == std::string::npos ? std::string() : ReplyBefore(received, refused);
      reply.Prompt = "?";
    }
    if (Trace) {
      const std::string sent = command.empty() ? command : command.substr(0, command.size() - 1);
      AddTraceLine("S:" + sent + "     R:" + reply.Text + "       P:" + reply.Prompt);
    }
  } catch (...) {
    // A transaction never raises to its caller: an empty prompt says enough.
  }
  return reply;
}

void TTerminal::TrySendCommand(const std::string& command, int timeoutMs, std::string& reply,
                               std::string& prompt) {
  prompt.clear();
  if (Offline || PendingPrompts > 0 || BusyDepth > 0 || TransferRunning()) return;
  const TReply r = SendCommand(command, timeoutMs);
  reply = r.Text;
  prompt = r.Prompt;
}

void TTerminal::BeginTransaction(int timeoutMs) {
  const std::int64_t stamp = TickCount();
  ++BusyDepth;
  const int timeout = timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs;
  while (PendingPrompts > 0 && ElapsedTicks(stamp) < timeout) {
    Host().ProcessEvents();
    // The typed line's reply is still the display's to show: take it in
    // here, or the prompt that ends the wait could never be seen (the
    // 10 ms poll stands aside while a transaction is open).
    ShowAvailableInput();
    if (PendingPrompts == 0) break;
    const auto left = timeout - ElapsedTicks(stamp);
    if (link_) {
      link_->WaitForInput(static_cast<int>(std::clamp<std::int64_t>(left, 0, 5)));
    } else {
      Host().Clock().Sleep(static_cast<int>(std::clamp<std::int64_t>(left, 0, 5)));
    }
  }
  if (PendingPrompts > 0) {
    TimedOut = true;
    Offline = true;
  }
}

bool TTerminal::SendStop(int readMs) {
  if (!link_ || TransferRunning()) return false;
  if (!link_->Write("STP\r")) return false;
  link_->ReadUntil(readMs, true);
  return true;
}

bool TTerminal::RefuseUnsendable(const std::string& command) {
  CommandRefusal = link_ ? link_->WriteRefusal(command) : std::string();
  if (CommandRefusal.empty()) return false;
  AddViewLine("[" + CommandRefusal + "]");
  WriteLog("[" + CommandRefusal + "]\n");
  return true;
}

void TTerminal::ShowReadLimit() {
  if (link_ && !link_->ReadLimitNote.empty()) AddViewLine("[" + link_->ReadLimitNote + "]");
}

void TTerminal::EndTransaction() {
  if (BusyDepth > 0) --BusyDepth;
}

std::string TTerminal::ReadReply(int timeoutMs) {
  std::string received;
  if (TransferRunning()) return received;
  if (link_) {
    received = link_->ReadUntil(timeoutMs, true);
    ShowReadLimit();
  }
  AddTraceLine("S:[none]     R:" + received);
  return received;
}

bool TTerminal::PostCommand(const std::string& command) {
  // A line into a running transfer would break it (a carriage return where
  // the protocol expects its own bytes); it is not shown as sent either.
  CommandRefusal.clear();
  if (TransferRunning()) return false;
  // Not echoed as sent and not awaited: the view says why it stayed here.
  if (RefuseUnsendable(command)) return false;
  try {
    std::string echo = command;
    if (!echo.empty() && echo.back() == '\r') echo += '\n';
    if (view_ != nullptr) {
      std::string shown = echo;
      const bool newLine = !shown.empty() && shown.back() == '\n';
      while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
      view_->SetLastLine(view_->LastLine() + shown);
      if (newLine) view_->NewLine();
    }
    WriteLog(echo);
    CurrentLine.clear();
    CurrentLength = 0;
    PreviousLine.clear();
    LastActivity = TickCount();
    AwaitingReply = true;
    if (link_) link_->Write(command);
  } catch (...) {
    // A typed line that cannot go out shows as a missing reply.
  }
  return true;
}

void TTerminal::ShowIncoming() {
  std::string line = CurrentLine;
  if (PreviousLine.size() > static_cast<std::size_t>(CurrentLength)) {
    line += PreviousLine.substr(static_cast<std::size_t>(CurrentLength));
  }
  if (view_ != nullptr && view_->LastLine() != line) view_->SetLastLine(line);
}

void TTerminal::PollIncoming() {
  try {
    if (!DisplayEnabled) return;
    if (AwaitingReply && TickCounter % 4 == 0 && ElapsedTicks(LastActivity) > kOfflineAfterMs) {
      Offline = true;
      return;
    }
    if (BusyDepth >= 1) return;
    ShowAvailableInput();
  } catch (...) {
    // The poll runs every 10 ms; one bad moment must not stop it.
  }
}

bool TTerminal::TakesIncoming() const {
  return DisplayEnabled && BusyDepth < 1 && link_ && !link_->TransferRunning();
}

void TTerminal::ShowAvailableInput() {
  // The bytes of a running transfer are the transfer's.
  if (!link_ || link_->TransferRunning()) return;
  for (int n = 0; n < kMaxBytesPerPoll && link_->DataAvailable(); ++n) {
    const std::string byte = link_->Read(true);
    if (byte.empty()) continue;
    const char c = byte.front();
    if (c == '\n') {
      ShowIncoming();
      if (view_ != nullptr) view_->NewLine();
      CurrentLine.clear();
      CurrentLength = 0;
      PreviousLine.clear();
    } else if (c == '\r') {
      if (LastChar != '\r') {
        // Later characters overwrite the start of the line, as on a
        // character terminal.
        PreviousLine = CurrentLine;
        CurrentLine.clear();
        CurrentLength = 0;
        if (view_ != nullptr && view_->LastLine() != PreviousLine) view_->SetLastLine(PreviousLine);
      }
    } else {
      CurrentLine += c;
      ++CurrentLength;
      const bool prompt = IsPromptChar(c);
      if (prompt || TickCounter % 3 == 0) {
        ++TickCounter;
        AwaitingReply = false;
        // The controller speaks: it is there, and no longer timed out.
        Offline = false;
        TimedOut = false;
        LastActivity = TickCount();
        ShowIncoming();
      }
      if (prompt && PendingPrompts > 0) --PendingPrompts;
    }
    LastChar = c;
    WriteLog(byte);
  }
}

void TTerminal::StatusTick() {
  if (Offline) PendingPrompts = 0;
  ++TickCounter;
}

void TTerminal::CloseLink() {
  OperationBusy = true;
  Offline = true;
  if (link_) link_->Close();
  Host().Clock().Sleep(100);
}

bool TTerminal::Connect(const std::string& name, const std::string& preset, bool interactive) {
  // The running transfer is inside the link that a connect would free.
  if (TransferRunning()) return false;
  TerminalName = name.substr(0, kMaxNameLength);
  CancelRequested = false;
  TimedOut = false;
  Offline = false;
  OperationBusy = true;
  DisplayEnabled = true;

  // Cancel is offered only where it can end the wait: the TCP connect.
  Host().ShowProgress(this, 0, "Open port.", preset.compare(0, 6, "TCP/IP") == 0 ? 2 : -1);
  bool done = false;
  TScopeExit finish([this, &done] {
    if (!done) Offline = true;
    Host().HideProgress();
    OperationBusy = false;
  });

  // A serial controller is told its new line speed over the old link first.
  bool baudsAnnounced = false;
  const std::string newRate = ExtractField(preset, ",", 2);
  if (link_ && BeforeSlash(preset) != "TCP" && BeforeSlash(Preset) != "TCP" &&
      newRate != ExtractField(Preset, ",", 2)) {
    SendCommand("\r", 2000);
    if (!TimedOut) {
      link_->Write(".bauds " + newRate + "\r");
      baudsAnnounced = true;
    }
  }

  const std::string kind = ExtractField(preset, ",", 1);
  link_.reset();
  link_ = linkFactory_(kind);
  std::string found = preset;
  if (kind != "AUTO") {
    Offline = !link_->Open(kind == "SECSI" ? ExtractField(preset, ",", -2) : preset);
  } else {
    Offline = true;
    const auto ports = portLister_();
    for (const std::string& port : ports) {
      for (int rate : kAutoBaudRates) {
        found = port + "," + std::to_string(rate) + ",8,1";
        if (interactive) Host().SetProgressCaption("Testing port: " + found);
        Host().ProcessEvents();
        if (!link_->Open(found)) break;  // no such port: the next one
        link_->Write("\r");
        if (!link_->ReadUntil(100, false).empty()) {
          Offline = false;
          break;
        }
      }
      if (!Offline) break;
    }
  }
  done = true;

  TimedOut = Offline;
  Preset = found.substr(0, kMaxNameLength);
  // The box goes on top of the window, not behind the progress dialog.
  if (Offline && interactive) {
    Host().HideProgress();
    Host().Warning(kNoConnectionMessage);
  }
  if (!Offline) {
    if (baudsAnnounced) SendCommand("SVP1\r", 0);
    Offline = Offline || TimedOut;
    if (Offline && interactive) {
      Host().HideProgress();
      Host().Warning(kNoConnectionMessage);
    }
  }
  const bool online = !Offline;

  // Wakes the controller's prompt; a failure here shows in Offline only.
  Delay(100);
  SendCommand("\r", 2000);

  if (view_ != nullptr && view_->LineCount() < kMinViewLines) {
    view_->InsertEmptyLinesAtTop(kMinViewLines - view_->LineCount());
  }
  return online;
}

}  // namespace rr
