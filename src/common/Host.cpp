/*
 * Supplies the process-wide host and the monotonic clock behind it. Host() returns whatever
 * SetHost installed, or else a headless host built on first use, so core code can always call it.
 * The headless host writes messages to standard error, answers with the first button offered and
 * cancels every input box. TSteadyClock reads milliseconds from std::chrono::steady_clock and
 * waits through poll(2), the same call PollFd makes.
 */
#include "common/Host.h"

#include <poll.h>

#include <chrono>
#include <cstdio>

namespace rr {

namespace {

THeadlessHost& Headless() {
  static THeadlessHost host;
  return host;
}

// Null means no host is installed, and Host() then falls back to the headless one.
THost* installed = nullptr;

// The order in which buttons stand in a box, left to right.
constexpr TMsgButton kButtonOrder[] = {mbOK,    mbYes,    mbNo,  mbCancel,  mbAbort,
                                       mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll};

}  // namespace

const char* ButtonName(TMsgButton button) {
  switch (button) {
    case mbOK:
      return "OK";
    case mbCancel:
      return "Cancel";
    case mbYes:
      return "Yes";
    case mbNo:
      return "No";
    case mbAbort:
      return "Abort";
    case mbRetry:
      return "Retry";
    case mbIgnore:
      return "Ignore";
    case mbAll:
      return "All";
    case mbNoToAll:
      return "No to All";
    case mbYesToAll:
      return "Yes to All";
    case mbNone:
      break;
  }
  return "";
}

// The order comes from kButtonOrder, not from the bit values: mbOK | mbCancel gives mbOK, and mbNo
// | mbYes gives mbYes.
TMsgButton FirstButton(TMsgButtons buttons) {
  for (TMsgButton b : kButtonOrder) {
    if (buttons & b) return b;
  }
  return mbNone;
}

std::int64_t TSteadyClock::Now() {
  using namespace std::chrono;
  // The steady clock's epoch is unspecified, so only the difference between two readings means
  // anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TSteadyClock::Sleep(int ms) {
  if (ms <= 0) return;
  // poll with no descriptors: a plain sleep that an interrupted call ends
  // early, which the callers' loops absorb.
  ::poll(nullptr, 0, ms);
}

bool TSteadyClock::WaitFd(int fd, short events, int ms) { return PollFd(fd, events, ms); }

bool PollFd(int fd, short events, int ms) {
  // poll(2) treats a negative time-out as an endless wait, so this clamp keeps every wait bounded.
  if (ms < 0) ms = 0;
  if (fd < 0) {
    ::poll(nullptr, 0, ms);
    return false;
  }
  pollfd p{fd, events, 0};
  // poll always reports a hang-up or an error, whether or not they were asked for. Counting them
  // as ready lets a caller notice a closed link instead of waiting out the time-out.
  return ::poll(&p, 1, ms) > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

THost& Host() { return installed ? *installed : Headless(); }

THost* SetHost(THost* host) {
  // Returning the headless host rather than null means that passing back the returned pointer
  // restores the earlier state.
  THost* previous = installed ? installed : &Headless();
  installed = host;
  return previous;
}

TMsgButton THeadlessHost::MessageBox(const std::string& text, TMsgIcon /*icon*/,
                                     TMsgButtons buttons, const std::string& /*caption*/) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return FirstButton(buttons);
}

std::optional<std::string> THeadlessHost::InputBox(const std::string& /*caption*/,
                                                   const std::string& /*prompt*/,
                                                   const std::string& /*value*/) {
  return std::nullopt;
}

void THeadlessHost::ShowProgress(TTerminal* /*terminal*/, int /*total*/,
                                 const std::string& /*caption*/, int /*mode*/) {
  stepsDone_ = 0;
}

void THeadlessHost::HideProgress() {}

}  // namespace rr
