#pragma once

#include <string_view>

namespace rr {

// Writes all of `text` to a non-blocking descriptor (a socket when
// `isSocket`: no SIGPIPE on a closed peer). A full buffer is waited out on
// the descriptor; only a stall of more than two seconds without any
// progress gives up, so a slow line still takes a long write while a dead
// one cannot hold the program. False on an error or a stall.
bool WriteAllToFd(int fd, std::string_view text, bool isSocket);

}  // namespace rr
