#pragma once

#include <string>

#include "link/TCPConnection.h"

namespace rr {

// A TCP link to a controller whose files are not moved through this
// program: both file transfers report success at once and move nothing.
class TTCPIPFTPConnection : public TTCPConnection {
 public:
  int SendFile(const std::string& localFile, const std::string& remoteName) override;
  int ReceiveFile(const std::string& remoteName, const std::string& localFile) override;
};

}  // namespace rr
