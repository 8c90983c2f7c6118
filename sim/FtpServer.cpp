#include "sim/FtpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <vector>

#include "common/Utils.h"

namespace rr::sim {

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kStartMs = 10000;
constexpr int kStopMs = 2000;
// What the server logs once it listens; the port it reports is the real
// one, also when it picked it itself.
constexpr const char* kListening = "starting FTP server on 127.0.0.1:";

int MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

[[noreturn]] void Fail(const std::string& why) {
  throw std::runtime_error(
      "cannot start the FTP server (python3-pyftpdlib; --no-ftp runs without it): " + why);
}

// The client asks for "/home/kernel/<name>" while the server's root is the
// store itself: "home/kernel" leads back to it. The server refuses every
// path that resolves outside its root, so a link from elsewhere to the
// store would not do; a link inside it, back to it, does.
void PrepareRoot(const std::string& store) {
  const std::string home = store + "/home";
  if (::mkdir(home.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + home);
  struct stat st {};
  if (::lstat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(home + " is in the way");
  const std::string kernel = home + "/kernel";
  if (::symlink("..", kernel.c_str()) != 0 && errno != EEXIST) Fail("symlink " + kernel);
  char target[8] = {};
  const ssize_t n = ::readlink(kernel.c_str(), target, sizeof target - 1);
  if (n != 2 || std::string(target) != "..") Fail(kernel + " is in the way");
}

}  // namespace

TFtpServer::TFtpServer(const std::string& storeFolder, int port) {
  if (port < 0 || port > 65535) throw std::invalid_argument("invalid FTP port");
  PrepareRoot(storeFolder);

  // Everything the child needs is built before fork: after it, the child
  // may only make async-signal-safe calls.
  std::vector<std::string> args = {
      "python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port),
      "-w",      "-d", storeFolder, "-u", kUser,       "-P", kPassword};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Debian's package installs the module for the system interpreter, which
  // need not be the first python3 on the PATH.
  const char* systemPython = "/usr/bin/python3";

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe2");
  log_.Reset(pipeFds[0]);
  TUniqueFd logWrite(pipeFds[1]);
  TUniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devNull.Valid()) Fail("open /dev/null");
  sigset_t none;
  sigemptyset(&none);
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // Should we die without stopping it, it goes too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // The signals our loop takes through a descriptor are blocked here;
    // the child must see them again.
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(devNull.Get(), 0);
    // Our standard output answers the control channel: not a byte from
    // the child may reach it.
    ::dup2(devNull.Get(), 1);
    ::dup2(logWrite.Get(), 2);
    ::close_range(3, UINT_MAX, 0);
    ::execv(systemPython, argv.data());
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  logWrite.Reset();
  pidFd_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));

  std::string log;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(kStartMs);
  for (;;) {
    const std::size_t at = log.find(kListening);
    if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
      const std::string rest = log.substr(at + std::char_traits<char>::length(kListening));
      if (TryStrToInt(ExtractField(rest, ",", 1), port_) && port_ > 0) break;
    }
    pollfd ready{log_.Get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, MsLeft(deadline));
    if (polled < 0 && errno == EINTR) continue;
    char buffer[1024];
    const ssize_t n = polled > 0 ? ::read(log_.Get(), buffer, sizeof buffer) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Stop();
      const std::string said = Trim(log);
      Fail(polled == 0 ? "it did not listen within 10 s"
                       : "python3 -m pyftpdlib ended" + (said.empty() ? "" : ": " + said));
    }
    log.append(buffer, static_cast<std::size_t>(n));
  }
  const int flags = ::fcntl(log_.Get(), F_GETFL);
  ::fcntl(log_.Get(), F_SETFL, flags | O_NONBLOCK);
}

TFtpServer::~TFtpServer() { Stop(); }

bool TFtpServer::DrainLog() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(log_.Get(), buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Closed: polling it again would only report the hang-up over and over.
    log_.Reset();
    return false;
  }
}

void TFtpServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int polled = 0;
  if (pidFd_.Valid()) {
    pollfd ended{pidFd_.Get(), POLLIN, 0};
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(kStopMs);
    do {
      polled = ::poll(&ended, 1, MsLeft(deadline));
    } while (polled < 0 && errno == EINTR);
  }
  if (polled <= 0) ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  pidFd_.Reset();
}

}  // namespace rr::sim
