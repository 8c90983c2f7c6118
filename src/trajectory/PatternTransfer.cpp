#include "trajectory/PatternTransfer.h"

namespace rr {}  // namespace rr
