#include "trajectory/TrajectoryFile.h"

namespace rr {}  // namespace rr
