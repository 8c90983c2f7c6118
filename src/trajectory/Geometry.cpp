#include "trajectory/Geometry.h"

namespace rr {}  // namespace rr
