// The server's side of a firmware update: the line going down while the
// controller restarts, its way down to DOS over TCP, and the start datagram
// that brings an older controller back from there.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/Utils.h"
#include "sim/SimServer.h"

namespace rr::sim {

namespace {

constexpr long kMaxRestartMs = 600000;

std::string Error(const std::string& why) { return "ERROR " + why; }

// "cmd start_firmware" and three zero bytes.
bool IsStartDatagram(std::string_view bytes) {
  return bytes == std::string_view("cmd start_firmware\0\0\0", 21);
}

}  // namespace

void TSimServer::ListenStartDatagram(int port) {
  TUniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) throw std::system_error(errno, std::system_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::system_error(errno, std::system_category(), "bind UDP");
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::system_category(), "getsockname");
  }
  startPort_ = ntohs(address.sin_port);
  startSocket_ = std::move(fd);
}

void TSimServer::AfterCommand() {
  if (model_.Firmware().TakeExit() && transport_ == TTransport::Tcp) {
    // The firmware has ended: nothing answers on the line until the start
    // datagram starts it again. Its last words go out first.
    PumpOutput();
    DropPeer();
    down_ = true;
    awaitingStart_ = true;
    upAt_.reset();
  }
  if (const auto restart = model_.Firmware().TakeRestart()) GoDown(restart->answerRun);
}

void TSimServer::GoDown(bool answerRun) {
  ++restarts_;
  if (transport_ == TTransport::Tcp) DropPeer();
  down_ = true;
  answerRunWhenUp_ = answerRun;
  if (model_.Firmware().Fault() == TFirmwareRig::TFault::NoReturn) {
    upAt_.reset();
  } else {
    upAt_ = TClock::now() + restartTime_;
  }
}

void TSimServer::ComeUp() {
  down_ = false;
  upAt_.reset();
  model_.Restart();
  // Whatever the host sent while we were away is gone.
  line_.clear();
  if (std::exchange(answerRunWhenUp_, false) && peer_.Valid()) Send(model_.LineEnd() + ">");
}

std::optional<TSimServer::TClock::time_point> TSimServer::UpDeadline() const {
  return down_ ? upAt_ : std::nullopt;
}

void TSimServer::ReadStartDatagram() {
  char buffer[256];
  for (;;) {
    const ssize_t n = ::recv(startSocket_.Get(), buffer, sizeof buffer, 0);
    if (n < 0) return;
    if (!IsStartDatagram(std::string_view(buffer, static_cast<std::size_t>(n)))) continue;
    ++startDatagrams_;
    if (awaitingStart_) {
      awaitingStart_ = false;
      GoDown(false);
    }
  }
}

std::string TSimServer::FirmwareControl(const std::string& keyword, const std::string& argument) {
  if (keyword == "stats") {
    const TFirmwareRig& rig = model_.Firmware();
    return "OK restarts=" + std::to_string(restarts_) + " boots=" + std::to_string(rig.Boots()) +
           " starts=" + std::to_string(startDatagrams_) + " down=" + (down_ ? "1" : "0") +
           " deletes=" + std::to_string(rig.Deletes()) +
           " lfdman=" + std::to_string(rig.FlashCommands());
  }
  if (keyword == "fwfault") {
    const std::optional<TFirmwareRig::TFault> fault = TFirmwareRig::ParseFault(argument);
    if (!fault) return Error("fwfault takes none, delete, flash, hang, version or noreturn");
    model_.Firmware().SetFault(*fault);
    return "OK";
  }
  if (keyword == "fwrestart") {
    std::int32_t ms = 0;
    if (!TryStrToInt(argument, ms) || ms < 0 || ms > kMaxRestartMs) {
      return Error("fwrestart takes milliseconds from 0 to " + std::to_string(kMaxRestartMs));
    }
    restartTime_ = std::chrono::milliseconds(ms);
    return "OK";
  }
  // "startport": where the start datagram is heard, listening first when
  // nothing listens yet.
  if (!startSocket_.Valid()) {
    try {
      ListenStartDatagram(0);
    } catch (const std::system_error& e) {
      return Error(e.what());
    }
  }
  return "OK " + std::to_string(startPort_);
}

}  // namespace rr::sim
