#pragma once

#include <string>

// The joystick on Linux: the event records of a joystick device
// (<linux/joystick.h>), read without blocking whenever the event loop says
// the descriptor has something. Only the first two axes count: 0 is
// left/right, 1 up/down.
namespace rr {

// The device a [Common] key may name instead of the default.
inline constexpr const char* kJoystickDeviceKey = "JoystickDevice";
inline constexpr const char* kDefaultJoystickDevice = "/dev/input/js0";

class TJoystick {
 public:
  TJoystick() = default;
  ~TJoystick();
  TJoystick(const TJoystick&) = delete;
  TJoystick& operator=(const TJoystick&) = delete;

  // The device the open configuration names, or the default.
  static std::string ConfiguredDevice();

  // Opens `path` without blocking. A character device or a FIFO is taken;
  // anything else, or a device that cannot be opened, gives false and
  // Message() says why.
  bool Open(const std::string& path);
  // Takes an open descriptor (a pipe in tests); it is made non-blocking and
  // owned from now on.
  void Attach(int fd, const std::string& path);
  void Close();

  // The descriptor to watch for input; -1 when closed.
  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Reads every whole record there is and returns at once. False when the
  // device is gone (unplugged, or the writer closed): it is closed then
  // and Message() says so. A record cut in two by the reads is kept until
  // its rest comes.
  bool ReadAvailable();

  // The raw position of the two axes, 0 to 65535 (centre 32768).
  int RawX() const { return rawX_; }
  int RawY() const { return rawY_; }
  // The same mapped to -128...127.
  int X() const;
  int Y() const;

  // Why the joystick is not there; empty while it is.
  const std::string& Message() const { return message_; }

  // The one text for a joystick that is absent or went away.
  static std::string UnavailableMessage(const std::string& path, const std::string& reason);

 private:
  void Fail(const std::string& reason);

  int fd_ = -1;
  std::string path_;
  std::string partial_;
  int rawX_ = 32768;
  int rawY_ = 32768;
  std::string message_;
};

}  // namespace rr
