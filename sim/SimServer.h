#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/ControllerModel.h"
#include "sim/FtpServer.h"
#include "sim/SecsiFramer.h"
#include "sim/UniqueFd.h"
#include "sim/XModemPeer.h"

// Puts a simulated controller on a real transport: a TCP listener on the
// loopback address or a pseudo-terminal standing in for a serial port. One
// peer at a time, one thread, one poll(2) loop that also serves the control
// channel through which an operator or a test injects faults.
//
// After ".upload"/".download" (or "lft s"/"lft r" in a shell) the line
// carries an XModem transfer instead of commands until it is over; with
// SECS-I framing both the commands and the transfers travel inside blocks.
namespace rr::sim {

class TSimServer {
 public:
  enum class TTransport { None, Tcp, Pty };

  TSimServer();
  TSimServer(const TSimServer&) = delete;
  TSimServer& operator=(const TSimServer&) = delete;

  TControllerModel& Model() { return model_; }

  // Listens on 127.0.0.1 only; port 0 picks a free port. Throws
  // std::system_error when the port cannot be had.
  void ListenTcp(int port);
  // Creates the pseudo-terminal whose slave a host opens as its serial port.
  void OpenPty();

  TTransport Transport() const { return transport_; }
  int Port() const { return port_; }
  const std::string& PtyPath() const { return ptyPath_; }
  // "LISTENING TCP <port>", with " FTP <port>" once the FTP side runs, or
  // "LISTENING PTY <slave path>".
  std::string ListeningLine() const;

  // Starts the FTP side on the model's file store (TCP only); port 0 picks
  // a free one. Throws std::runtime_error when it cannot.
  void StartFtp(int port);
  int FtpPort() const { return ftp_ ? ftp_->Port() : 0; }

  // Wraps the whole dialogue in SECS-I blocks.
  void SetSecsi(bool on) { secsi_ = on; }
  bool Secsi() const { return secsi_; }

  // Run also ends when `fd` becomes readable (a signalfd, for instance).
  void WatchStop(int fd) { stopFd_ = fd; }

  // The line speed the controller talks at on a serial line (ignored on
  // TCP). Throws std::invalid_argument for a rate no controller runs at.
  void SetBaud(int rate);
  int Baud() const { return baud_; }

  // Serves the peer and the control channel until "quit" or the end of
  // `controlIn`. Each control line is answered on `controlOut` once it has
  // taken effect.
  void Run(int controlIn, int controlOut);

  // One control command; returns "OK", "OK <data>" or "ERROR <why>".
  std::string Control(const std::string& command);

  // The start datagram of an older controller over TCP arrives on UDP
  // 127.0.0.1:`port` (0: any free one). Throws std::system_error.
  void ListenStartDatagram(int port);
  int StartPort() const { return startPort_; }

 private:
  using TClock = std::chrono::steady_clock;

  void AcceptPeer();
  void ReadPeer();
  // Bytes from the host, SECS-I framing already taken off.
  void Deliver(std::string_view bytes);
  void TakeLine();
  // A "~" at the start of a line: the info mode's request, answered at once.
  void TakeTilde();
  // Counts and keeps a command the host sent.
  void Record(const std::string& line);
  void DropPeer();
  void ResetDialogue();

  void StartTransfer(TControllerModel::TTransferRequest request);
  void PumpTransfer();
  void EndTransfer(const std::string& outcome);
  void OnTimers();
  std::string TransferStats() const;
  std::string ParameterStats() const;
  std::string RefuseParameter(const std::string& argument);
  std::string History(const std::string& argument);
  std::string Motion(const std::string& argument);
  std::string Servo(const std::string& argument);
  std::string MotionStats() const;
  std::string StationStats() const;
  std::string StationControl(const std::string& keyword, const std::string& argument);
  std::string PatternControl(const std::string& keyword, const std::string& argument);
  std::string PatternStats() const;
  std::string IoControl(const std::string& keyword, const std::string& argument);
  std::string SensorControl(const std::string& keyword, const std::string& argument);
  std::string XFault(const std::string& argument);
  std::string SecsFault(const std::string& argument);
  bool LineSpeedMatches() const;
  // True when `bytes` hold a ".bauds" announcement of the rate the line
  // now runs at.
  bool AnnouncesLineSpeed(std::string_view bytes) const;

  // Dialogue bytes: framed when SECS-I is on.
  void Send(const std::string& bytes);
  // Line bytes, never framed.
  void SendRaw(const std::string& bytes);
  void PumpFramer();
  void PumpOutput();
  bool OutputDue() const;
  int PollTimeout() const;

  void ReadControl(int controlIn, int controlOut);

  TControllerModel model_;
  TTransport transport_ = TTransport::None;
  TUniqueFd listener_;
  // The connected TCP client, or the master side of the pseudo-terminal.
  TUniqueFd peer_;
  // Our own handle on the slave: without it the master reports a hang-up
  // whenever no host has the port open, and poll would never rest.
  TUniqueFd ptySlave_;
  int port_ = 0;
  std::string ptyPath_;
  int baud_ = 9600;

  std::string line_;
  std::string output_;
  std::string control_;
  TClock::time_point due_{};  // when the next paced byte may go
  int slowMs_ = 0;
  bool bytewise_ = false;
  // An endless stream with no prompt in it: "dribble" sends a dot every
  // dribbleMs_, "zeros" sends zero bytes as fast as the peer takes them.
  std::optional<int> dribbleMs_;
  bool zeros_ = false;
  TClock::time_point streamDue_{};
  // Tops the output up with the stream's next bytes when they are due.
  void FeedStream();
  std::optional<TClock::time_point> StreamDeadline() const;
  bool quit_ = false;

  // Counters a test waits on instead of sleeping: command lines taken and
  // bytes thrown away as line noise.
  std::uint64_t lines_ = 0;
  std::string lastLine_;  // the last command line, without its CR
  // The command lines received, without their CRs, oldest first; bounded,
  // so a simulator left running for days does not grow without end.
  std::deque<std::string> history_;
  std::uint64_t noise_ = 0;

  bool secsi_ = false;
  TSecsiFramer framer_;

  std::optional<TXModemPeer> transfer_;
  TControllerModel::TTransferRequest request_;
  TXModemFaults faults_;  // for the next transfer
  int transferBlocks_ = 0;
  std::uint64_t uploads_ = 0;
  std::uint64_t downloads_ = 0;
  std::uint64_t failed_ = 0;
  std::string lastTransfer_ = "none";

  int stopFd_ = -1;

  // A firmware restart (sim/SimFirmware.cpp): the line is down until
  // upAt_ (for ever when unset), or until the start datagram came.
  void AfterCommand();
  void GoDown(bool answerRun);
  void ComeUp();
  void ReadStartDatagram();
  std::optional<TClock::time_point> UpDeadline() const;
  std::string FirmwareControl(const std::string& keyword, const std::string& argument);
  bool down_ = false;
  bool awaitingStart_ = false;
  bool answerRunWhenUp_ = false;
  std::optional<TClock::time_point> upAt_;
  std::chrono::milliseconds restartTime_{300};
  TUniqueFd startSocket_;
  int startPort_ = 0;
  std::uint64_t startDatagrams_ = 0;
  std::uint64_t restarts_ = 0;
  // Declared last so it goes first: the FTP server must be stopped before
  // the model removes a temporary store.
  std::unique_ptr<TFtpServer> ftp_;
};

}  // namespace rr::sim
