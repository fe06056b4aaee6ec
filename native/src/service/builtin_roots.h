#pragma once

#include <string_view>

namespace varn {

/// The root certificates built into the executable (PEM), against which every service connection
/// is verified in production. The system's certificate store is never read at run time.
std::string_view builtin_ca_roots_pem();

} // namespace varn
