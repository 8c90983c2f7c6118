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
#include "support/PtyPair.h"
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

std::string FindProgram(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string candidate = folder + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A peer program with standard input and output on `fd`; killed when the
// object goes unless it ended before.
class TPeer {
 public:
  TPeer(const std::vector<std::string>& argv, int fd, const std::string& folder) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fd, 0);
    ::posix_spawn_file_actions_adddup2(&actions, fd, 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ~TPeer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  // True when it ended within `realMs` with status 0.
  bool Wait(int realMs) {
    for (int waited = 0; pid_ > 0; waited += 5) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      if (waited >= realMs) break;
      ::poll(nullptr, 0, 5);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// Our end of a socket pair as a link.
class TSocketLink : public rr::TConnection {
 public:
  explicit TSocketLink(int fd) : fd_(fd) {}
  bool Write(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n > 0) {
        text.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        rr::PollFd(fd_, POLLOUT, 100);
      } else {
        return false;
      }
    }
    return true;
  }
  std::string Read(bool single) override {
    if (taken_ == buffer_.size()) {
      char chunk[1024];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) return {};
      buffer_.assign(chunk, static_cast<std::size_t>(n));
      taken_ = 0;
    }
    const std::size_t count = single ? 1 : buffer_.size() - taken_;
    std::string out = buffer_.substr(taken_, count);
    taken_ += count;
    return out;
  }
  int WaitHandle() const override { return fd_; }
  void WaitForInput(int ms) override {
    if (taken_ == buffer_.size()) TConnection::WaitForInput(ms);
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t taken_ = 0;
};

// A link that notes when it first wrote: our receiver's first NAK, the end
// of its wait for a quiet line.
template <class TBase>
class TStamped : public TBase {
 public:
  using TBase::TBase;
  bool Write(std::string_view text) override {
    if (!firstWrite) firstWrite = Clock::now();
    return TBase::Write(text);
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
  TPeer sender({s.sx, "--xmodem", "big.bin"}, senderFd, s.dir.Path());
  const double cpu0 = CpuSeconds();
  const int code = link.ReceiveFile("big.bin", s.dir.File("ours.bin"));
  r.cpu = CpuSeconds() - cpu0;
  const auto t1 = Clock::now();
  r.wall = Seconds(t1 - t0);
  r.transfer = link.firstWrite ? Seconds(t1 - *link.firstWrite) : r.wall;
  r.ok = code == 0 && sender.Wait(5000) && Stored(s, "ours.bin");
  return r;
}

TResult Baseline(const TSetup& s, int senderFd, int receiverFd) {
  TResult r;
  ::unlink(s.dir.File("rx.bin").c_str());
  const auto t0 = Clock::now();
  TPeer receiver({s.rx, "--xmodem", "rx.bin"}, receiverFd, s.dir.Path());
  TPeer sender({s.sx, "--xmodem", "big.bin"}, senderFd, s.dir.Path());
  r.ok = receiver.Wait(120000);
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
  s.sx = FindProgram("sx");
  s.rx = FindProgram("rx");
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
        TStamped<TSocketLink> link(ends[0]);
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
