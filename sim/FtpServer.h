#pragma once

#include <sys/types.h>

#include <string>

#include "sim/UniqueFd.h"

// The controller's FTP side: a real FTP server (Debian's pyftpdlib) in a
// child process, bound to 127.0.0.1, with the controller's log-in, serving
// the file store as "/home/kernel/" with write permission. Active and
// passive mode both work; the child goes when this object goes, and with
// this process should it die first.
namespace rr::sim {

class TFtpServer {
 public:
  static constexpr const char* kUser = "kernel";
  static constexpr const char* kPassword = "vantoqe";

  // Starts the server on `port` (0 picks a free one) for the store in
  // `storeFolder` and waits up to 10 s for it to listen. Throws
  // std::runtime_error, with what the child said, when it does not.
  TFtpServer(const std::string& storeFolder, int port);
  ~TFtpServer();
  TFtpServer(const TFtpServer&) = delete;
  TFtpServer& operator=(const TFtpServer&) = delete;

  int Port() const { return port_; }

  // The child logs every connection; its log must be read, or the child would
  // block on a full pipe. The server's loop polls LogFd and calls DrainLog,
  // which returns false once the child has closed its end (it has ended).
  int LogFd() const { return log_.Get(); }
  bool DrainLog();

 private:
  void Stop();

  pid_t pid_ = -1;
  TUniqueFd pidFd_;
  TUniqueFd log_;
  int port_ = 0;
};

}  // namespace rr::sim
