#include "support/FtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <stdexcept>

namespace rr::test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kCommandLimit = std::chrono::seconds(5);

// The package lives with the system's interpreter; a "python3" earlier on
// the PATH (a virtual environment, pyenv) may not have it.
std::string Interpreter() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool AcceptsConnections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

TFtpServer::TFtpServer(const std::string& user, const std::string& password)
    : store_(root_.Path() + "home/kernel/") {
  std::filesystem::create_directories(store_);

  // Built before fork: the child may only make async-signal-safe calls.
  std::vector<std::string> args = {Interpreter(), "-m", "pyftpdlib",
                                   // Only the loopback address, on a port the system picks.
                                   "-i", "127.0.0.1", "-p", "0", "-w", "-d", root_.Path(), "-u",
                                   user, "-P", password,
                                   // Logs every command received.
                                   "-D"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(nothing, 0);
    ::dup2(pipeEnds[1], 1);
    ::dup2(pipeEnds[1], 2);
    // Descriptors of the test (sockets, other children's pipes) must not
    // live on in the server, or their peers would never see them close.
    ::close_range(3, UINT_MAX, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  if (nothing >= 0) ::close(nothing);
  if (pid_ < 0) {
    ::close(pipeEnds[0]);
    throw std::runtime_error("fork failed");
  }
  // The server logs without pause; someone has to take it off the pipe all
  // the time, or a full pipe would stall the server in mid-session.
  reader_ = std::thread([this, fd = pipeEnds[0]] { ReadLog(fd); });

  // The server names its port once it listens.
  static const std::regex started(R"(starting FTP server on 127\.0\.0\.1:(\d+))");
  std::smatch found;
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kStartLimit,
                      [&] { return ended_ || std::regex_search(log_, found, started); });
    if (!found.empty()) port_ = std::stoi(found[1].str());
  }
  if (port_ <= 0 || !AcceptsConnections(port_)) {
    Stop();
    throw std::runtime_error("FTP server did not start: " + Log());
  }
}

TFtpServer::~TFtpServer() { Stop(); }

void TFtpServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // The pipe ends with the server.
  if (reader_.joinable()) reader_.join();
}

void TFtpServer::ReadLog(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      ended_ = true;
      changed_.notify_all();
      break;
    }
    log_.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
}

std::vector<std::string> TFtpServer::CommandsLocked() const {
  // "[D <date> <time>] 127.0.0.1:40312-[kernel] <- RETR /home/kernel/x"
  static const std::regex received(R"(\] <- ([^\r\n]*))");
  std::vector<std::string> commands;
  for (auto it = std::sregex_iterator(log_.begin(), log_.end(), received);
       it != std::sregex_iterator(); ++it) {
    commands.push_back((*it)[1].str());
  }
  return commands;
}

std::vector<std::string> TFtpServer::Commands() const {
  std::lock_guard lock(mutex_);
  return CommandsLocked();
}

bool TFtpServer::WaitForCommand(const std::string& prefix) const {
  std::unique_lock lock(mutex_);
  bool seen = false;
  changed_.wait_for(lock, kCommandLimit, [&] {
    for (const std::string& command : CommandsLocked()) {
      if (command.rfind(prefix, 0) == 0) seen = true;
    }
    return seen || ended_;
  });
  return seen;
}

std::string TFtpServer::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

}  // namespace rr::test
