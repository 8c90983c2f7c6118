#include "common/Errors.h"

namespace rr {

EError::EError(const std::string& message) : std::runtime_error(message) {}

EReadError::EReadError() : EError(kStreamReadError) {}

EReadError::EReadError(const std::string& message) : EError(message) {}

}  // namespace rr
