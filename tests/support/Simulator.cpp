/*
 * Runs the controller simulator as a child process and talks to it over two pipes. Commands go one
 * per line to its standard input, and answers come back line by line from its standard output. The
 * constructor reads the first line to learn the TCP port and optional FTP port, or the pty path,
 * and the presets are built from these. Query and Control send a command and wait for one answer
 * line. Finish closes the input, waits on a pidfd for the child to end, and kills it once the
 * limit passes.
 */
#include "support/Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <stdexcept>

#include "common/Utils.h"

#ifndef REZEDAD_SIM_PATH
#error "REZEDAD_SIM_PATH must name the simulator program"
#endif

namespace rr::test {

namespace {

using TClock = std::chrono::steady_clock;

// Real-time limits in milliseconds: for the first line after start, for each answer, and for the
// child to exit by itself.
constexpr int kStartMs = 10000;
constexpr int kAnswerMs = 5000;
constexpr int kExitMs = 2000;

// Rounds up, so 0.4 ms left gives a 1 ms poll instead of 0, which would not wait at all. A
// deadline that has passed gives 0.
int MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Writes all of `text` to a pipe. A simulator that died must show up as a
// failed command, not kill the test run with SIGPIPE; the signal is held
// back around the write rather than ignored for the whole process, so code
// under test still meets SIGPIPE as the real program would.
bool WriteToPipe(int fd, const std::string& text) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);

  bool ok = true;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      if (errno == EPIPE) {
        const timespec noWait{};
        // Takes the SIGPIPE left pending by the failed write, without waiting, so it is not
        // delivered once the old mask comes back.
        sigtimedwait(&pipeSignal, nullptr, &noWait);
      }
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

}  // namespace

TSimulator::TSimulator(TTransport transport, const std::vector<std::string>& options) {
  std::vector<std::string> args = {REZEDAD_SIM_PATH};
  if (transport == TTransport::Pty) {
    args.push_back("--pty");
  } else {
    // The real port is read back from the simulator's first line.
    args.insert(args.end(), {"--tcp", "0"});
  }
  args.insert(args.end(), options.begin(), options.end());
  // Built before fork: the child may only make async-signal-safe calls.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  sim::TUniqueFd inputRead(input[0]);
  toChild_.Reset(input[1]);
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  fromChild_.Reset(output[0]);
  sim::TUniqueFd outputWrite(output[1]);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(inputRead.Get(), 0);
    ::dup2(outputWrite.Get(), 1);
    // Descriptors of the test (sockets, other simulators' pipes) must not
    // live on in the child, or their peers would never see them close.
    ::close_range(3, UINT_MAX, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent drops its copies of the child's pipe ends. That is what lets closing toChild_ in
  // Finish reach the child as end of input.
  inputRead.Reset();
  outputWrite.Reset();
  // Through syscall(): the glibc 2.36 header declares pidfd_open without C
  // linkage, so C++ cannot link against it.
  pidFd_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));

  // With no pidfd, Finish cannot wait with a limit: it kills the child at once and reaps it.
  if (!pidFd_.Valid()) {
    Finish();
    throw std::runtime_error("pidfd_open failed");
  }

  // Silence for 10 s or closed output gives "(nothing)". That matches neither form below, so it
  // ends in the throw.
  const std::string line = ReadLine(kStartMs).value_or("(nothing)");
  const std::string tcp = "LISTENING TCP ";
  const std::string pty = "LISTENING PTY ";
  // "LISTENING TCP <port>" or "LISTENING TCP <port> FTP <ftp port>".
  if (line.rfind(tcp, 0) == 0 && TryStrToInt(ExtractField(line, " ", 3), port_) && port_ > 0) {
    const std::string ftp = ExtractField(line, " ", 5);
    // "LISTENING TCP 40123" has no "FTP" field, so the start succeeds with ftpPort_ at 0.
    // "LISTENING TCP 40123 FTP 40124" sets both ports. An FTP port that does not parse falls
    // through to the failure.
    if (ExtractField(line, " ", 4) != "FTP" || (TryStrToInt(ftp, ftpPort_) && ftpPort_ > 0)) {
      return;
    }
  }
  if (line.rfind(pty, 0) == 0 && line.size() > pty.size()) {
    // Everything after the prefix is the slave path, such as "/dev/pts/7".
    ptyPath_ = line.substr(pty.size());
    return;
  }
  Finish();
  throw std::runtime_error("simulator did not start: " + line);
}

TSimulator::~TSimulator() { Finish(); }

std::string TSimulator::TcpPreset() const {
  const std::string preset = "TCP/IP,127.0.0.1," + std::to_string(port_);
  return ftpPort_ > 0 ? preset + "," + std::to_string(ftpPort_) : preset;
}

std::string TSimulator::SecsiTcpPreset() const {
  return "SECSI,TCP/IP,127.0.0.1," + std::to_string(port_);
}

std::string TSimulator::SerialPreset(int baud) const {
  return ptyPath_ + "," + std::to_string(baud) + ",8,1";
}

std::string TSimulator::SecsiSerialPreset(int baud) const { return "SECSI," + SerialPreset(baud); }

// A failed query gives an empty string; LastAnswer holds the reason.
std::string TSimulator::StorePath() { return Query("store").value_or(std::string()); }

std::optional<std::string> TSimulator::ReadLine(int timeoutMs) {
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Bytes after the first newline stay in received_ for the next call, so a read that brings
    // several lines loses none.
    const std::size_t end = received_.find('\n');
    if (end != std::string::npos) {
      std::string line = received_.substr(0, end);
      received_.erase(0, end + 1);
      return line;
    }
    pollfd ready{fromChild_.Get(), POLLIN, 0};
    // Each poll gets only the time that is left, so repeated partial reads together stay within
    // timeoutMs.
    const int polled = ::poll(&ready, 1, MsLeft(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char buffer[512];
    const ssize_t n = ::read(fromChild_.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file means the child closed its output, so no line is returned.
    if (n <= 0) return std::nullopt;
    received_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> TSimulator::Query(const std::string& command) {
  // Cleared first, so an answer from an earlier command is never reported for this one.
  lastAnswer_.clear();
  // A finished simulator, or a write that fails on a closed pipe, sets a placeholder answer
  // without waiting for a reply.
  if (pid_ <= 0 || !WriteToPipe(toChild_.Get(), command + "\n")) {
    lastAnswer_ = "(simulator not running)";
    return std::nullopt;
  }
  const std::optional<std::string> answer = ReadLine(kAnswerMs);
  if (!answer) {
    lastAnswer_ = "(no answer)";
    return std::nullopt;
  }
  lastAnswer_ = *answer;
  // "OK" gives an empty value and "OK 5000" gives "5000". Anything else, such as "ERROR ...",
  // gives nullopt, and the line stays in LastAnswer.
  if (lastAnswer_ == "OK") return std::string();
  if (lastAnswer_.rfind("OK ", 0) == 0) return lastAnswer_.substr(3);
  return std::nullopt;
}

bool TSimulator::Control(const std::string& command) { return Query(command).has_value(); }

int TSimulator::Finish() {
  // A second call returns -1 at once, for example the destructor after an explicit Finish.
  if (pid_ <= 0) return -1;
  // Closing the input is the request to stop; the pidfd becomes readable when the child exits.
  toChild_.Reset();
  pollfd ended{pidFd_.Get(), POLLIN, 0};
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(kExitMs);
  int polled = 0;
  do {
    polled = pidFd_.Valid() ? ::poll(&ended, 1, MsLeft(deadline)) : 0;
  } while (polled < 0 && errno == EINTR);
  // A timeout (0) or a poll error counts as the child not ending by itself.
  const bool killed = polled <= 0;
  if (killed) ::kill(pid_, SIGKILL);
  int status = 0;
  // The child is reaped in both cases, retrying after signals, so no zombie stays behind.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  fromChild_.Reset();
  pidFd_.Reset();
  // Killed, or ended by a signal, both report -1; otherwise the result is the child's own exit
  // code.
  if (killed || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace rr::test
