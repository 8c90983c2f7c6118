#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/Connection.h"

namespace rr {

// A serial line on a tty device, raw, 8 data bits, no parity, one stop bit,
// no flow control. The preset names the port as "COM<n>" (through
// [SerialPorts], else /dev/ttyS<n-1>) or by the absolute path of a
// character device, links followed ("/dev/ttyUSB0", "/opt/robot/tty1").
class TRS232Connection : public TConnection {
 public:
  TRS232Connection();
  ~TRS232Connection() override;

  bool Open(const std::string& preset) override;
  void Close() override;
  std::string Read(bool single) override;
  bool DataAvailable() override;
  void Purge() override;
  int WaitHandle() const override;
  int LineBytesPerSecond() const override;
  void WaitForInput(int ms) override;

  int PortHandle = -1;           // the open device; -1 when closed
  std::int32_t PortNumber = 1;   // n of COM<n>
  std::int32_t BaudRate = 9600;  // as the preset gave it
  bool ReadBusy = false;         // a Read is on the stack

 protected:
  bool WriteBytes(std::string_view text) override;

 private:
  // Moves what the device holds into the buffer when the buffer is empty.
  void FillBuffer();
  void ApplyLineSettings();
  bool Buffered() const { return taken_ < buffer_.size(); }

  std::string buffer_;     // read from the device, not yet handed out
  std::size_t taken_ = 0;  // bytes of buffer_ already handed out
  bool hungUp_ = false;    // the device failed or went away: no more reads
};

// What a user who may not open serial device `device` is told: the group
// that owns it (`group`, empty when unknown) grants it.
std::string SerialPermissionMessage(const std::string& device, const std::string& group);

// The name of the group owning `path`, its number when the group has no
// name, empty when the file cannot be looked at.
std::string GroupOwningFile(const std::string& path);

}  // namespace rr
