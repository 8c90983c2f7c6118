#include "common/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <cstddef>
#include <system_error>
#include <vector>

#include "common/Errors.h"

namespace rr {

namespace {

// Owns one descriptor. Close() reports the result of close(2) for the paths
// where a failed close means lost data; the destructor is the fallback for
// every early exit and keeps errno as it found it so callers can still report
// the first failure.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

  // close(2) must not be retried on EINTR on Linux: the descriptor is gone
  // either way, and a retry could close one another part of the program
  // just opened.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t chunk = std::min<std::size_t>(left, SSIZE_MAX);
    const ssize_t n = ::write(fd, p, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // write(2) making no progress on a regular file means the disk is full
      // in all but name; looping would never end.
      errno = ENOSPC;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SyncFile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Permission bits for the new file: those of the file it replaces, so a
// save does not quietly widen or narrow access, otherwise what a plain
// create would give.
mode_t ModeForReplacement(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  // The program is single-threaded, so reading the umask by setting it
  // back at once cannot race with another file creation.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0644 & ~mask;
}

// Makes the rename itself durable. The new content is already in place when
// this runs, so a failure here is not worth failing the save for.
void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  TFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) SyncFile(dir.Get());
}

[[noreturn]] void ThrowWriteError(const std::string& path, int error) {
  throw EFileError("Cannot write file " + path + ": " + std::system_category().message(error));
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const mode_t mode = ModeForReplacement(path);

  std::string tempName = path + ".XXXXXX";
  TFileDescriptor file(::mkostemp(tempName.data(), O_CLOEXEC));
  if (!file.Valid()) ThrowWriteError(path, errno);

  const auto fail = [&](int error) {
    ::unlink(tempName.c_str());
    ThrowWriteError(path, error);
  };

  if (::fchmod(file.Get(), mode) != 0) fail(errno);
  if (!WriteAll(file.Get(), bytes)) fail(errno);
  if (!SyncFile(file.Get())) fail(errno);
  if (!file.Close()) fail(errno);
  if (::rename(tempName.c_str(), path.c_str()) != 0) fail(errno);

  SyncFolderOf(path);
}

std::string SizeInWords(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t limit,
                   std::string* reason) {
  const auto fail = [reason](int error, const std::string& why) {
    if (reason != nullptr) *reason = why.empty() ? std::system_category().message(error) : why;
    errno = error;
    return false;
  };
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer for ever. Regular files ignore the flag.
  TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.Valid()) return fail(errno, {});

  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) return fail(errno, {});
  if (S_ISDIR(st.st_mode)) return fail(EISDIR, {});
  if (!S_ISREG(st.st_mode)) return fail(EINVAL, "Not a regular file");
  const auto tooLarge = [&] { return fail(EFBIG, "Larger than " + SizeInWords(limit)); };
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return tooLarge();

  std::string result;
  // The size is only a hint: files under /proc and /sys report 0 and a file
  // may grow while it is read, so the loop below runs to end of file anyway,
  // and stops at the limit however the file grows.
  if (st.st_size > 0) result.reserve(static_cast<std::size_t>(st.st_size));
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno, {});
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - result.size()) return tooLarge();
    result.append(buffer.data(), static_cast<std::size_t>(n));
  }
  bytes = std::move(result);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsWritableDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string WithTrailingSlash(std::string folder) {
  // An empty folder stays empty: turning it into "/" would send every file
  // name appended to it to the root of the file system.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace rr
