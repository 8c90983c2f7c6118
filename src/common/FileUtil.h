#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace rr {

// Writes `bytes` to `path` whole or not at all: a temporary file in the same
// folder, flushed to disk, then renamed over the target. On failure the old
// file is untouched, the temporary is removed and EFileError is thrown with a
// message naming the file and the system's reason. Temporaries that earlier
// saves of the same file left behind when they were killed are removed
// first; those of a save still running, and anything not named and made as
// our temporaries are, stay.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// The same for a file written in pieces (a download as it arrives): the
// bytes go to Fd(), a temporary beside `path`, and Commit() makes them the
// file. Without a successful Commit the temporary is removed when the
// object goes, and the old file stays as it was. The constructor and
// Commit throw EFileError as WriteFileAtomically does.
class TAtomicFile {
 public:
  explicit TAtomicFile(std::string path);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  void Commit();

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  mode_t mode_ = 0;
};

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
