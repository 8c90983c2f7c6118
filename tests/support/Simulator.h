#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/UniqueFd.h"

namespace rr::test {

// The controller simulator (REZedadSim) as a child process: a real peer on
// loopback TCP or on a pseudo-terminal, steered through its control channel.
// The child ends with this object: closing its standard input stops it.
// On TCP it also runs its FTP side unless `options` hold "--no-ftp".
class TSimulator {
 public:
  enum class TTransport { Tcp, Pty };

  // Starts the program with `options` added to its command line and waits
  // up to 10 s for it to listen. Throws std::runtime_error when it does not.
  explicit TSimulator(TTransport transport = TTransport::Tcp,
                      const std::vector<std::string>& options = {});
  ~TSimulator();
  TSimulator(const TSimulator&) = delete;
  TSimulator& operator=(const TSimulator&) = delete;

  int Port() const { return port_; }
  // The FTP side's port on 127.0.0.1; 0 when it runs none.
  int FtpPort() const { return ftpPort_; }
  // "TCP/IP,127.0.0.1,<port>,<ftp port>" (without the FTP port when there
  // is no FTP side).
  std::string TcpPreset() const;
  // "SECSI,TCP/IP,127.0.0.1,<port>", for a simulator started with "--secsi".
  std::string SecsiTcpPreset() const;
  // The slave side of the pseudo-terminal, e.g. "/dev/pts/7".
  const std::string& PtyPath() const { return ptyPath_; }
  // "<pty path>,<baud>,8,1"
  std::string SerialPreset(int baud) const;
  // "SECSI,<pty path>,<baud>,8,1", for a simulator started with "--secsi".
  std::string SecsiSerialPreset(int baud) const;
  // The folder of the controller's files (control command "store").
  std::string StorePath();

  // Sends one control command and waits up to 5 s for its answer; true on
  // "OK", false on "ERROR ..." or silence. LastAnswer() tells which.
  bool Control(const std::string& command);
  // As Control, returning what followed "OK " (empty for a bare "OK").
  std::optional<std::string> Query(const std::string& command);
  const std::string& LastAnswer() const { return lastAnswer_; }

  // Closes the control channel and waits up to 2 s for the program to end
  // by itself. Returns its exit code, or -1 when it had to be killed (or
  // had ended already).
  int Finish();

 private:
  std::optional<std::string> ReadLine(int timeoutMs);

  pid_t pid_ = -1;
  sim::TUniqueFd toChild_;
  sim::TUniqueFd fromChild_;
  sim::TUniqueFd pidFd_;
  std::string received_;
  std::string lastAnswer_;
  int port_ = 0;
  int ftpPort_ = 0;
  std::string ptyPath_;
};

}  // namespace rr::test
