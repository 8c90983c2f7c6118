/*
 * Runs one simulated controller behind a single poll loop that serves a TCP listener or a
 * pseudo-terminal, the connected peer, a control pipe, an FTP log, a stop descriptor and a
 * start-datagram socket. Bytes from the peer pass through the SECS-I framer when it is on, then
 * Deliver either feeds a running XModem transfer or gathers '\r'-ended lines for the model.
 * Replies and protocol bytes collect in output_, and PumpOutput writes them out, paced by "slow"
 * and "bytewise". Each line from the control pipe gets exactly one answer line; those commands set
 * faults, canned replies and model state, and read counters back.
 */
#include "sim/SimServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "common/Utils.h"

namespace rr::sim {

namespace {

// Longest command line kept; the rest of an overlong line is dropped, so a
// host that sends noise without line ends cannot make us grow without bound.
constexpr std::size_t kMaxLine = 1024;
// Upper bound for both "slow" and "dribble" intervals.
constexpr int kMaxSlowMs = 60000;
// Largest byte count one "garbage" command may queue.
constexpr long kMaxGarbage = 1000000;
// Zero bytes queued at a time while "zeros" streams.
constexpr std::size_t kStreamChunk = 4096;
// Largest block number an "xfault" command accepts.
constexpr long kMaxBlock = 1000000;
// Command lines kept for "history"; Record drops the oldest beyond this.
constexpr std::size_t kMaxHistory = 10000;
// Largest line number "refuseparam" accepts.
constexpr long kMaxParameterLine = 1000000;
// Cap for "motion" and "servo off-after" times, in milliseconds.
constexpr long kMaxMotionMs = 3600000;
// Largest count "refusewrite" accepts.
constexpr long kMaxWrite = 1000000;

// Reads errno as the exception is built, so it must be called right after the failing call, before
// anything else can overwrite errno.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Maps a numeric rate to its termios speed constant; any rate not listed comes back as B0.
speed_t SpeedOf(int rate) {
  switch (rate) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

// EINTR counts as "try later" too: the caller returns, and the next turn of the poll loop reads or
// writes again.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Loops over partial writes, each one continuing where the last stopped; any error other than
// EINTR abandons the rest of the text.
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nobody reads our answers any more; the end of input follows
    }
    done += static_cast<std::size_t>(n);
  }
}

// Case-insensitive: "ON" and "Off" are accepted, and anything else gives nothing, so the caller
// can answer with an error.
std::optional<bool> OnOff(const std::string& text) {
  const std::string word = LowerCase(text);
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

// Both bounds are inclusive and the text must parse as a 32-bit integer. For example, with bounds
// 0 and 60000, "250" gives 250 and "70000" gives nothing.
std::optional<long> Number(const std::string& text, long low, long high) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value) || value < low || value > high) return std::nullopt;
  return value;
}

// At most four digits, so the value always fits in 16 bits; "1aF" gives 0x1AF, while "" and
// "12345" give nothing.
std::optional<std::uint16_t> HexWord(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return static_cast<std::uint16_t>(value);
}

// Line noise for the host to choke on: any byte except the prompt
// characters, so that nothing in it can end a reply.
std::string Garbage(std::size_t count) {
  // A static generator with a fixed seed, so the noise is reproducible within one run and goes on
  // from where the last call stopped.
  static std::minstd_rand generator(12345);
  std::string bytes;
  bytes.reserve(count);
  while (bytes.size() < count) {
    // Only the low byte of each draw is used; a rejected prompt character is simply redrawn.
    const char c = static_cast<char>(generator() & 0xFF);
    if (c == '#' || c == '>' || c == '?' || c == ':') continue;
    bytes.push_back(c);
  }
  return bytes;
}

std::string Error(const std::string& why) { return "ERROR " + why; }

// "OK" and the lines joined by "|", as they are: a "|" inside a line is not
// escaped. A bare "OK" when there are none.
template <typename TIterator>
std::string JoinedAnswer(TIterator first, TIterator last) {
  // For example, {"a", "b"} gives "OK a|b".
  if (first == last) return "OK";
  std::string answer = "OK " + *first;
  for (++first; first != last; ++first) answer += "|" + *first;
  return answer;
}

}  // namespace

TSimServer::TSimServer() = default;

// Port 0 lets the kernel pick a free port; getsockname below reads the chosen one back into port_,
// which ListeningLine then reports.
void TSimServer::ListenTcp(int port) {
  if (port < 0 || port > 65535) throw std::invalid_argument("invalid TCP port");
  TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) ThrowErrno("socket");
  const int yes = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // Loopback only: a simulated controller must never be reachable from, or
  // be mistaken for a controller on, the plant network.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ThrowErrno("bind 127.0.0.1:" + std::to_string(port));
  }
  // The backlog holds the clients that connect while Run polls no listener, either because a peer
  // is connected or because the controller is down.
  if (::listen(fd.Get(), 4) != 0) ThrowErrno("listen");

  socklen_t length = sizeof address;
  if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowErrno("getsockname");
  }
  port_ = ntohs(address.sin_port);
  listener_ = std::move(fd);
  transport_ = TTransport::Tcp;
}

// Serial mode: the non-blocking master becomes the peer, and the host opens the slave at ptyPath_.
// The slave is also kept open here, so its line settings hold before any host opens it.
void TSimServer::OpenPty() {
  TUniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.Valid()) ThrowErrno("posix_openpt");
  if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) ThrowErrno("unlockpt");
  char path[256];
  if (::ptsname_r(master.Get(), path, sizeof path) != 0) ThrowErrno("ptsname");
  const int flags = ::fcntl(master.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) ThrowErrno("fcntl");

  TUniqueFd slave(::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.Valid()) ThrowErrno(std::string("open ") + path);
  // A raw line at our rate until the host sets its own: a tool that opens
  // the port without configuring it must not have our "\r" turned into
  // "\n", nor our replies echoed back to us as commands.
  termios settings{};
  if (::tcgetattr(slave.Get(), &settings) != 0) ThrowErrno("tcgetattr");
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  ::cfsetspeed(&settings, SpeedOf(baud_));
  if (::tcsetattr(slave.Get(), TCSANOW, &settings) != 0) ThrowErrno("tcsetattr");

  peer_ = std::move(master);
  ptySlave_ = std::move(slave);
  ptyPath_ = path;
  transport_ = TTransport::Pty;
}

// For example, "LISTENING TCP 4711 FTP 4712" when both sides listen, or "LISTENING PTY " followed
// by the slave path.
std::string TSimServer::ListeningLine() const {
  switch (transport_) {
    case TTransport::Tcp:
      return "LISTENING TCP " + std::to_string(port_) +
             (ftp_ ? " FTP " + std::to_string(ftp_->Port()) : std::string());
    case TTransport::Pty:
      return "LISTENING PTY " + ptyPath_;
    case TTransport::None:
      break;
  }
  return "LISTENING NONE";
}

// Must follow ListenTcp, and the model must have a file store; the FTP side serves that store's
// folder.
void TSimServer::StartFtp(int port) {
  if (transport_ != TTransport::Tcp) throw std::logic_error("the FTP side needs TCP");
  if (model_.Store() == nullptr) throw std::logic_error("the FTP side needs a file store");
  ftp_ = std::make_unique<TFtpServer>(model_.Store()->Folder(), port);
}

void TSimServer::SetBaud(int rate) {
  if (!TControllerModel::IsBaudRate(rate)) {
    throw std::invalid_argument("unsupported baud rate " + std::to_string(rate));
  }
  baud_ = rate;
}

// The pollfd array is rebuilt on each turn because the set of descriptors changes. Its six slots
// are the listener, peer, control, FTP log, stop and start socket.
void TSimServer::Run(int controlIn, int controlOut) {
  quit_ = false;
  while (!quit_) {
    pollfd fds[6];
    nfds_t count = 0;
    int listenIndex = -1;
    int peerIndex = -1;
    int ftpIndex = -1;
    int stopIndex = -1;
    if (transport_ == TTransport::Tcp && !peer_.Valid() && !down_) {
      // While a client is connected the next one waits in the backlog.
      listenIndex = static_cast<int>(count);
      fds[count++] = {listener_.Get(), POLLIN, 0};
    }
    if (peer_.Valid()) {
      peerIndex = static_cast<int>(count);
      // POLLOUT is asked for only when output is due; otherwise a writable socket would wake poll
      // at once and keep the loop spinning while paced output waits.
      const short events = static_cast<short>(POLLIN | (OutputDue() ? POLLOUT : 0));
      fds[count++] = {peer_.Get(), events, 0};
    }
    const int controlIndex = static_cast<int>(count);
    fds[count++] = {controlIn, POLLIN, 0};
    if (ftp_ && ftp_->LogFd() >= 0) {
      ftpIndex = static_cast<int>(count);
      fds[count++] = {ftp_->LogFd(), POLLIN, 0};
    }
    if (stopFd_ >= 0) {
      stopIndex = static_cast<int>(count);
      fds[count++] = {stopFd_, POLLIN, 0};
    }
    int startIndex = -1;
    if (startSocket_.Valid()) {
      startIndex = static_cast<int>(count);
      fds[count++] = {startSocket_.Get(), POLLIN, 0};
    }

    // The timeout is the nearest timer from PollTimeout, or an unbounded wait when none is
    // pending.
    if (::poll(fds, count, PollTimeout()) < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("poll");
    }

    // The peer goes first: a connection made or a line sent before a control
    // command arrived is there when the command acts ("drop" finds its
    // connection, "stats" counts the line).
    if (listenIndex >= 0 && fds[listenIndex].revents != 0) AcceptPeer();
    if (peerIndex >= 0 && (fds[peerIndex].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ReadPeer();
    }
    // Timers run on every turn, whichever descriptor woke poll, and before PumpOutput, so what
    // they queue can go out in the same turn.
    OnTimers();
    PumpOutput();
    if (fds[controlIndex].revents != 0) ReadControl(controlIn, controlOut);
    if (ftpIndex >= 0 && fds[ftpIndex].revents != 0 && !ftp_->DrainLog()) {
      // The controller goes on without its FTP side, as one whose FTP
      // daemon crashed would.
      WriteAll(2, "REZedadSim: the FTP server has ended\n");
    }
    if (startIndex >= 0 && fds[startIndex].revents != 0) ReadStartDatagram();
    // The stop descriptor ends the loop only after this turn has been fully served.
    if (stopIndex >= 0 && fds[stopIndex].revents != 0) quit_ = true;
  }
}

// Zeros are topped up one 4096-byte chunk at a time, and only while less than a chunk is queued,
// so the queue stays under two chunks. Each dot of "dribble" sets the next one an interval later.
void TSimServer::FeedStream() {
  if (!peer_.Valid()) return;
  const TClock::time_point now = TClock::now();
  if (zeros_ && output_.size() < kStreamChunk) SendRaw(std::string(kStreamChunk, '\0'));
  if (dribbleMs_ && now >= streamDue_) {
    SendRaw(".");
    streamDue_ = now + std::chrono::milliseconds(*dribbleMs_);
  }
}

// Returns "now" only while zeros need topping up, which FeedStream does on the next turn. After
// that there is no time deadline, and POLLOUT paces the stream.
std::optional<TSimServer::TClock::time_point> TSimServer::StreamDeadline() const {
  if (!peer_.Valid()) return std::nullopt;
  // Zeros wait for room on the line (POLLOUT), not for a time.
  if (zeros_ && output_.size() < kStreamChunk) return TClock::now();
  if (dribbleMs_) return streamDue_;
  return std::nullopt;
}

// Order within one turn: coming back up, the streams, the model's motion notification, and then
// the transfer and framer time-outs with their output.
void TSimServer::OnTimers() {
  const TClock::time_point now = TClock::now();
  if (down_ && upAt_ && now >= *upAt_) ComeUp();
  FeedStream();
  // A motion's end is told between commands, never into a transfer; with
  // no host to hear it, it is gone.
  if (!transfer_) {
    // The notification is taken even with no peer connected, so it is discarded rather than kept
    // for a later host; Send ignores an empty one.
    const std::string notification = model_.TakeNotification();
    if (peer_.Valid()) Send(notification);
  }
  if (transfer_) {
    transfer_->Tick(now);
    PumpTransfer();
  }
  if (secsi_) {
    framer_.Tick(now);
    PumpFramer();
  }
}

// Each new connection starts with a fresh dialogue, so nothing half done from the previous client
// reaches it.
void TSimServer::AcceptPeer() {
  const int fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;  // the client gave up before we took it
  // "bytewise" means one segment per byte; Nagle would merge them again.
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  peer_.Reset(fd);
  ResetDialogue();
}

// On a pseudo-terminal the master stays open, and only the dialogue is reset.
void TSimServer::DropPeer() {
  if (transport_ == TTransport::Tcp) peer_.Reset();
  ResetDialogue();
}

// EndTransfer records "dropped", which counts as a failed transfer in the stats.
void TSimServer::ResetDialogue() {
  // A transfer or a block half done belongs to the host that has gone.
  if (transfer_) EndTransfer("dropped");
  framer_.Reset();
  line_.clear();
  output_.clear();
}

// Always true off a pseudo-terminal; if the settings cannot be read the answer is false, and the
// bytes are treated as noise.
bool TSimServer::LineSpeedMatches() const {
  if (transport_ != TTransport::Pty) return true;
  // On Linux the master reports the slave's settings, that is the speed the
  // host configured for its port.
  termios settings{};
  if (::tcgetattr(peer_.Get(), &settings) != 0) return false;
  return ::cfgetospeed(&settings) == SpeedOf(baud_);
}

// For example, ".BAUDS 19200\r" read after the host has already switched: lowercasing finds
// ".bauds ", the seven characters are skipped, the field up to "\r" gives 19200, and the line's
// current speed is compared with that rate.
bool TSimServer::AnnouncesLineSpeed(std::string_view bytes) const {
  if (transport_ != TTransport::Pty) return false;
  // A host announces a new rate at the old one and switches right after.
  // A pseudo-terminal keeps no record of the speed a byte was written at,
  // so when we read the announcement only after the switch, the line
  // already shows the new rate: that is no noise, it is the announcement.
  const std::string lower = rr::LowerCase(bytes);
  const auto at = lower.find(".bauds ");
  if (at == std::string::npos) return false;
  std::int32_t rate = 0;
  if (!rr::TryStrToInt(rr::ExtractField(lower.substr(at + 7), "\r", 1), rate)) return false;
  if (!TControllerModel::IsBaudRate(rate)) return false;
  termios settings{};
  if (::tcgetattr(peer_.Get(), &settings) != 0) return false;
  return ::cfgetospeed(&settings) == SpeedOf(rate);
}

// A read of zero on TCP means the client closed, and its dialogue is reset. While the controller
// is down, bytes are read and thrown away so the descriptor does not stay readable.
void TSimServer::ReadPeer() {
  char buffer[4096];
  const ssize_t n = ::read(peer_.Get(), buffer, sizeof buffer);
  if (n < 0 && WouldBlock(errno)) return;
  if (n <= 0) {
    // We hold the slave ourselves, so the pseudo-terminal never ends; when
    // it fails anyway, polling it again would only spin.
    if (transport_ == TTransport::Pty) ThrowErrno("read pseudo-terminal");
    DropPeer();
    return;
  }
  // A controller on its way up hears nothing.
  if (down_) return;
  const std::string_view bytes(buffer, static_cast<std::size_t>(n));
  // The noise counter adds the bytes of each batch rejected here.
  if (!LineSpeedMatches() && !AnnouncesLineSpeed(bytes)) {
    // Bytes at another speed reach a real UART as garbled noise: nothing
    // in them is a command, and whatever line was being typed is ruined.
    noise_ += static_cast<std::uint64_t>(n);
    line_.clear();
    return;
  }
  if (!secsi_) {
    Deliver(bytes);
    return;
  }
  // The framer's ACK or EOT is queued before Deliver runs, so it goes out ahead of any reply to
  // the command the block carried.
  const std::string data = framer_.Feed(bytes, TClock::now());
  PumpFramer();
  Deliver(data);
}

// The loop stops as soon as the peer is gone, for example when a command has made the firmware
// exit and the connection was dropped.
void TSimServer::Deliver(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && peer_.Valid()) {
    if (transfer_) {
      // A transfer takes bytes until it is over; what follows its end is
      // the interpreter's again.
      at += transfer_->Feed(bytes.substr(at), TClock::now());
      PumpTransfer();
      if (transfer_) return;
      continue;
    }
    const char c = bytes[at++];
    // Only '\r' ends a line. For "RSR\r\n", "RSR" is handled at the '\r', and the '\n' is dropped
    // as a control character below.
    if (c == '\r') {
      TakeLine();
      continue;
    }
    // The host asks for an info result with a "~" and nothing after it, so
    // a "~" that begins a line is that request; further into a line it is
    // just a character of the command.
    if (c == '~' && line_.empty()) {
      TakeTilde();
      continue;
    }
    // No control character belongs in a command: they are the line feed
    // of hosts that end lines with "\r\n", the tail of a transfer (the
    // host's CANs, a late NAK) or noise, and would spoil the next line.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) continue;
    // Characters past kMaxLine are dropped until the next '\r', which still handles the truncated
    // line.
    if (line_.size() < kMaxLine) line_.push_back(c);
  }
}

// Counts and stores every line handled, including an empty line and the "~" request.
void TSimServer::Record(const std::string& line) {
  ++lines_;
  lastLine_ = line;
  history_.push_back(line);
  if (history_.size() > kMaxHistory) history_.pop_front();
}

void TSimServer::TakeTilde() {
  Record("~");
  Send(model_.AnswerTilde());
}

// Order matters here: the reply is queued before a requested transfer's first bytes, and
// AfterCommand comes last, so a firmware exit pumps the reply out before the line goes down.
void TSimServer::TakeLine() {
  Record(line_);
  const std::string reply = model_.Handle(line_);
  line_.clear();
  // The controller changes speed at once; the host follows after it sent
  // the announcement. On TCP the rate means nothing.
  if (const std::optional<int> rate = model_.TakeBaudChange(); rate) baud_ = *rate;
  if (!reply.empty()) Send(reply);
  if (std::optional<TControllerModel::TTransferRequest> request = model_.TakeTransfer()) {
    StartTransfer(std::move(*request));
  }
  AfterCommand();
}

// The content is moved into the sender. The faults set with "xfault" are used by this transfer
// only and are then cleared.
void TSimServer::StartTransfer(TControllerModel::TTransferRequest request) {
  const TClock::time_point now = TClock::now();
  request_ = std::move(request);
  transfer_ = request_.toHost ? TXModemPeer::Sender(std::move(request_.content), faults_, now)
                              : TXModemPeer::Receiver(faults_, now);
  request_.content.clear();
  // Faults are for one transfer.
  faults_ = {};
  transferBlocks_ = 0;
  lastTransfer_ = "running";
  PumpTransfer();
}

// Called after every feed and tick. On completion, an upload is counted, and a download is counted
// only if the model stores the file; otherwise the outcome becomes "store-failed".
void TSimServer::PumpTransfer() {
  if (!transfer_) return;
  Send(transfer_->TakeOutput());
  transferBlocks_ = transfer_->Blocks();
  if (!transfer_->Done()) return;
  std::string outcome = TXModemPeer::OutcomeWord(transfer_->Outcome());
  if (transfer_->Outcome() == TXModemPeer::TOutcome::Completed) {
    if (request_.toHost) {
      ++uploads_;
    } else if (model_.StoreFile(request_.name, transfer_->Content())) {
      ++downloads_;
    } else {
      outcome = "store-failed";
    }
  }
  EndTransfer(outcome);
}

// Any outcome other than the completed word counts as failed, including "dropped" and
// "store-failed".
void TSimServer::EndTransfer(const std::string& outcome) {
  if (outcome != TXModemPeer::OutcomeWord(TXModemPeer::TOutcome::Completed)) ++failed_;
  lastTransfer_ = outcome;
  transfer_.reset();
}

std::string TSimServer::TransferStats() const {
  return "OK uploads=" + std::to_string(uploads_) + " downloads=" + std::to_string(downloads_) +
         " failed=" + std::to_string(failed_) + " saves=" + std::to_string(model_.Saves()) +
         " blocks=" + std::to_string(transferBlocks_) + " last=" + lastTransfer_;
}

// Send frames the bytes as SECS-I blocks when that mode is on, while SendRaw always bypasses the
// framer. Garbage, the streams and the framer's own bytes use SendRaw.
void TSimServer::Send(const std::string& bytes) {
  if (bytes.empty()) return;
  if (!secsi_) {
    SendRaw(bytes);
    return;
  }
  framer_.Send(bytes, TClock::now());
  PumpFramer();
}

void TSimServer::PumpFramer() { SendRaw(framer_.TakeOutput()); }

void TSimServer::SendRaw(const std::string& bytes) {
  if (bytes.empty()) return;
  // The due time is set only when the queue was empty: the first byte of a new burst waits one
  // "slow" interval, and later additions do not push it back.
  if (output_.empty()) due_ = TClock::now() + std::chrono::milliseconds(slowMs_);
  output_ += bytes;
}

bool TSimServer::OutputDue() const {
  return !output_.empty() && (slowMs_ == 0 || TClock::now() >= due_);
}

// Returns -1 when no timer is pending, so poll waits only for descriptors.
int TSimServer::PollTimeout() const {
  const TClock::time_point now = TClock::now();
  std::optional<TClock::time_point> next;
  const auto consider = [&next](std::optional<TClock::time_point> due) {
    if (due && (!next || *due < *next)) next = due;
  };
  // Paced output that is due already waits for POLLOUT, not for a time.
  if (!output_.empty() && slowMs_ > 0 && due_ > now) consider(due_);
  if (transfer_) consider(transfer_->Deadline());
  if (secsi_) consider(framer_.Deadline());
  consider(StreamDeadline());
  // Notifications are held back during a transfer, as OnTimers does, so waking for them then would
  // be useless.
  if (!transfer_) consider(model_.NotificationDue());
  consider(UpDeadline());
  if (!next) return -1;
  // Rounded up so poll does not wake early and spin with a zero timeout; for example, 0.3 ms left
  // gives 1, not 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
  return wait.count() > 0 ? static_cast<int>(wait.count()) : 0;
}

// With "slow" or "bytewise" on, each call writes a single byte. With "slow 100", a five-byte reply
// takes about 500 ms, because each byte resets the due time.
void TSimServer::PumpOutput() {
  while (peer_.Valid() && OutputDue()) {
    const bool oneByte = slowMs_ > 0 || bytewise_;
    const std::size_t chunk = oneByte ? 1 : output_.size();
    // MSG_NOSIGNAL turns a write to a closed TCP peer into an error return instead of a SIGPIPE.
    const ssize_t n = transport_ == TTransport::Tcp
                          ? ::send(peer_.Get(), output_.data(), chunk, MSG_NOSIGNAL)
                          : ::write(peer_.Get(), output_.data(), chunk);
    if (n < 0) {
      if (WouldBlock(errno)) return;  // poll tells us when there is room
      DropPeer();                     // the client is gone
      return;
    }
    output_.erase(0, static_cast<std::size_t>(n));
    if (slowMs_ > 0) due_ = TClock::now() + std::chrono::milliseconds(slowMs_);
    // One write per turn of the loop, so the other descriptors are served
    // between the bytes.
    if (oneByte) return;
  }
}

// Partial lines wait in control_ until their '\n' arrives, and each complete line is answered with
// one line. End of input quits, and commands after a "quit" in the same read are left unanswered.
void TSimServer::ReadControl(int controlIn, int controlOut) {
  char buffer[1024];
  const ssize_t n = ::read(controlIn, buffer, sizeof buffer);
  if (n < 0 && WouldBlock(errno)) return;
  if (n <= 0) {
    // Whoever started us is gone; a simulator must not outlive its test.
    quit_ = true;
    return;
  }
  control_.append(buffer, static_cast<std::size_t>(n));
  std::size_t end = 0;
  while (!quit_ && (end = control_.find('\n')) != std::string::npos) {
    const std::string command = control_.substr(0, end);
    control_.erase(0, end + 1);
    WriteAll(controlOut, Control(command) + "\n");
  }
}

// The keyword is case-insensitive, and a trailing '\r' is dropped. For example, "Slow  250 " gives
// keyword "slow" and argument "250".
std::string TSimServer::Control(const std::string& command) {
  std::string line = command;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::size_t blank = line.find(' ');
  const std::string keyword = LowerCase(line.substr(0, blank));
  // "say" keeps its text exactly as given; every other argument is trimmed.
  const std::string text = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  const std::string argument = Trim(text);
  // Taken before the command acts, so each check sees the connection as it was when the command
  // arrived.
  const bool connected = peer_.Valid();

  if (keyword == "silent") {
    const std::optional<bool> on = OnOff(argument);
    if (!on) return Error("silent takes on or off");
    model_.SetSilent(*on);
    return "OK";
  }
  if (keyword == "refuse" || keyword == "accept") {
    if (argument.empty() || argument.find_first_of(" \t") != std::string::npos) {
      return Error(keyword + " takes one mnemonic");
    }
    if (keyword == "refuse") {
      model_.Refuse(argument);
    } else {
      model_.Accept(argument);
    }
    return "OK";
  }
  if (keyword == "slow") {
    const std::optional<long> ms = Number(argument, 0, kMaxSlowMs);
    if (!ms) return Error("slow takes milliseconds from 0 to " + std::to_string(kMaxSlowMs));
    slowMs_ = static_cast<int>(*ms);
    // The due time is reset so the new pace starts from this moment.
    due_ = TClock::now() + std::chrono::milliseconds(slowMs_);
    return "OK";
  }
  if (keyword == "dribble") {
    // "dribble MS": a dot every MS milliseconds for ever, never a prompt;
    // "dribble off" ends it.
    if (LowerCase(argument) == "off") {
      dribbleMs_.reset();
      return "OK";
    }
    const std::optional<long> ms = Number(argument, 1, kMaxSlowMs);
    if (!ms)
      return Error("dribble takes milliseconds from 1 to " + std::to_string(kMaxSlowMs) +
                   " or off");
    dribbleMs_ = static_cast<int>(*ms);
    // Due at once, so the first dot goes out on the next turn of the loop.
    streamDue_ = TClock::now();
    return "OK";
  }
  if (keyword == "zeros") {
    const std::optional<bool> on = OnOff(argument);
    if (!on) return Error("zeros takes on or off");
    zeros_ = *on;
    return "OK";
  }
  if (keyword == "bytewise") {
    const std::optional<bool> on = OnOff(argument);
    if (!on) return Error("bytewise takes on or off");
    bytewise_ = *on;
    return "OK";
  }
  if (keyword == "say") {
    if (!connected) return Error("no client connected");
    Send(text + model_.LineEnd());
    PumpOutput();
    return "OK";
  }
  if (keyword == "reply") {
    // "reply M TEXT": M is answered with TEXT from now on; "reply M off"
    // forgets it. TEXT keeps its blanks.
    const std::size_t gap = text.find(' ');
    const std::string mnemonic = Trim(text.substr(0, gap));
    if (mnemonic.empty() || gap == std::string::npos)
      return Error("reply takes a mnemonic and a text");
    const std::string answer = text.substr(gap + 1);
    if (answer == "off") {
      model_.ForgetCannedReply(mnemonic);
    } else {
      model_.SetCannedReply(mnemonic, answer);
    }
    return "OK";
  }
  if (keyword == "xfault") return XFault(argument);
  if (keyword == "secs") return SecsFault(argument);
  if (keyword == "shellversion") {
    const std::optional<long> digit = Number(argument, 0, 9);
    if (!digit) return Error("shellversion takes a digit");
    model_.SetShellVersion(static_cast<int>(*digit));
    return "OK";
  }
  if (keyword == "shell") {
    const std::optional<long> mode = Number(argument, 0, 2);
    // The model may refuse a mode even within range, and that refusal gets the same error.
    if (!mode || !model_.SetShellMode(static_cast<int>(*mode))) {
      return Error("shell takes 0, 1 or 2, and only 0 from shell version 4 on");
    }
    return "OK";
  }
  if (keyword == "store") {
    if (model_.Store() == nullptr) return Error("no file store");
    return "OK " + model_.Store()->Folder();
  }
  if (keyword == "drop") {
    if (transport_ != TTransport::Tcp) return Error("drop needs a TCP connection");
    if (!connected) return Error("no client connected");
    DropPeer();
    return "OK";
  }
  if (keyword == "garbage") {
    const std::optional<long> count = Number(argument, 0, kMaxGarbage);
    if (!count) return Error("garbage takes a count from 0 to " + std::to_string(kMaxGarbage));
    if (!connected) return Error("no client connected");
    // Noise on the line, not text from the controller: never framed.
    SendRaw(Garbage(static_cast<std::size_t>(*count)));
    PumpOutput();
    return "OK";
  }
  if (keyword == "status") {
    if (LowerCase(argument) == "auto") {
      model_.OverrideStatus(std::nullopt);
      return "OK";
    }
    const std::optional<std::uint16_t> word = HexWord(argument);
    if (!word) return Error("status takes up to 4 hex digits or auto");
    model_.OverrideStatus(word);
    return "OK";
  }
  if (keyword == "baud") {
    // The range check comes first, then the model decides which rates it supports.
    const std::optional<long> rate = Number(argument, 0, 1000000);
    if (!rate || !TControllerModel::IsBaudRate(static_cast<int>(*rate))) {
      return Error("unsupported baud rate '" + argument + "'");
    }
    baud_ = static_cast<int>(*rate);
    return "OK";
  }
  if (keyword == "model" || keyword == "version") {
    if (argument.empty()) return Error(keyword + " takes a text");
    if (keyword == "model") {
      model_.SetModel(argument);
    } else {
      model_.SetVersion(argument);
    }
    return "OK";
  }
  if (keyword == "stats") {
    const std::string what = LowerCase(argument);
    if (what == "transfers") return TransferStats();
    if (what == "secs") {
      return "OK received=" + std::to_string(framer_.BlocksReceived()) +
             " sent=" + std::to_string(framer_.BlocksSent()) +
             " repeats=" + std::to_string(framer_.Repeats());
    }
    if (what == "params") return ParameterStats();
    // FirmwareControl answers its own stats line for the keyword "stats".
    if (what == "firmware") return FirmwareControl(keyword, what);
    if (what == "motion") return MotionStats();
    if (what == "stations") return StationStats();
    if (what == "patterns") return PatternStats();
    if (!what.empty()) {
      return Error("stats takes nothing, transfers, secs, params, motion, stations or patterns");
    }
    return "OK lines=" + std::to_string(lines_) + " noise=" + std::to_string(noise_);
  }
  if (keyword == "last") return lastLine_.empty() ? "OK" : "OK " + lastLine_;
  if (keyword == "history") return History(argument);
  if (keyword == "refuseparam") return RefuseParameter(argument);
  if (keyword == "motion") return Motion(argument);
  if (keyword == "servo") return Servo(argument);
  if (keyword == "stations" || keyword == "station" || keyword == "stationstype" ||
      keyword == "extrafield" || keyword == "emptymap" || keyword == "refusewrite" ||
      keyword == "stationvalue") {
    return StationControl(keyword, argument);
  }
  if (keyword == "pattern" || keyword == "patterns" || keyword == "patternvalue" ||
      keyword == "maps") {
    return PatternControl(keyword, argument);
  }
  if (keyword == "axes" || keyword == "tool" || keyword == "input" || keyword == "inputs" ||
      keyword == "output" || keyword == "outputs" || keyword == "ccd") {
    return IoControl(keyword, argument);
  }
  if (keyword == "scanpos" || keyword == "scandata" || keyword == "ccdsamples" ||
      keyword == "pspr" || keyword == "prealigner") {
    return SensorControl(keyword, argument);
  }
  if (keyword == "params") {
    if (!argument.empty()) return Error("params takes nothing");
    return JoinedAnswer(model_.Parameters().begin(), model_.Parameters().end());
  }
  if (keyword == "fwfault" || keyword == "fwrestart" || keyword == "startport") {
    return FirmwareControl(keyword, argument);
  }
  if (keyword == "quit") {
    quit_ = true;
    return "OK";
  }
  return Error("unknown command '" + keyword + "'");
}

// Each integer must lie within its bounds, and one bad value rejects the whole command. For
// example, "scandata 1 5 -3" sets data set 1 to {5, -3}, while "scandata 1" reads the set back.
std::string TSimServer::SensorControl(const std::string& keyword, const std::string& argument) {
  // Blank-separated integers within [low, high]; nothing when any is not.
  const auto numbers = [](const std::string& text, long low, long high,
                          std::size_t first) -> std::optional<std::vector<long>> {
    std::vector<long> values;
    for (int i = static_cast<int>(first);; ++i) {
      const std::string word = ExtractField(text, " \t", i);
      if (word.empty()) break;
      const std::optional<long> value = Number(word, low, high);
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    return values;
  };
  const auto joined = [](const auto& values) {
    std::string answer = "OK";
    for (const auto value : values) answer += " " + std::to_string(value);
    return answer;
  };
  if (keyword == "scanpos") {
    const std::string letter = ExtractField(argument, " \t", 1);
    const std::optional<long> position =
        Number(ExtractField(argument, " \t", 2), INT32_MIN, INT32_MAX);
    if (letter.size() != 1 || !position) return Error("scanpos takes a letter and a position");
    model_.Scan().SetScanPosition(letter.front(), static_cast<std::int32_t>(*position));
    return "OK";
  }
  if (keyword == "scandata") {
    const std::string set = ExtractField(argument, " \t", 1);
    if (set != "1" && set != "2") return Error("scandata takes 1 or 2 and the samples");
    const int n = set == "1" ? 1 : 2;
    // With no samples given, the current set is read back instead of being replaced.
    if (ExtractField(argument, " \t", 2).empty()) return joined(model_.Scan().DataSet(n));
    const std::optional<std::vector<long>> values = numbers(argument, INT32_MIN, INT32_MAX, 2);
    if (!values) return Error("scandata takes integer samples");
    model_.Scan().SetDataSet(n, std::vector<std::int32_t>(values->begin(), values->end()));
    return "OK";
  }
  if (keyword == "ccdsamples") {
    if (argument.empty()) return joined(model_.Prealigner().Samples());
    // The 16-bit range is checked before the values are narrowed to std::int16_t, so nothing
    // wraps.
    const std::optional<std::vector<long>> values = numbers(argument, INT16_MIN, INT16_MAX, 1);
    if (!values) return Error("ccdsamples takes 16-bit samples");
    model_.Prealigner().SetSamples(std::vector<std::int16_t>(values->begin(), values->end()));
    return "OK";
  }
  if (keyword == "pspr") {
    if (argument == "none") {
      model_.Prealigner().SetReportedCount(std::nullopt);
      return "OK";
    }
    const std::optional<long> count = Number(argument, INT32_MIN, INT32_MAX);
    if (!count) return Error("pspr takes a count or none");
    model_.Prealigner().SetReportedCount(static_cast<std::int32_t>(*count));
    return "OK";
  }
  // Only "prealigner" reaches this point, because the dispatcher sends just five keywords here.
  // The command name is upper-cased before the model checks it.
  const std::string command = UpperCase(ExtractField(argument, " \t", 1));
  if (!model_.Prealigner().SetAnswer(command, ExtractField(argument, " \t", -2))) {
    return Error("prealigner takes RWD, RSR, RWI or RAI and a text");
  }
  return "OK";
}

std::string TSimServer::IoControl(const std::string& keyword, const std::string& argument) {
  TIoBoard& io = model_.Io();
  if (keyword == "axes") {
    if (!argument.empty()) return Error("axes takes nothing");
    return "OK " + io.Positions();
  }
  if (keyword == "tool") {
    if (!argument.empty()) return Error("tool takes nothing");
    return "OK " + io.Tool() + " jogs=" + std::to_string(io.Jogs());
  }
  if (keyword == "inputs" || keyword == "outputs") {
    // "inputs" with no argument reports the same line as "outputs", for example "OK outputs=0003
    // inputs=00A0". With an argument, "inputs" sets the input word instead.
    if (keyword == "outputs" || argument.empty()) {
      if (!argument.empty()) return Error("outputs takes nothing");
      char words[32];
      std::snprintf(words, sizeof words, "outputs=%04X inputs=%04X",
                    static_cast<unsigned>(io.OutputWord()), static_cast<unsigned>(io.InputWord()));
      return std::string("OK ") + words;
    }
    const std::optional<std::uint16_t> word = HexWord(argument);
    if (!word) return Error("inputs takes up to 4 hex digits");
    io.SetInputWord(*word);
    return "OK";
  }
  if (keyword == "ccd") {
    if (argument.empty() || argument.find_first_of(" \t") != std::string::npos) {
      return Error("ccd takes one word");
    }
    io.SetCcd(argument);
    return "OK";
  }
  // From here on only "output" and "input" are left.
  const std::string name = ExtractField(argument, " \t", 1);
  const std::string state = LowerCase(ExtractField(argument, " \t", 2));
  if (keyword == "output") {
    const std::optional<bool> on = io.Output(name);
    // "output" takes exactly one name: an unknown name or any second word gets the error.
    if (!on || !ExtractField(argument, " \t", 2).empty()) {
      return Error("output takes an output name");
    }
    return *on ? "OK on" : "OK off";
  }
  // The only keyword left is "input", which needs a name, then on or off, and nothing more.
  if ((state != "on" && state != "off") || !ExtractField(argument, " \t", 3).empty()) {
    return Error("input takes a name and on or off");
  }
  if (!io.SetInput(name, state == "on")) return Error("no input or axis '" + name + "'");
  return "OK";
}

std::string TSimServer::ParameterStats() const {
  return "OK received=" + std::to_string(model_.ParameterLines()) +
         " stored=" + std::to_string(model_.Parameters().size()) +
         " rpr=" + std::to_string(model_.Restores()) +
         " svp=" + std::to_string(model_.ParameterSaves()) +
         " rmacro=" + std::to_string(model_.MacroLoads());
}

std::string TSimServer::StationStats() const {
  const TStationTable& stations = model_.Stations();
  return "OK count=" + std::to_string(stations.Stations().size()) +
         " saves=" + std::to_string(stations.Saves()) +
         " ent=" + std::to_string(stations.Entries()) +
         " entblank=" + std::to_string(stations.BlankEntries()) +
         " rep=" + std::to_string(stations.Restores()) +
         " clp=" + std::to_string(stations.Clears()) +
         " writes=" + std::to_string(stations.Writes()) +
         " refused=" + std::to_string(stations.RefusedWrites());
}

// first is the argument's first word and rest is the trimmed text after it; the subcommands below
// that take two words use them.
std::string TSimServer::StationControl(const std::string& keyword, const std::string& argument) {
  TStationTable& stations = model_.Stations();
  const std::string first = ExtractField(argument, " \t", 1);
  const std::string rest = Trim(std::string_view(argument).substr(first.size()));
  if (keyword == "stations") {
    if (LowerCase(argument) == "clear") {
      stations.Clear();
      return "OK";
    }
    if (!argument.empty()) return Error("stations takes nothing or clear");
    std::vector<std::string> names;
    for (const TStationTable::TStation& station : stations.Stations()) {
      names.push_back(station.name);
    }
    return JoinedAnswer(names.begin(), names.end());
  }
  if (keyword == "station") {
    if (!TStationTable::IsValidName(argument)) return Error("station takes a station name");
    if (stations.Find(argument) != nullptr) return Error("station '" + argument + "' exists");
    if (!stations.Add(argument)) return Error("too many stations");
    return "OK";
  }
  if (keyword == "stationstype") {
    const std::optional<long> type = Number(argument, 1, 3);
    if (!type) return Error("stationstype takes 1, 2 or 3");
    stations.SetStationsType(static_cast<int>(*type));
    return "OK";
  }
  if (keyword == "extrafield") {
    const std::optional<bool> on = OnOff(argument);
    if (!on) return Error("extrafield takes on or off");
    stations.SetExtraField(*on);
    return "OK";
  }
  if (keyword == "emptymap") {
    const std::string form = LowerCase(argument);
    if (form != "two" && form != "dash") return Error("emptymap takes two or dash");
    stations.SetDashForEmptyMapEntries(form == "dash");
    return "OK";
  }
  if (keyword == "refusewrite") {
    if (LowerCase(argument) == "none") {
      stations.AcceptWrites();
      return "OK";
    }
    // For example, "refusewrite WSP 3" passes "WSP" and 3 on to the station table.
    const std::optional<long> nth = Number(rest, 1, kMaxWrite);
    if (first.empty() || !nth) {
      return Error("refusewrite takes a mnemonic and a count from 1, or none");
    }
    stations.RefuseWrite(first, static_cast<int>(*nth));
    return "OK";
  }
  // stationvalue NAME MNEMONIC
  if (first.empty() || rest.empty() || rest.find_first_of(" \t") != std::string::npos) {
    return Error("stationvalue takes a station name and a read mnemonic");
  }
  const std::optional<std::vector<std::string>> lines = stations.Read(first, rest);
  if (!lines) return Error("no station '" + first + "' or no read mnemonic '" + rest + "'");
  return JoinedAnswer(lines->begin(), lines->end());
}

std::string TSimServer::PatternStats() const {
  const TPatternTable& patterns = model_.Patterns();
  return "OK defined=" + std::to_string(patterns.DefinedCount()) +
         " reads=" + std::to_string(patterns.Reads()) +
         " types=" + std::to_string(patterns.TypeWrites()) +
         " writes=" + std::to_string(patterns.ParameterWrites()) +
         " deletes=" + std::to_string(patterns.Deletes());
}

std::string TSimServer::PatternControl(const std::string& keyword, const std::string& argument) {
  TPatternTable& patterns = model_.Patterns();
  const std::string numberRange = "from 0 to " + std::to_string(TPatternTable::kPatterns - 1);
  if (keyword == "maps") {
    if (!argument.empty()) return Error("maps takes nothing");
    const std::optional<std::vector<std::string>> entries = model_.Stations().MapEntries();
    if (!entries) return Error("the stations of model '" + model_.Model() + "' keep no map");
    return JoinedAnswer(entries->begin(), entries->end());
  }
  if (keyword == "patterns") {
    if (LowerCase(argument) == "clear") {
      patterns.Clear();
      return "OK";
    }
    if (!argument.empty()) return Error("patterns takes nothing or clear");
    std::vector<std::string> defined;
    for (int n = 0; n < TPatternTable::kPatterns; ++n) {
      if (!patterns.Defined(n)) continue;
      // Each entry is listed as "number:type", the type being the pattern's first value.
      defined.push_back(std::to_string(n) + ":" + std::to_string((*patterns.Get(n))[0]));
    }
    return JoinedAnswer(defined.begin(), defined.end());
  }

  // "pattern N TYPE [P1 ... P16]" and "patternvalue N": blank-separated
  // integers.
  std::vector<std::int32_t> numbers;
  // A field that is not an integer, or one field too many, empties the list, and the check below
  // then rejects the command. For example, "pattern 3 2 10 20" gives {3, 2, 10, 20}.
  for (int i = 1;; ++i) {
    const std::string field = ExtractField(argument, " \t", i);
    if (field.empty()) break;
    std::int32_t value = 0;
    if (numbers.size() == TPatternTable::kParameters + 1 || !TryStrToInt(field, value)) {
      numbers.clear();
      break;
    }
    numbers.push_back(value);
  }
  const bool numberValid =
      !numbers.empty() && numbers[0] >= 0 && numbers[0] < TPatternTable::kPatterns;
  if (keyword == "patternvalue") {
    if (!numberValid || numbers.size() != 1) {
      return Error("patternvalue takes a pattern number " + numberRange);
    }
    const TPatternTable::TValues values = *patterns.Get(numbers[0]);
    std::string answer = "OK";
    for (const std::int32_t value : values) answer += " " + std::to_string(value);
    return answer;
  }
  if (!numberValid || numbers.size() < 2) {
    return Error("pattern takes a number " + numberRange + ", a type and up to " +
                 std::to_string(TPatternTable::kParameters - 1) + " integer parameters");
  }
  // Value-initialised, so parameters that are not given are stored as 0.
  TPatternTable::TValues values{};
  std::copy(numbers.begin() + 1, numbers.end(), values.begin());
  patterns.Set(numbers[0], values);
  return "OK";
}

std::string TSimServer::MotionStats() const {
  return "OK motions=" + std::to_string(model_.Motions()) +
         " moving=" + (model_.Moving() ? "1" : "0") +
         " servo=" + (model_.ServoOn() ? "on" : "off") +
         " info=" + (model_.InfoMode() ? "on" : "off");
}

// Accepts "forever" for no end time, "stop" to end the motion now, or a duration in milliseconds.
std::string TSimServer::Motion(const std::string& argument) {
  const std::string what = LowerCase(argument);
  if (what == "forever") {
    model_.SetMotionTime(std::nullopt);
    return "OK";
  }
  if (what == "stop") {
    model_.StopMotion();
    return "OK";
  }
  const std::optional<long> ms = Number(argument, 0, kMaxMotionMs);
  if (!ms) {
    return Error("motion takes milliseconds from 0 to " + std::to_string(kMaxMotionMs) +
                 ", forever or stop");
  }
  model_.SetMotionTime(std::chrono::milliseconds(*ms));
  return "OK";
}

std::string TSimServer::Servo(const std::string& argument) {
  const std::string kind = LowerCase(ExtractField(argument, " \t", 1));
  const std::string value = Trim(std::string_view(argument).substr(kind.size()));
  if (kind == "off-after") {
    const std::optional<long> ms = Number(value, 0, kMaxMotionMs);
    if (!ms) {
      return Error("servo off-after takes milliseconds from 0 to " + std::to_string(kMaxMotionMs));
    }
    model_.DropServoAfterNextMotion(std::chrono::milliseconds(*ms));
    return "OK";
  }
  // The whole argument is checked, so "servo on now" is rejected rather than read as "on".
  const std::optional<bool> on = OnOff(argument);
  if (!on) return Error("servo takes on, off or off-after MS");
  model_.SetServo(*on);
  return "OK";
}

std::string TSimServer::RefuseParameter(const std::string& argument) {
  if (LowerCase(argument) == "none") {
    model_.AcceptParameterLines();
    return "OK";
  }
  const std::optional<long> nth = Number(argument, 1, kMaxParameterLine);
  if (!nth) return Error("refuseparam takes a line number from 1, or none");
  model_.RefuseParameterLine(static_cast<int>(*nth));
  return "OK";
}

std::string TSimServer::History(const std::string& argument) {
  if (LowerCase(argument) == "clear") {
    history_.clear();
    return "OK";
  }
  if (!argument.empty()) return Error("history takes nothing or clear");
  return JoinedAnswer(history_.begin(), history_.end());
}

// "none" clears every fault. The flag faults take no number, "stall-after" accepts 0, and the
// block faults need a block from 1; for example, "xfault drop-byte 3" sets dropByte to 3. All of
// them apply to the next transfer only.
std::string TSimServer::XFault(const std::string& argument) {
  const std::string kind = LowerCase(ExtractField(argument, " \t", 1));
  const std::string value = Trim(std::string_view(argument).substr(kind.size()));
  if (kind == "none" && value.empty()) {
    faults_ = {};
    return "OK";
  }
  bool* flag = kind == "eot-on-first-nak"   ? &faults_.eotOnFirstNak
               : kind == "can-on-first-nak" ? &faults_.canOnFirstNak
               : kind == "never-ack"        ? &faults_.neverAck
                                            : nullptr;
  if (flag != nullptr) {
    if (!value.empty()) return Error("xfault " + kind + " takes no block number");
    *flag = true;
    return "OK";
  }
  if (kind == "stall-after") {
    const std::optional<long> block = Number(value, 0, kMaxBlock);
    if (!block) return Error("xfault stall-after takes a block number from 0");
    faults_.stallAfter = static_cast<int>(*block);
    return "OK";
  }
  int* block = kind == "corrupt-checksum"     ? &faults_.corruptChecksum
               : kind == "corrupt-complement" ? &faults_.corruptComplement
               : kind == "drop-byte"          ? &faults_.dropByte
               : kind == "repeat-block"       ? &faults_.repeatBlock
               : kind == "skip-block"         ? &faults_.skipBlock
                                              : nullptr;
  if (block == nullptr) return Error("unknown xfault '" + kind + "'");
  const std::optional<long> number = Number(value, 1, kMaxBlock);
  if (!number) return Error("xfault " + kind + " takes a block number from 1");
  *block = static_cast<int>(*number);
  return "OK";
}

// The whole argument is lower-cased and compared, so "dedup on" must have exactly one blank
// between its two words.
std::string TSimServer::SecsFault(const std::string& argument) {
  if (!secsi_) return Error("secs needs SECS-I framing (--secsi)");
  const std::string kind = LowerCase(argument);
  if (kind == "wrong-checksum") {
    framer_.SpoilNextChecksum();
  } else if (kind == "no-ack") {
    framer_.WithholdNextAck();
  } else if (kind == "contention") {
    // The block we would have wanted to send: an empty line.
    framer_.ContendNextEnq(model_.LineEnd());
  } else if (kind == "lost-ack") {
    framer_.LoseNextAck();
  } else if (kind == "dedup on" || kind == "dedup off") {
    framer_.SetDeduplicate(kind == "dedup on");
  } else {
    return Error("secs takes wrong-checksum, no-ack, lost-ack, contention or dedup on|off");
  }
  return "OK";
}

}  // namespace rr::sim
