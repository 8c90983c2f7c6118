// XModem receive: a 256 KiB file from lrzsz's sx into our receiver (the
// serial link on a pseudo-terminal) against sx into lrzsz's rx on the same
// pseudo-terminal, and the CPU time our receiver takes. A second part runs
// both over a socket pair, where rx's tty flushes have nothing to act on.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/FileUtil.h"
#include "common/Host.h"
#include "link/RS232Connection.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/SocketLink.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = 256 * 1024;
constexpr int kRounds = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A peer program with standard input and output on `fd`; killed when the

// A link that notes when it first wrote: our receiver's first NAK, the end
// of its wait for a quiet line.
template <class TBase>
class TStamped : public TBase {
 public:
  using TBase::TBase;
  bool WriteBytes(std::string_view text) override {
    if (!firstWrite) firstWrite = Clock::now();
    return TBase::WriteBytes(text);
  }
  std::optional<Clock::time_point> firstWrite;
};

struct TResult {
  double wall = 0;      // from starting sx until the receiver has the whole file
  double transfer = 0;  // the same without the receiver's fixed waits
  double cpu = 0;       // our receiver only
  bool ok = false;
};

struct TSetup {
  std::string sx;
  std::string rx;
  rr::test::TTempDir dir;
  std::string expected;  // the file as a receiver stores it
};

bool Stored(const TSetup& s, const std::string& name) {
  std::string got;
  return rr::ReadWholeFile(s.dir.File(name), got) && got == s.expected;
}

template <class TLink>
TResult Ours(const TSetup& s, TStamped<TLink>& link, int senderFd) {
  TResult r;
  link.firstWrite.reset();
  const auto t0 = Clock::now();
  rr::test::TPeerProcess sender({s.sx, "--xmodem", "big.bin"}, senderFd, s.dir.Path());
  const double cpu0 = CpuSeconds();
  const int code = link.ReceiveFile("big.bin", s.dir.File("ours.bin"));
  r.cpu = CpuSeconds() - cpu0;
  const auto t1 = Clock::now();
  r.wall = Seconds(t1 - t0);
  r.transfer = link.firstWrite ? Seconds(t1 - *link.firstWrite) : r.wall;
  r.ok = code == 0 && sender.Wait(5000) == 0 && Stored(s, "ours.bin");
  return r;
}

TResult Baseline(const TSetup& s, int senderFd, int receiverFd) {
  TResult r;
  ::unlink(s.dir.File("rx.bin").c_str());
  const auto t0 = Clock::now();
  rr::test::TPeerProcess receiver({s.rx, "--xmodem", "rx.bin"}, receiverFd, s.dir.Path());
  rr::test::TPeerProcess sender({s.sx, "--xmodem", "big.bin"}, senderFd, s.dir.Path());
  r.ok = receiver.Wait(120000) == 0;
  r.wall = Seconds(Clock::now() - t0);
  // rx waits a second after EOT to be sure it was no line noise.
  r.transfer = r.wall - 1.0;
  r.ok = r.ok && Stored(s, "rx.bin");
  // sx may still wait for an ACK that rx's exit flush threw away.
  sender.Wait(200);
  return r;
}

void Report(const char* title, const std::vector<TResult>& ours,
            const std::vector<TResult>& baseline) {
  std::vector<double> ourWall;
  std::vector<double> ourCpu;
  std::vector<double> ourTransfer;
  std::vector<double> baseWall;
  std::vector<double> baseTransfer;
  int failures = 0;
  for (const auto& r : ours) {
    ourWall.push_back(r.wall);
    ourTransfer.push_back(r.transfer);
    ourCpu.push_back(r.cpu);
    failures += r.ok ? 0 : 1;
  }
  for (const auto& r : baseline) {
    baseWall.push_back(r.wall);
    baseTransfer.push_back(r.transfer);
    failures += r.ok ? 0 : 1;
  }
  std::printf("%s\n", title);
  std::printf("          wall time              without fixed waits\n");
  std::printf("  round   sx->ours    sx->rx     sx->ours    sx->rx\n");
  for (std::size_t i = 0; i < ours.size(); ++i) {
    std::printf("  %5zu  %7.3f s  %7.3f s   %7.3f s  %7.3f s\n", i + 1, ours[i].wall,
                baseline[i].wall, ours[i].transfer, baseline[i].transfer);
  }
  std::printf("  median  %7.3f s  %7.3f s   %7.3f s  %7.3f s%s\n", Median(ourWall),
              Median(baseWall), Median(ourTransfer), Median(baseTransfer),
              failures ? "  SOME TRANSFERS FAILED" : "");
  std::printf("  ratio of medians: wall %.3f (goal <= 1.5), without fixed waits %.3f\n",
              Median(ourWall) / Median(baseWall), Median(ourTransfer) / Median(baseTransfer));
  std::printf("  our receiver's CPU: median %.3f s = %.1f %% of its wall time\n", Median(ourCpu),
              100.0 * Median(ourCpu) / Median(ourWall));
}

}  // namespace

int main() {
  TSetup s;
  s.sx = rr::test::FindProgram("sx");
  s.rx = rr::test::FindProgram("rx");
  if (s.sx.empty() || s.rx.empty()) {
    std::fprintf(stderr, "lrzsz (sx, rx) is not installed\n");
    return 1;
  }
  std::string data(kFileSize, '\0');
  unsigned state = 1;
  for (char& c : data) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  s.dir.Write("big.bin", data);
  s.expected = data;  // a whole number of blocks: no padding

  bool allOk = true;
  {
    rr::test::TPtyPair pty;
    // sx reads and writes the master with plain blocking calls.
    ::fcntl(pty.Master(), F_SETFL, ::fcntl(pty.Master(), F_GETFL) & ~O_NONBLOCK);
    // rx's end, opened before our link claims the port for itself.
    const int slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    TStamped<rr::TRS232Connection> link;
    if (slave < 0 || !link.Open(pty.SlavePath() + ",115200")) {
      std::fprintf(stderr, "cannot open the pseudo-terminal\n");
      return 1;
    }
    std::vector<TResult> ours;
    std::vector<TResult> baseline;
    // Alternating rounds, so that drift of the machine hits both alike.
    for (int round = 0; round < kRounds; ++round) {
      ours.push_back(Ours(s, link, pty.Master()));
      baseline.push_back(Baseline(s, pty.Master(), slave));
      allOk = allOk && ours.back().ok && baseline.back().ok;
    }
    Report("256 KiB over a pseudo-terminal (our serial link)", ours, baseline);
    ::close(slave);
  }
  {
    std::vector<TResult> ours;
    std::vector<TResult> baseline;
    for (int round = 0; round < kRounds; ++round) {
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 1;
      {
        TStamped<rr::test::TSocketLink> link(ends[0]);
        ours.push_back(Ours(s, link, ends[1]));
      }
      ::close(ends[0]);
      ::close(ends[1]);
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 1;
      baseline.push_back(Baseline(s, ends[1], ends[0]));
      ::close(ends[0]);
      ::close(ends[1]);
      allOk = allOk && ours.back().ok && baseline.back().ok;
    }
    Report("256 KiB over a socket pair", ours, baseline);
  }
  std::printf(
      "fixed waits: ours 400 ms of quiet line before its first NAK (measured: the\n"
      "time from that NAK on is shown), rx 1 s after EOT before it acknowledges\n"
      "(subtracted). On the pseudo-terminal rx also flushes its input after every\n"
      "ACK and can lose the start of the next block to it; each loss costs it a\n"
      "time-out.\n");
  return allOk ? 0 : 1;
}
