#include "link/TCPConnection.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <system_error>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "link/FdWrite.h"

namespace rr {

namespace {

constexpr std::int64_t kConnectLimitMs = 10000;
// Longest wait between two event dispatches while connecting.
constexpr int kConnectSliceMs = 5;
constexpr int kDefaultFtpPort = 21;
constexpr std::size_t kReceiveChunk = 4096;
// A send that makes no progress for this long gives up (peer not reading).

struct TAddrInfoDeleter {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using TAddrInfoPtr = std::unique_ptr<addrinfo, TAddrInfoDeleter>;

TAddrInfoPtr Resolve(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return nullptr;
  }
  return TAddrInfoPtr(found);
}

// --- FTP ---------------------------------------------------------------------

// The log-in every controller's FTP server knows.
constexpr const char* kFtpUser = "kernel";
constexpr const char* kFtpPassword = "vantoqe";
// A controller writing a large file to flash may take a while to confirm it.
constexpr long kFtpReplyLimitS = 60;
// In active mode the controller connects back to us for the data.
constexpr long kFtpAcceptLimitMs = 10000;
// A transfer that moves no byte for this long has died with its peer.
constexpr long kFtpStallLimitS = 30;
// Longest wait on the transfer's sockets between two event dispatches.
constexpr int kFtpSliceMs = 10;
// The largest file moved either way. A controller's file store is small,
// its firmware images tens of MB; a peer that sends more is no controller.
constexpr std::uint64_t kMaxFtpFileBytes = kMaxReadBytes;

class TCurlGlobal {
 public:
  TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~TCurlGlobal() { curl_global_cleanup(); }
  TCurlGlobal(const TCurlGlobal&) = delete;
  TCurlGlobal& operator=(const TCurlGlobal&) = delete;
};

void InitCurlOnce() { static const TCurlGlobal global; }

struct TEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct TMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct TUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TEasyPtr = std::unique_ptr<CURL, TEasyDeleter>;
using TMultiPtr = std::unique_ptr<CURLM, TMultiDeleter>;
using TUrlPtr = std::unique_ptr<CURLU, TUrlDeleter>;

// Keeps the easy handle in the multi handle for one scope; the handles must
// part before either is cleaned up.
class TMultiMembership {
 public:
  TMultiMembership(CURLM* multi, CURL* easy)
      : multi_(multi), easy_(easy), added_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
  ~TMultiMembership() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
  }
  TMultiMembership(const TMultiMembership&) = delete;
  TMultiMembership& operator=(const TMultiMembership&) = delete;
  bool Added() const { return added_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool added_;
};

// What one FTP session sees on its way.
struct TFtpExchange {
  // The local file: read from on store, written to on retrieve. It moves
  // through in pieces, so a file of any size costs the same memory.
  int fd = -1;
  std::uint64_t moved = 0;
  bool tooLarge = false;  // a retrieved file grew beyond kMaxFtpFileBytes
  int fileError = 0;      // errno of a failed local read or write
  std::string lastReply;  // the server's latest reply line
  bool quitting = false;  // replies from here on only say goodbye
  // The error buffer keeps the first failure libcurl notes. This libcurl
  // notes a harmless one of its own while it sets up the active-mode data
  // port; when the server still answered in good part after a note, the note
  // did not end the session and says nothing about why it failed.
  bool errorOutlived = false;
  char error[CURL_ERROR_SIZE] = {};
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

int OnFtpDebug(CURL* /*easy*/, curl_infotype type, char* data, std::size_t size, void* user) {
  auto& exchange = *static_cast<TFtpExchange*>(user);
  std::string_view line(data, size);
  if (type == CURLINFO_HEADER_OUT) {
    if (StartsWith(line, "QUIT")) exchange.quitting = true;
  } else if (type == CURLINFO_HEADER_IN && !exchange.quitting) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return 0;
    exchange.lastReply = line;
    const bool positive = line[0] >= '1' && line[0] <= '3';
    if (positive && exchange.error[0] != '\0') exchange.errorOutlived = true;
  }
  return 0;
}

std::size_t OnFtpRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<TFtpExchange*>(user);
  for (;;) {
    const ssize_t n = ::read(exchange.fd, buffer, size * count);
    if (n >= 0) {
      exchange.moved += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    exchange.fileError = errno;
    return CURL_READFUNC_ABORT;
  }
}

std::size_t OnFtpWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<TFtpExchange*>(user);
  const std::size_t total = size * count;
  if (exchange.moved + total > kMaxFtpFileBytes) {
    exchange.tooLarge = true;
    return 0;  // anything short of `total` ends the transfer
  }
  std::size_t done = 0;
  while (done < total) {
    const ssize_t n = ::write(exchange.fd, data + done, total - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      exchange.fileError = n < 0 ? errno : ENOSPC;
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  exchange.moved += total;
  return total;
}

// Percent-encodes every byte of a path but "/" and the unreserved ones, so
// that no byte of a file name can change the meaning of the URL or, once
// decoded, of the FTP command. The first "/" of a URL only separates it from
// the host; a path from the root needs its own leading "/" encoded.
std::string FtpUrlPath(std::string_view remotePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded = "/";
  if (StartsWith(remotePath, "/")) {
    encoded += "%2F";
    remotePath.remove_prefix(1);
  }
  for (const char c : remotePath) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~' || byte == '/';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

// An address as the host part of a URL: an IPv6 literal goes in brackets.
std::string UrlHost(const std::string& address) {
  if (address.find(':') != std::string::npos && !StartsWith(address, "[")) {
    return "[" + address + "]";
  }
  return address;
}

}  // namespace

TTCPConnection::TTCPConnection() = default;

TTCPConnection::~TTCPConnection() { Close(); }

bool TTCPConnection::Open(const std::string& preset) {
  Close();
  Aborted = false;
  Host = Trim(ExtractField(preset, ",", 2));
  const std::int32_t port = StrToInt(ExtractField(preset, ",", 3));
  const std::string ftpPort = ExtractField(preset, ",", 4);
  FtpPort = Trim(ftpPort).empty() ? kDefaultFtpPort : StrToInt(ftpPort);
  if (Host.empty() || port < 1 || port > 65535) return false;

  const TAddrInfoPtr addresses = Resolve(Host, port);
  // Every address the name has gets its turn, all within one time limit.
  const std::int64_t stamp = TickCount();
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    if (Connected || Aborted || ElapsedTicks(stamp) >= kConnectLimitMs) break;
    socket_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (socket_ < 0) continue;
    // Commands are short and answered at once; do not hold them back.
    const int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(socket_, a->ai_addr, a->ai_addrlen) == 0) {
      Connected = true;
    } else if (errno == EINPROGRESS) {
      AwaitConnect(stamp);
    }
    if (!Connected && socket_ >= 0) {
      ::close(socket_);
      socket_ = -1;
    }
  }
  return Connected;
}

void TTCPConnection::AwaitConnect(std::int64_t stamp) {
  while (!Connected && ElapsedTicks(stamp) < kConnectLimitMs && !Aborted) {
    rr::Host().ProcessEvents();
    // Cancel closes the link from inside the event handler.
    if (Aborted || socket_ < 0) return;
    if (!rr::Host().Clock().WaitFd(socket_, POLLOUT, kConnectSliceMs)) continue;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return;
    Connected = true;
  }
}

void TTCPConnection::Close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  Connected = false;
  buffer_.clear();
  taken_ = 0;
  hungUp_ = false;
}

bool TTCPConnection::WriteBytes(std::string_view text) {
  if (!Connected || socket_ < 0) return false;
  if (!WriteAllToFd(socket_, text, true)) return false;
  // The answer to what just went out is hardly ever there yet: the first
  // read after a write waits for it instead of asking the socket in vain,
  // so an exchange costs a write, then a wait and a read per burst.
  waitBeforeRead_ = true;
  return true;
}

void TTCPConnection::FillBuffer() {
  if (Buffered() || hungUp_ || !Connected || socket_ < 0) return;
  buffer_.clear();
  taken_ = 0;
  char chunk[kReceiveChunk];
  const ssize_t n = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n > 0) {
    buffer_.assign(chunk, static_cast<std::size_t>(n));
    CountInput(buffer_.size());
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Closed by the peer or broken: the socket would now report ready forever,
  // so waits stop looking at it. The reply time-out above takes it from here.
  hungUp_ = true;
}

std::string TTCPConnection::Read(bool /*single*/) {
  // Nothing yet, without a system call: the caller's wait on the socket
  // comes next and the read after it finds the answer.
  if (std::exchange(waitBeforeRead_, false) && !Buffered()) return {};
  // One byte per call, so a reply is never read past its prompt.
  FillBuffer();
  if (!Buffered()) return {};
  const char c = buffer_[taken_++];
  // Controllers pad with zero bytes; they carry nothing.
  if (c == '\0') return {};
  return std::string(1, c);
}

bool TTCPConnection::DataAvailable() {
  // Asked before reading: the read that follows goes to the socket.
  waitBeforeRead_ = false;
  if (Buffered()) return true;
  if (!Connected || hungUp_ || socket_ < 0) return false;
  char c = 0;
  const ssize_t n = ::recv(socket_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return true;
  // The peer closed: from now on the socket reads as ready forever, and a
  // wait on it would spin. Waits look elsewhere once the link knows.
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) hungUp_ = true;
  return false;
}

void TTCPConnection::CancelTransfer() {
  Aborted = true;
  Close();
}

int TTCPConnection::SendFile(const std::string& localFile, const std::string& remoteName) {
  LastMessage.clear();
  // Opened without blocking and only as a regular file: a FIFO or a device
  // named here must neither hang the program nor stream without end.
  const int fd = ::open(localFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  std::string reason;
  if (fd < 0) {
    reason = std::system_category().message(errno);
  } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = S_ISDIR(st.st_mode) ? std::system_category().message(EISDIR) : "Not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxFtpFileBytes) {
    reason = "Larger than " + SizeInWords(kMaxFtpFileBytes);
  }
  if (!reason.empty()) {
    if (fd >= 0) ::close(fd);
    LastMessage = "Cannot read file " + localFile + ": " + reason;
    return -1;
  }
  const int result =
      TransferFile(TFtpDirection::Store, remoteName, fd, static_cast<std::uint64_t>(st.st_size));
  ::close(fd);
  return result;
}

int TTCPConnection::ReceiveFile(const std::string& remoteName, const std::string& localFile) {
  LastMessage.clear();
  // Straight into a temporary beside the target, named as the atomic
  // writes name theirs; only a complete file replaces the old one.
  std::string temp = localFile + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    LastMessage = "Cannot write file " + localFile + ": " + std::system_category().message(errno);
    return -1;
  }
  int result = TransferFile(TFtpDirection::Retrieve, remoteName, fd, 0);
  if (result == 0 && ::fsync(fd) != 0) {
    LastMessage = "Cannot write file " + localFile + ": " + std::system_category().message(errno);
    result = -1;
  }
  if (::close(fd) != 0 && result == 0) {
    LastMessage = "Cannot write file " + localFile + ": " + std::system_category().message(errno);
    result = -1;
  }
  if (result == 0 && ::rename(temp.c_str(), localFile.c_str()) != 0) {
    LastMessage = "Cannot write file " + localFile + ": " + std::system_category().message(errno);
    result = -1;
  }
  if (result != 0) ::unlink(temp.c_str());
  return result;
}

int TTCPConnection::TransferFile(TFtpDirection direction, const std::string& remoteName, int fd,
                                 std::uint64_t size) {
  InitCurlOnce();
  // The command connection stays open beside the FTP session, and belongs
  // to the transfer until it ends.
  const TTransferLock lock(*this);
  // A cancel left over from before this transfer is not meant for it.
  Aborted = false;
  Transferring = true;
  struct TTransferringScope {
    bool& flag;
    ~TTransferringScope() { flag = false; }
  } transferring{Transferring};

  // Declared so that they go in the right order: the multi handle (which
  // ends the session) before the easy handle, then the URL, and what the
  // callbacks write to last of all.
  TFtpExchange exchange;
  exchange.fd = fd;
  const TUrlPtr url(curl_url());
  const TEasyPtr easy(curl_easy_init());
  const TMultiPtr multi(curl_multi_init());
  if (!easy || !multi || !url) {
    LastMessage = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    return -1;
  }

  // The address comes from the preset; set as the host part alone, it can
  // never reach into the rest of the URL.
  const std::string path = FtpUrlPath(RemoteDir + remoteName);
  const std::string port = std::to_string(FtpPort);
  CURLUcode urlResult = curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0);
  if (urlResult == CURLUE_OK) {
    urlResult = curl_url_set(url.get(), CURLUPART_HOST, UrlHost(Host).c_str(), 0);
  }
  if (urlResult == CURLUE_OK) urlResult = curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0);
  if (urlResult == CURLUE_OK) urlResult = curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0);
  if (urlResult != CURLUE_OK) {
    LastMessage = curl_url_strerror(urlResult);
    return -1;
  }

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_CURLU, url.get());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(e, CURLOPT_USERNAME, kFtpUser);
  curl_easy_setopt(e, CURLOPT_PASSWORD, kFtpPassword);
  // Active mode on the address of the control connection, with the plain
  // PORT command that every controller's server knows.
  curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(e, CURLOPT_FTP_USE_EPRT, 0L);
  curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
  // One command with the full path: the server sees RemoteDir + name as it
  // is, with no directory changes on the way.
  curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectLimitMs));
  curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, kFtpReplyLimitS);
  curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, kFtpAcceptLimitMs);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kFtpStallLimitS);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, exchange.error);
  // The server's replies come through the debug hook, which libcurl only
  // calls when verbose; nothing is printed while it is set.
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, OnFtpDebug);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &exchange);
  if (direction == TFtpDirection::Store) {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, OnFtpRead);
    curl_easy_setopt(e, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  } else {
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnFtpWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
  }

  const TMultiMembership membership(multi.get(), e);
  if (!membership.Added()) {
    LastMessage = curl_easy_strerror(CURLE_FAILED_INIT);
    return -1;
  }
  // Driven here rather than by a blocking perform, so the window is served
  // and Cancel is seen every few milliseconds, even while nothing moves.
  for (;;) {
    int running = 0;
    CURLMcode multiResult = curl_multi_perform(multi.get(), &running);
    if (multiResult == CURLM_OK && running == 0) break;
    if (multiResult == CURLM_OK) {
      multiResult = curl_multi_poll(multi.get(), nullptr, 0, kFtpSliceMs, nullptr);
    }
    if (multiResult != CURLM_OK) {
      LastMessage = curl_multi_strerror(multiResult);
      return -1;
    }
    rr::Host().ProcessEvents();
    if (Aborted) {
      LastMessage = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
      return -1;
    }
  }

  CURLcode result = CURLE_FAILED_INIT;
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == e) result = message->data.result;
  }
  if (result == CURLE_OK) {
    // The server confirmed, but a file that came short of its announced
    // size is no copy of it.
    if (direction == TFtpDirection::Store && exchange.moved != size) {
      LastMessage = "The file changed while it was sent.";
      return -1;
    }
    return 0;
  }
  if (exchange.tooLarge) {
    LastMessage = "The controller's file is larger than " + SizeInWords(kMaxFtpFileBytes) + ".";
    return -1;
  }
  if (exchange.fileError != 0) {
    LastMessage = "Local file error: " + std::system_category().message(exchange.fileError);
    return -1;
  }

  // The server's own words say best what went wrong when it refused;
  // otherwise libcurl's account of the failure.
  const std::string& reply = exchange.lastReply;
  if (!reply.empty() && (reply[0] == '4' || reply[0] == '5')) {
    LastMessage = reply;
  } else if (exchange.error[0] != '\0' && !exchange.errorOutlived) {
    LastMessage = exchange.error;
  } else {
    LastMessage = curl_easy_strerror(result);
  }
  return -1;
}

int TTCPConnection::WaitHandle() const { return Connected && !hungUp_ ? socket_ : -1; }

void TTCPConnection::WaitForInput(int ms) {
  // After a dropped zero byte the rest of a reply may already be here, not
  // in the socket: waiting on the socket then would stall the reply.
  // Waited for: the read that follows goes to the socket.
  waitBeforeRead_ = false;
  if (Buffered()) return;
  TConnection::WaitForInput(ms);
}

}  // namespace rr
