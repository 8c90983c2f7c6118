#pragma once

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

// The text every short read reports.
inline constexpr const char* kStreamReadError = "Stream read error";

}  // namespace rr
