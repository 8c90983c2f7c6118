#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace rr::test {

// A real FTP server (pyftpdlib) as a child process on 127.0.0.1, for one
// user with write access. It serves a fresh folder laid out as a controller's
// file system: "/home/kernel/X" on the server is Store() + "X" here. The
// server logs every command it receives, so tests can see what reached it.
// The child is killed when this object goes.
class TFtpServer {
 public:
  // Starts the server on a port the system chooses and waits up to 10 s
  // until it accepts connections. Throws std::runtime_error when it does not.
  TFtpServer(const std::string& user, const std::string& password);
  ~TFtpServer();
  TFtpServer(const TFtpServer&) = delete;
  TFtpServer& operator=(const TFtpServer&) = delete;

  int Port() const { return port_; }
  // The server's "/home/kernel/", ending with "/".
  const std::string& Store() const { return store_; }

  // Waits up to 5 s of real time until the server has received a command
  // starting with `prefix` ("QUIT"); true when it has. Commands reach the log
  // a moment after the client saw the reply, from another process.
  bool WaitForCommand(const std::string& prefix) const;
  // Every command received so far, in order, as the server read it (the
  // password masked).
  std::vector<std::string> Commands() const;
  // Everything the server logged so far, for failure messages.
  std::string Log() const;

 private:
  // Kills the server and waits for the log to end.
  void Stop();
  void ReadLog(int fd);
  std::vector<std::string> CommandsLocked() const;

  TTempDir root_;
  std::string store_;
  pid_t pid_ = -1;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string log_;     // guarded by mutex_
  bool ended_ = false;  // guarded by mutex_: the log pipe reached its end
  std::thread reader_;
};

}  // namespace rr::test
