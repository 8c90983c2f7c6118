// A controller that floods a terminal window: 100,000 lines of 80
// characters sent as fast as loopback TCP carries them into a terminal
// window (with its 1,000-line trim), against the same lines appended to a
// bare QPlainTextEdit in one batch. Printed: the time to absorb them, the
// peak memory (VmHWM) and the memory after, and the longest gap between
// two ticks of a 10 ms timer meanwhile, which stands for how long the
// window would not have answered the user.
//
// The sending side is a small stand-in for the controller in a child
// process: it answers the terminal's prompt requests with ">" and, when
// told, writes the whole flood in one go, blocking as the socket fills.
//
//   REZEDAD_BENCH_FLOOD_LINES           lines (default 100000)
//   REZEDAD_BENCH_FLOOD_LIMIT_SECONDS   the longest the terminal gets (default 120);
//                                       when it runs out, the share absorbed and
//                                       the time all would take at that rate
//   REZEDAD_BENCH_QUICK                 any value but 0: a 20 s limit
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "Measure.h"
#include "UiBench.h"
#include "support/TempDir.h"
#include "terminal/ui/TerminalForm.h"

namespace {

using rr::bench::Clock;
using rr::bench::Seconds;

constexpr std::size_t kLineLength = 80;

// Line `n` (from 1): its number, then letters up to 80 characters.
std::string FloodLine(int n) {
  char head[16];
  std::snprintf(head, sizeof head, "L%06d ", n);
  std::string line = head;
  for (std::size_t i = line.size(); i < kLineLength; ++i) line += static_cast<char>('a' + i % 26);
  return line;
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The controller's side, in the child: one client, prompts for its line
// ends, the flood on request. Ends when the parent's end of `control`
// closes or the client goes.
void ServeFlood(int listener, int control, int lines) {
  std::string flood;
  flood.reserve(static_cast<std::size_t>(lines) * (kLineLength + 2));
  for (int n = 1; n <= lines; ++n) flood += FloodLine(n) + "\r\n";
  const int client = ::accept(listener, nullptr, nullptr);
  if (client < 0) return;
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {control, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      char buffer[256];
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\r' && !SendAll(client, ">")) return;
      }
    }
    if (fds[1].revents != 0) {
      char request = 0;
      if (::read(control, &request, 1) != 1) return;
      if (!SendAll(client, flood)) return;
    }
  }
}

class TFloodPeer {
 public:
  explicit TFloodPeer(int lines) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int control[2];
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
      throw std::runtime_error("cannot set up the flooding peer");
    }
    port_ = ntohs(a.sin_port);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(control[0]);
      ServeFlood(listener, control[1], lines);
      ::_exit(0);
    }
    ::close(listener);
    ::close(control[1]);
    control_ = control[0];
  }
  ~TFloodPeer() { Stop(); }
  TFloodPeer(const TFloodPeer&) = delete;
  TFloodPeer& operator=(const TFloodPeer&) = delete;

  int Port() const { return port_; }
  bool Start() const { return ::write(control_, "g", 1) == 1; }
  void Stop() {
    if (pid_ <= 0) return;
    ::close(control_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  int port_ = 0;
};

// The highest line number the last lines of the view show whole, or 0.
int LastLineShown(const QPlainTextEdit& view) {
  int highest = 0;
  QTextBlock block = view.document()->lastBlock();
  for (int i = 0; i < 3 && block.isValid(); ++i, block = block.previous()) {
    const QString text = block.text();
    if (text.size() != static_cast<int>(kLineLength) || !text.startsWith(QLatin1Char('L')))
      continue;
    bool ok = false;
    const int n = text.mid(1, 6).toInt(&ok);
    if (ok && text == QString::fromLatin1(FloodLine(n))) highest = std::max(highest, n);
  }
  return highest;
}

double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const int lines = static_cast<int>(rr::bench::Knob("REZEDAD_BENCH_FLOOD_LINES", 100000, 100000));
  const double limit = rr::bench::Knob("REZEDAD_BENCH_FLOOD_LIMIT_SECONDS", 120, 20);
  // Before Qt starts any thread: the peer is a plain fork.
  TFloodPeer peer(lines);

  rr::bench::UseOffscreenPlatform();
  rr::TApplication app(argc, argv);
  rr::bench::TBenchHost host;
  rr::test::TTempDir dir;
  auto form = rr::bench::ShowMainForm(host, dir.Path());
  rr::TTerminalForm* terminal = form->CreateTerminal();
  if (!terminal->Connect("Flood", "TCP/IP,127.0.0.1," + std::to_string(peer.Port()), false)) {
    std::fprintf(stderr, "the flooding peer did not answer\n");
    return 1;
  }
  rr::bench::RunEventLoopFor(500);
  QPlainTextEdit& view = *terminal->OutputView();

  // The flood into the terminal window. The 10 ms timer measures the gaps
  // and looks whether the last line has arrived.
  const long before = rr::bench::StatusKiB("VmRSS");
  const bool peakReset = rr::bench::ResetPeakMemory();
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  Clock::time_point start;
  Clock::time_point lastTick;
  Clock::time_point end;
  double longestGap = 0;
  int absorbed = 0;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    const auto now = Clock::now();
    longestGap = std::max(longestGap, Seconds(now - lastTick));
    lastTick = now;
    absorbed = std::max(absorbed, LastLineShown(view));
    if (absorbed == lines || Seconds(now - start) >= limit) {
      end = now;
      loop.quit();
    }
  });
  start = Clock::now();
  lastTick = start;
  if (!peer.Start()) return 1;
  tick.start(10);
  loop.exec();
  tick.stop();
  const double elapsed = Seconds(end - start);
  const long peak = rr::bench::StatusKiB("VmHWM");
  const long after = rr::bench::StatusKiB("VmRSS");
  peer.Stop();
  host.SetConfiguration(nullptr);
  form.reset();

  // The same lines into a bare text view at once.
  QString text;
  text.reserve(lines * static_cast<int>(kLineLength + 1));
  for (int n = 1; n <= lines; ++n) {
    if (n > 1) text += QLatin1Char('\n');
    text += QString::fromLatin1(FloodLine(n));
  }
  QPlainTextEdit bare;
  bare.resize(760, 480);
  bare.show();
  QCoreApplication::processEvents();
  const long bareBefore = rr::bench::StatusKiB("VmRSS");
  rr::bench::ResetPeakMemory();
  const auto b0 = Clock::now();
  bare.appendPlainText(text);
  QCoreApplication::processEvents();
  const double bareSeconds = Seconds(Clock::now() - b0);
  const long barePeak = rr::bench::StatusKiB("VmHWM");
  const long bareAfter = rr::bench::StatusKiB("VmRSS");

  std::printf("flood: %d lines of %zu characters into a terminal window\n", lines, kLineLength);
  if (absorbed == lines) {
    std::printf(
        "  time to absorb     %8.3f s, bare QPlainTextEdit in one batch %.3f s,"
        " ratio %.1f\n",
        elapsed, bareSeconds, elapsed / bareSeconds);
  } else {
    const double projected = absorbed > 0 ? elapsed * lines / absorbed : NAN;
    std::printf(
        "  time to absorb     not within %.0f s: %d of %d lines shown; all would take"
        " %.0f s at that rate, bare QPlainTextEdit in one batch %.3f s, ratio %.0f"
        " (projected)\n",
        elapsed, absorbed, lines, projected, bareSeconds, projected / bareSeconds);
  }
  std::printf("  longest gap between 10 ms timer ticks %8.1f ms (goal < 100 ms)\n",
              longestGap * 1e3);
  std::printf("  memory             %.1f MiB before, peak %.1f MiB%s, %.1f MiB after\n",
              MiB(before), MiB(peak), peakReset ? "" : " (since start)", MiB(after));
  std::printf("  bare view memory   %.1f MiB before, peak %.1f MiB, %.1f MiB after (reference)\n",
              MiB(bareBefore), MiB(barePeak), MiB(bareAfter));
  return 0;
}
