#include "trajectory/Patterns.h"

namespace rr {}  // namespace rr
