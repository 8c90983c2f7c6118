#pragma once

namespace rr {}  // namespace rr
