#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace rr {

// Base of every error the program raises on purpose. Its what() is the text
// the user sees when the error reaches an event handler.
class EError : public std::runtime_error {
 public:
  explicit EError(const std::string& message);
};

// A text that had to be an integer and was not.
class EConvertError : public EError {
 public:
  using EError::EError;
};

// A binary stream ended early or holds a count its bytes cannot hold.
class EReadError : public EError {
 public:
  EReadError();
  explicit EReadError(const std::string& message);
};

// A file could not be read or written.
class EFileError : public EError {
 public:
  using EError::EError;
};

// The one place where an error that left an event handler (a menu item, a
// button, a timer, a notifier, an automation call) reaches the user: an
// error box with its text, through the Host. The program goes on. An error
// raised while such a box is up is written to standard error instead, so a
// failing box cannot recurse.
void ReportHandlerError(const std::exception& error);
// The same for something thrown that is no std::exception.
void ReportHandlerError();

// The text every short read reports.
inline constexpr const char* kStreamReadError = "Stream read error";

}  // namespace rr
