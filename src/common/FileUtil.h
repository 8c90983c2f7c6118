#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rr {

// Writes `bytes` to `path` whole or not at all: a temporary file in the same
// folder, flushed to disk, then renamed over the target. On failure the old
// file is untouched, the temporary is removed and EFileError is thrown with a
// message naming the file and the system's reason.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// What a file read from outside may hold at most, unless its kind says
// less: far more than any file this program reads, far less than would hurt.
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

// Reads a whole regular file of at most `limit` bytes. The file is opened
// without blocking, so a FIFO or a device named in its place cannot hang the
// program, and anything but a regular file is refused, as is a file that
// holds more than `limit` bytes. Returns false on any failure, with `bytes`
// unchanged, errno set and, when `reason` is given, the reason in words
// ("No such file or directory", "Not a regular file", "Larger than 4 MiB").
bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t limit = kMaxReadBytes,
                   std::string* reason = nullptr);

// A size limit in words: "4 MiB", "100 KiB", "12 bytes".
std::string SizeInWords(std::size_t bytes);

bool FileExists(const std::string& path);
bool IsWritableDirectory(const std::string& path);

// Ensures a trailing "/" on a folder name.
std::string WithTrailingSlash(std::string folder);

}  // namespace rr
