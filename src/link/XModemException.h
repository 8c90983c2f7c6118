#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace rr {

// Ends an XModem transfer from anywhere inside it with a negative result
// code. The code is the whole message: the text the user sees comes from
// XModemResultText.
class EXModemException : public std::exception {
 public:
  explicit EXModemException(std::int32_t code) : Code(code) {}

  std::int32_t Code;
};

// The text of an XModem result code, looked up by its absolute value:
// 0 "Transfer successful." ... -8 "File error.". Empty for a code no
// transfer gives.
std::string XModemResultText(int code);

}  // namespace rr
