#include "common/FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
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
  TFileDescriptor(TFileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(TFileDescriptor&&) = delete;
  ~TFileDescriptor() {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }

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

// A save writes "<name>.~XXXXXX" beside "<name>", the six characters being
// mkostemp's letters and digits. The "~" keeps the pattern apart from names
// people give their own copies ("<name>.backup", "<name>.old123"), so that
// clearing away what a killed save left can never take one of those.
constexpr std::string_view kTemporaryMark = ".~";
constexpr std::size_t kRandomLength = 6;

std::string TemporaryTemplate(const std::string& path) {
  return path + std::string(kTemporaryMark) + std::string(kRandomLength, 'X');
}

bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsTemporaryNameOf(std::string_view entry, std::string_view base) {
  if (entry.size() != base.size() + kTemporaryMark.size() + kRandomLength) return false;
  if (entry.substr(0, base.size()) != base) return false;
  if (entry.substr(base.size(), kTemporaryMark.size()) != kTemporaryMark) return false;
  const std::string_view random = entry.substr(base.size() + kTemporaryMark.size());
  return std::all_of(random.begin(), random.end(), IsAsciiLetterOrDigit);
}

// Removes `name` in `folder` when it is a temporary that nobody writes any
// more. A save holds an exclusive lock on its temporary from creation to
// rename, and the kernel drops that lock when the saving process dies, so a
// lock we can take means the writer is gone; a lock we cannot take means a
// save (ours in another window, or another instance of the program) is
// still running and its file stays. Only our own regular files qualify.
void RemoveIfAbandoned(int folder, const char* name) {
  TFileDescriptor file(
      ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.Valid()) return;
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_nlink != 1) {
    return;
  }
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return;
  // The name must still lead to the file we locked, or we would remove
  // whatever was put there since.
  struct stat now {};
  if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino) {
    return;
  }
  ::unlinkat(folder, name, 0);
}

// What earlier saves of `path` left behind when they were killed between
// creating their temporary and renaming it. Best effort: nothing here may
// fail the save that follows.
void RemoveAbandonedTemporaries(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folderName =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return;

  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(folderName.c_str()), ::closedir);
  if (!folder) return;
  // Names first, removal after: a folder changed while it is being read may
  // show an entry twice or not at all.
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(folder.get())) {
    if (IsTemporaryNameOf(entry->d_name, base)) found.emplace_back(entry->d_name);
  }
  const int fd = ::dirfd(folder.get());
  for (const std::string& name : found) RemoveIfAbandoned(fd, name.c_str());
}

// Creates the temporary for `path` and locks it for the whole save (see
// RemoveIfAbandoned). The name is only valid once we hold the lock and the
// file is still linked: in the instant between creating and locking, a
// cleaner in another process may have taken it for abandoned.
TFileDescriptor CreateLockedTemporary(const std::string& path, std::string& tempName) {
  constexpr int kAttempts = 16;
  for (int attempt = 0;; ++attempt) {
    tempName = TemporaryTemplate(path);
    TFileDescriptor file(::mkostemp(tempName.data(), O_CLOEXEC));
    if (!file.Valid()) ThrowWriteError(path, errno);
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
      // A file system without locks: save without one; cleaners cannot
      // lock there either and leave such files alone.
      if (errno != EWOULDBLOCK) return file;
    } else {
      struct stat st {};
      if (::fstat(file.Get(), &st) == 0 && st.st_nlink > 0) return file;
    }
    // Taken from under us again and again: something is clearing the
    // folder faster than we can save into it.
    if (attempt + 1 == kAttempts) ThrowWriteError(path, EAGAIN);
  }
}

}  // namespace

TAtomicFile::TAtomicFile(std::string path) : path_(std::move(path)) {
  mode_ = ModeForReplacement(path_);
  RemoveAbandonedTemporaries(path_);
  TFileDescriptor file = CreateLockedTemporary(path_, temporary_);
  fd_ = file.Release();
}

TAtomicFile::~TAtomicFile() {
  if (fd_ < 0) return;
  // Removed while still locked, so no cleaner can mistake it for another's.
  ::unlink(temporary_.c_str());
  ::close(fd_);
}

void TAtomicFile::Commit() {
  if (fd_ < 0) ThrowWriteError(path_, EBADF);
  TFileDescriptor file(std::exchange(fd_, -1));
  const auto fail = [&](int error) {
    ::unlink(temporary_.c_str());
    ThrowWriteError(path_, error);
  };
  if (::fchmod(file.Get(), mode_) != 0) fail(errno);
  if (!SyncFile(file.Get())) fail(errno);
  // Renamed while still open and locked: once closed, the temporary would
  // look abandoned to a save of the same file in another process. The data
  // is on disk already, so closing afterwards cannot lose any of it.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
  file.Close();
  SyncFolderOf(path_);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  TAtomicFile file(path);
  if (!WriteAll(file.Fd(), bytes)) ThrowWriteError(path, errno);
  file.Commit();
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
