#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/Connection.h"

namespace rr {

// The command dialogue over a TCP connection to the controller, byte for
// byte as on the serial line. Preset: "TCP/IP,<address>,<port>[,<ftp port>]".
class TTCPConnection : public TConnection {
 public:
  TTCPConnection();
  ~TTCPConnection() override;

  bool Open(const std::string& preset) override;
  void Close() override;
  std::string Read(bool single) override;
  bool DataAvailable() override;
  void CancelTransfer() override;
  int WaitHandle() const override;
  void WaitForInput(int ms) override;
  // Whole files move over FTP to and from RemoteDir on the controller, each
  // on an FTP session of its own: the command connection stays as it is.
  int SendFile(const std::string& localFile, const std::string& remoteName) override;
  int ReceiveFile(const std::string& remoteName, const std::string& localFile) override;

  bool Connected = false;
  std::string RemoteDir = "/home/kernel/";  // prefixed to controller file names
  std::string Host;                         // the controller's address, for FTP too
  int FtpPort = 21;

 protected:
  bool WriteBytes(std::string_view text) override;

 private:
  // Waits for the pending connect of socket_ until it completes, fails,
  // is cancelled or the limit counted from `stamp` runs out.
  void AwaitConnect(std::int64_t stamp);
  // Refills the buffer from the socket once it is used up.
  void FillBuffer();
  bool Buffered() const { return taken_ < buffer_.size(); }
  enum class TFtpDirection { Store, Retrieve };
  // One FTP session: stores the `size` bytes read from `fd` as RemoteDir +
  // `remoteName`, or retrieves that file, writing it to `fd`. 0, or -1 with
  // LastMessage set.
  int TransferFile(TFtpDirection direction, const std::string& remoteName, int fd,
                   std::uint64_t size);

  int socket_ = -1;
  std::string buffer_;     // received, not yet handed out
  std::size_t taken_ = 0;  // bytes of buffer_ already handed out
  bool waitBeforeRead_ = false;  // a write went out since the last read
  bool hungUp_ = false;    // the peer closed or the connection broke
};

}  // namespace rr
