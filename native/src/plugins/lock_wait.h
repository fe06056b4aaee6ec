#pragma once

#include <chrono>

namespace varn {

/// How long an install, a removal or a change of the registry waits for another holder of its lock
/// (another window or command line working on the same thing) before it gives up and says so.
inline constexpr std::chrono::milliseconds lock_wait_limit = std::chrono::seconds(30);

} // namespace varn
