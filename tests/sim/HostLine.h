#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "sim/UniqueFd.h"
#include "support/Simulator.h"

// The host's end of a line to the simulator, in plain descriptors: a socket
// or a pseudo-terminal, no link classes of the program. Every wait is bounded
// by a deadline; nothing sleeps for a fixed time.
namespace rr::sim::hostline {

constexpr int kWaitMs = 2000;

TUniqueFd ConnectTcp(int port);
void SetSpeed(int fd, speed_t speed);
// The host's end of the simulated serial line, raw, at `speed`.
TUniqueFd OpenSerial(const std::string& path, speed_t speed);

// Sends all of `bytes` on a socket or a terminal.
void Put(int fd, const std::string& bytes);

// Reads one byte at a time (so nothing beyond the stop is consumed) until
// `count` bytes came, or a prompt character when `toPrompt`, or the
// deadline passed. What came so far is returned either way.
std::string Receive(int fd, std::size_t count, bool toPrompt, int timeoutMs = kWaitMs);
std::string ReceiveReply(int fd, int timeoutMs = kWaitMs);
std::string ReceiveBytes(int fd, std::size_t count, int timeoutMs = kWaitMs);
// True when a byte is waiting to be read right now.
bool Pending(int fd);

// True when the peer closed the connection before the deadline.
bool ClosedByPeer(int fd);

// An XModem block as it goes on the line: SOH, the block number and its
// complement, the data padded with 0x1A to 128 bytes, the 8-bit checksum.
std::string XModemBlock(int number, std::string data);

// A SECS-I block as the host sends it: length byte, the host's header with
// `counter` in its last two bytes, the data, the checksum high byte first.
std::string SecsHostBlock(const std::string& data, unsigned counter = 0);

// A SECS-I block from the controller, taken apart.
struct TSecsBlock {
  bool whole = false;  // the length byte fits and the checksum adds up
  std::string header;
  std::string data;
};
TSecsBlock ParseSecsBlock(const std::string& bytes);

// Asks `query` on the control channel until the answer is `expected` or the
// deadline passed; returns the last answer.
std::string AwaitAnswer(test::TSimulator& sim, const std::string& query,
                        const std::string& expected);

}  // namespace rr::sim::hostline
