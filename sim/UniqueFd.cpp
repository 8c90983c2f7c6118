#include "sim/UniqueFd.h"

#include <unistd.h>

namespace rr::sim {

void TUniqueFd::Reset(int fd) noexcept {
  // close() may report EINTR, but the descriptor is gone either way on
  // Linux; retrying could close a descriptor another part just opened.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

}  // namespace rr::sim
