/*
 * Overrides both FTP transfers of the TCP link so that each returns 0 at once, touching no local
 * or controller file.
 */
#include "link/TCPIPFTPConnection.h"

namespace rr {

int TTCPIPFTPConnection::SendFile(const std::string& /*localFile*/,
                                  const std::string& /*remoteName*/) {
  return 0;
}

int TTCPIPFTPConnection::ReceiveFile(const std::string& /*remoteName*/,
                                     const std::string& /*localFile*/) {
  return 0;
}

}  // namespace rr
